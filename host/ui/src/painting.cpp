// Invalid areas and WM_PAINT: one WM_PAINT waits in the queue while a
// window has something to paint.
#include <algorithm>
#include <cstring>

#include "state.h"
#include "ui/gdi.h"
#include "win32/sync.h"

using namespace ui::detail;

extern "C" {

// Tracks what each window still has to repaint and offers the rectangle arithmetic for it.
// InvalidateRect grows one bounding rectangle per window and posts a WM_PAINT if none is waiting;
// paintQueued records that, and DispatchMessageW clears it when the message is delivered.
// BeginPaint takes the rectangle, empties it and opens a DC, which EndPaint releases. UpdateWindow
// sends WM_PAINT directly instead of waiting for the queue.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL) {
    if (!hwnd) return TRUE;  // "every window" has nothing to redraw here
    bool post = false;
    {
        std::lock_guard<std::mutex> g(S().lock);
        auto w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        RECT client{0, 0, w->cx, w->cy}, part;
        // An area wholly outside the client area changes nothing and still succeeds.
        if (!IntersectRect(&part, rect ? rect : &client, &client)) return TRUE;
        // The result is a bounding box, not a list: (0,0,10,10) and (20,20,30,30) become
        // (0,0,30,30).
        UnionRect(&w->update, &w->update, &part);
        // Tested and set under one lock, so two threads invalidating together post a single
        // message.
        post = !w->paintQueued;
        w->paintQueued = true;
    }
    // Posted after the lock is released, because PostMessageW takes the same lock.
    if (post) PostMessageW(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT*) {
    std::lock_guard<std::mutex> g(S().lock);
    auto w = FindLocked(hwnd);
    if (!w) return FALSE;
    // paintQueued stays as it is: a WM_PAINT already in the queue still arrives and finds an empty
    // area.
    w->update = {};
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
    std::lock_guard<std::mutex> g(S().lock);
    auto w = FindLocked(hwnd);
    if (!w) return FALSE;
    if (rect) *rect = w->update;
    return !IsRectEmpty(&w->update);
}

// Paints at once when there is something to paint.
BOOL UpdateWindow(HWND hwnd) {
    RECT r;
    if (!IsWindow(hwnd)) return FALSE;
    if (GetUpdateRect(hwnd, &r, FALSE)) SendMessageW(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
    if (!paint) return nullptr;
    std::memset(paint, 0, sizeof *paint);
    {
        std::lock_guard<std::mutex> g(S().lock);
        auto w = FindLocked(hwnd);
        if (!w) return nullptr;
        paint->rcPaint = w->update;
        // Emptied before painting starts, so whatever is invalidated during the painting is kept
        // for the next round.
        w->update = {};
    }
    // Must run outside the lock above, since GetDC takes it again to reach the window's surface.
    paint->hdc = GetDC(hwnd);
    return paint->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    if (paint && paint->hdc) ReleaseDC(hwnd, paint->hdc);
    return TRUE;
}

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom) {
    if (!rect) return FALSE;
    *rect = {left, top, right, bottom};
    return TRUE;
}

BOOL IsRectEmpty(const RECT* rect) {
    return !rect || rect->right <= rect->left || rect->bottom <= rect->top;
}

BOOL IntersectRect(LPRECT out, const RECT* a, const RECT* b) {
    if (!out || !a || !b) return FALSE;
    // Built in a local first, so out may be the same rectangle as a or b.
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    // A miss would leave inverted edges, so it is turned into all zeros.
    if (IsRectEmpty(&r)) r = {};
    *out = r;
    return !IsRectEmpty(&r);
}

BOOL UnionRect(LPRECT out, const RECT* a, const RECT* b) {
    if (!out || !a || !b) return FALSE;
    // An empty side is left out; otherwise the zero rectangle of a freshly painted window would
    // stretch the result to the origin.
    if (IsRectEmpty(a)) {
        *out = IsRectEmpty(b) ? RECT{} : *b;
    } else if (IsRectEmpty(b)) {
        *out = *a;
    } else {
        *out = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
    }
    return !IsRectEmpty(out);
}

BOOL OffsetRect(LPRECT rect, int dx, int dy) {
    if (!rect) return FALSE;
    rect->left += dx, rect->right += dx, rect->top += dy, rect->bottom += dy;
    return TRUE;
}

BOOL PtInRect(const RECT* rect, POINT p) {
    // The right and bottom edges are outside: in a rectangle from 0 to 10, x = 9 is in and x = 10
    // is not.
    return rect && p.x >= rect->left && p.x < rect->right && p.y >= rect->top && p.y < rect->bottom;
}

}  // extern "C"
