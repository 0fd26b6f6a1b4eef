/*
 * Makes a zero-sized window whose posted messages stay in the thread's queue until Drain removes
 * them, oldest first, without dispatching them to the window procedure.
 */
#include "notify_window.h"

namespace {

LRESULT CALLBACK NotifyProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(hwnd, msg, wp, lp);
}

const WCHAR kClass[] = u"RavoGraphTestNotify";

}  // namespace

FakeNotifyWindow::FakeNotifyWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = NotifyProc;
    wc.lpszClassName = kClass;
    RegisterClassW(&wc);  // a second registration fails harmlessly
    m_hwnd = CreateWindowExW(0, kClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

FakeNotifyWindow::~FakeNotifyWindow() {
    // Empties the queue while the handle is still valid, on the thread that made the window.
    Drain();
    if (m_hwnd) DestroyWindow(m_hwnd);
}

std::vector<PostedMessage> FakeNotifyWindow::Drain() {
    std::vector<PostedMessage> out;
    MSG msg;
    while (PeekMessageW(&msg, m_hwnd, 0, 0, 1 /* PM_REMOVE */))
        out.push_back({msg.message, msg.wParam, msg.lParam});
    return out;
}
