// A window that collects the messages posted to it, for the graph's event
// notification.
#pragma once

#include <vector>

#include "ui/messages.h"

struct PostedMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class FakeNotifyWindow {
public:
    FakeNotifyWindow();
    ~FakeNotifyWindow();
    HWND Handle() const { return m_hwnd; }
    // Takes every message waiting for this window (the calling thread must
    // be the one that made the window).
    std::vector<PostedMessage> Drain();

private:
    HWND m_hwnd = nullptr;
};
