// Window geometry and the window's pixels. Windows have no frame: the
// client area is the whole window.
#include <algorithm>
#include <cstring>

#include "gdi/objects.h"
#include "state.h"
#include "win32/sync.h"

using namespace ui::detail;

namespace {

// Keeps window positions and sizes and the bitmap that each window's DCs draw on. Positions are
// stored relative to the parent, so screen coordinates are found by walking up the parent chain.
// All state is read and written under the lock in S(), which SetWindowPos lets go before it sends
// WM_MOVE and WM_SIZE. A size change does not touch the pixels; WindowSurface replaces them the
// next time a DC is asked for.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Screen position of a window's client origin: a child's position counts
// from its parent's client area.
bool OriginLocked(HWND hwnd, POINT* out) {
    POINT p{0, 0};
    // A child at (10, 20) in a parent at (100, 50) gives (110, 70). The depth limit ends the walk
    // if parents form a loop, which would otherwise spin with the lock held.
    for (int depth = 0; hwnd && depth < 256; ++depth) {
        auto w = FindLocked(hwnd);
        if (!w) return false;
        p.x += w->x;
        p.y += w->y;
        hwnd = w->parent;
    }
    *out = p;
    return true;
}

// Moves a point by the window's client origin, forth (1) or back (-1).
BOOL Shift(HWND hwnd, LPPOINT point, int sign) {
    if (!point) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> g(S().lock);
    POINT o;
    // Null is refused first, because OriginLocked would accept it and answer (0, 0).
    if (!hwnd || !OriginLocked(hwnd, &o)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    point->x += sign * o.x;
    point->y += sign * o.y;
    return TRUE;
}

// Packs x or width into the low word and y or height into the high word: 640 x 480 becomes
// 0x01E00280. The masks keep a negative x from spilling into the high word.
LPARAM SizeParam(int cx, int cy) {
    return static_cast<LPARAM>((static_cast<DWORD>(cy & 0xFFFF) << 16) | (cx & 0xFFFF));
}

}  // namespace

namespace ui::detail {

std::shared_ptr<gdi::Bitmap> WindowSurface(HWND hwnd) {
    std::lock_guard<std::mutex> g(S().lock);
    auto w = FindLocked(hwnd);
    if (!w) return nullptr;
    if (w->surface && w->surface->width == w->cx && w->surface->height == w->cy) return w->surface;
    // A window with no area gets null here. Its DCs then have nothing to draw on until it grows.
    auto fresh = gdi::NewBitmap(w->cx, w->cy);
    if (fresh && w->surface) {  // a resize keeps what overlaps
        // Drawing on the old surface runs under this lock, so the copy does not catch a half-drawn
        // row. It is taken inside the window lock, never the other way round.
        std::lock_guard<std::mutex> gg(gdi::T().lock);
        const int cw = std::min(fresh->width, w->surface->width);
        const int ch = std::min(fresh->height, w->surface->height);
        // Copied row by row because the two widths may differ, so rows do not start at the same
        // offsets.
        for (int y = 0; y < ch; ++y)
            std::memcpy(fresh->Row(y), w->surface->Row(y), static_cast<size_t>(cw) * 4);
    }
    // DCs made earlier keep the old surface through their own shared pointer; only new ones see
    // this bitmap.
    w->surface = fresh;
    return fresh;
}

}  // namespace ui::detail

extern "C" {

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    if (!rect) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> g(S().lock);
    auto w = FindLocked(hwnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    *rect = {0, 0, std::max(w->cx, 0), std::max(w->cy, 0)};
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    if (!rect) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> g(S().lock);
    POINT o;
    auto w = FindLocked(hwnd);
    if (!w || !OriginLocked(hwnd, &o)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    *rect = {o.x, o.y, o.x + std::max(w->cx, 0), o.y + std::max(w->cy, 0)};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) { return Shift(hwnd, point, 1); }

BOOL ScreenToClient(HWND hwnd, LPPOINT point) { return Shift(hwnd, point, -1); }

BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
    bool moved = false, sized = false;
    int ncx = 0, ncy = 0, nx = 0, ny = 0;
    {
        std::lock_guard<std::mutex> g(S().lock);
        auto w = FindLocked(hwnd);
        if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE);
        if (!(flags & SWP_NOMOVE) && (w->x != x || w->y != y)) {
            w->x = x, w->y = y;
            moved = true;
        }
        if (!(flags & SWP_NOSIZE) && (w->cx != cx || w->cy != cy)) {
            w->cx = std::max(cx, 0), w->cy = std::max(cy, 0);
            sized = true;
        }
        // Copied while the lock is held, since another thread may change the window before the
        // messages go out.
        ncx = w->cx, ncy = w->cy, nx = w->x, ny = w->y;
    }
    // Sent without the lock: SendInternal takes it itself, and the window procedure may call back
    // into these functions.
    if (moved) SendInternal(hwnd, WM_MOVE, 0, SizeParam(nx, ny));
    if (sized) SendInternal(hwnd, WM_SIZE, 0, SizeParam(ncx, ncy));
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    if (!SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE))
        return FALSE;
    // Comes after the resize, so the invalid area covers the new client area.
    if (repaint) InvalidateRect(hwnd, nullptr, TRUE);
    return TRUE;
}

}  // extern "C"
