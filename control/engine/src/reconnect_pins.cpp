// Work that needs the graph stopped (pins connected again), with the play
// state restored afterwards; and the top-level window of a window.
#include "critsec_lock.h"
#include "plovexengine/player.h"
#include "plovexengine/wiring.h"
#include "ui/messages.h"

void DShowPlayer::WithGraphStopped(const std::function<void()>& work) {
    CritSecLock lock(&m_lock);
    const int state = m_state;
    const bool active = m_control && (state == kStateRunning || state == kStatePaused);
    if (active) m_control->Stop();
    work();
    if (active) {
        if (state == kStateRunning)
            m_control->Run();
        else
            m_control->Pause();
    }
}

int DShowPlayer::ReconnectPinsStopped(IPin** pins, int count) {
    CritSecLock lock(&m_lock);
    if (!pins || !m_builder) return 0;
    int handled = 0;
    WithGraphStopped([&] {
        handled = ReconnectPins(m_builder, pins, count);
        if (handled > 0) Seek(-1, -1, kSeekRefresh, nullptr);
    });
    return handled;
}

HWND RootWindowOf(HWND window) {
    // Up the parents while the window is a child; owners do not count.
    while (window && (GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD)) {
        HWND parent = reinterpret_cast<HWND>(GetWindowLongPtrW(window, GWLP_HWNDPARENT));
        if (!parent) break;
        window = parent;
    }
    return window;
}
