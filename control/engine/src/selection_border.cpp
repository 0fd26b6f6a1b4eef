// The selection box and the border window that frames it on screen, kept in
// place by a tracking thread while the picture moves under it.
#include <cmath>

#include "critsec_lock.h"
#include "plovexengine/compositor.h"
#include "plovexengine/player.h"
#include "ui/gdi.h"

namespace {
// Adds a selection box to the picture and keeps a separate frame window aligned with it.
// SetSelectionBox stores the box, creates the window when it can and starts a thread that calls
// PlaceBorderWindow about every 100 ms, which maps the box from video to screen coordinates.
// m_borderLock guards the window and is not recursive, so HasBorderWindow and PlaceBorderWindow
// must be called without holding it. SetSelectionBox takes m_lock before it.
constexpr DWORD kTrackPeriodMs = 100;
constexpr DWORD kTrackStopMs = 7000;

// Changes between RGB and BGR byte order: 0x112233 becomes 0x332211. The top byte is dropped.
DWORD SwapRedBlue(DWORD colour) {
    return (colour & 0x0000FF00) | (colour & 0xFF) << 16 | (colour >> 16 & 0xFF);
}

// The exchange lets a single caller take the handle, so two cannot both close it.
void CloseTaken(std::atomic<HANDLE>& field) {
    if (HANDLE h = field.exchange(nullptr)) CloseHandle(h);
}
}  // namespace

void DShowPlayer::SetBorderWindowFactory(BorderWindowFactory factory) {
    std::lock_guard<std::mutex> border(m_borderLock);
    m_borderFactory = std::move(factory);
}

bool DShowPlayer::HasBorderWindow() {
    std::lock_guard<std::mutex> border(m_borderLock);
    return m_border != nullptr;
}

HRESULT DShowPlayer::SetSelectionBox(const RECT* rect, int inMode, int outMode, DWORD colour) {
    CritSecLock lock(&m_lock);
    HRESULT hr = AddRectBox(kSelectionBoxType, rect, inMode, outMode, 1, 1, colour, 1, 1);
    if (FAILED(hr)) return hr;
    const DWORD frame = SwapRedBlue(colour);
    bool same = false;
    {
        std::lock_guard<std::mutex> border(m_borderLock);
        if (!m_border && m_borderFactory && m_videoWindow)
            m_border = m_borderFactory(m_videoWindow);
        // Compared before the stored colour is replaced; if there is no new rect either, the
        // placing below is skipped.
        same = frame == m_borderColour;
        m_borderColour = frame;
        if (m_border) m_border->SetFrameColour(frame);
    }
    if (HasBorderWindow() && !m_trackEvent.load() && !m_trackThread.load()) StartTracking();
    if (same && !rect) return hr;
    PlaceBorderWindow(0);
    return hr;
}

HRESULT DShowPlayer::PlaceBorderWindow(int flag) {
    std::lock_guard<std::mutex> border(m_borderLock);
    if (!m_border || !m_compositor || !m_windowless) return S_FALSE;
    OverlayBox box;
    if (!m_compositor->FindBox(kSelectionBoxType, &box)) return S_FALSE;
    RECT source{}, destination{};
    HRESULT hr = m_windowless->GetVideoPosition(&source, &destination);
    if (FAILED(hr)) return hr;
    const LONG sw = source.right - source.left, sh = source.bottom - source.top;
    // An empty source would make the scales below divide by zero.
    if (sw < 1 || sh < 1) return S_FALSE;
    const double sx = static_cast<double>(destination.right - destination.left) / sw;
    const double sy = static_cast<double>(destination.bottom - destination.top) / sh;
    // With a 640 wide source shown 1280 wide, sx is 2: a box 100 from the source's left edge lands
    // 200 from the destination's, and a width of 50 becomes 100.
    POINT at{destination.left + static_cast<LONG>(std::lround(sx * (box.rect.left - source.left))),
             destination.top + static_cast<LONG>(std::lround(sy * (box.rect.top - source.top)))};
    if (m_videoWindow) ClientToScreen(m_videoWindow, &at);
    const int width = static_cast<int>(std::lround(sx * (box.rect.right - box.rect.left)));
    const int height = static_cast<int>(std::lround(sy * (box.rect.bottom - box.rect.top)));
    return m_border->Place(at.x, at.y, width, height, flag != 0) ? S_OK : E_FAIL;
}

void DShowPlayer::CloseBorderWindow() {
    // Must run before the lock is taken: the tracking thread needs m_borderLock to finish its
    // round, and waiting for it with the lock held would stall.
    StopTracking();
    std::lock_guard<std::mutex> border(m_borderLock);
    delete m_border;
    m_border = nullptr;
}

void DShowPlayer::StartTracking() {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event) return;
    // Stored before the thread starts, because the thread reads it first thing.
    m_trackEvent = event;
    HANDLE thread = CreateThread(nullptr, 0, TrackingThread, this, 0, nullptr);
    if (thread)
        m_trackThread = thread;
    else
        CloseTaken(m_trackEvent);
}

void DShowPlayer::StopTracking() {
    // Taking both handles first leaves the thread nothing to close itself; the event is closed
    // after the wait because the thread waits on it.
    HANDLE event = m_trackEvent.exchange(nullptr);
    HANDLE thread = m_trackThread.exchange(nullptr);
    if (event) SetEvent(event);
    if (thread) {
        WaitForSingleObject(thread, kTrackStopMs);
        CloseHandle(thread);
    }
    if (event) CloseHandle(event);
}

DWORD WINAPI DShowPlayer::TrackingThread(void* self) {
    auto* player = static_cast<DShowPlayer*>(self);
    HANDLE event = player->m_trackEvent.load();
    while (event && player->HasBorderWindow()) {
        if (WaitForSingleObject(event, kTrackPeriodMs) != WAIT_TIMEOUT) return 0;
        player->PlaceBorderWindow(1);
    }
    // Ended on its own: the border is gone and nobody stops the thread.
    CloseTaken(player->m_trackThread);
    CloseTaken(player->m_trackEvent);
    return 0;
}
