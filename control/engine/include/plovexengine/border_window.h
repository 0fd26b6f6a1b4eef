// The selection border: a transparent popup with a coloured frame that the
// player lays over the selection box. The window belongs to the control's
// user interface; the engine reaches it through this interface and makes
// it with the factory the control hands over.
#pragma once

#include <functional>

#include "win32/types.h"

class CBorderWnd {
public:
    virtual ~CBorderWnd() = default;
    // Screen coordinates; deferred placement is for callers on other
    // threads (the window moves on its own thread).
    virtual bool Place(int x, int y, int width, int height, bool deferred) = 0;
    virtual void SetFrameColour(DWORD colour) = 0;  // 0x00BBGGRR
};

// Makes the border over the owner window; null when it cannot.
using BorderWindowFactory = std::function<CBorderWnd*(HWND owner)>;
