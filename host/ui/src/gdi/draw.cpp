// Fills, pixels and blits. Everything clips to the target's pixels; a
// source pixel outside its bitmap leaves the target pixel as it was.
#include <algorithm>

#include "objects.h"
#include "win32/sync.h"

using namespace ui::gdi;

namespace {

// Draws into a DC's pixels: solid fills, single pixels, and copies with or without scaling. Each
// drawing call takes the table lock, turns the DC handle into a Dc, and asks TargetLocked for the
// bitmap behind it, so the pixels cannot be swapped or freed during the call. BitBlt and
// StretchBlt both end in Blit, which clips the target rectangle once and then maps target pixels
// back to source pixels. A DC with no bitmap behind it is not an error for fills and blits, which
// report success and draw nothing.
struct Span {
    int from, to;  // [from, to) in target pixels
};

// The sum is taken in 64 bits because pos + len can pass the range of int. Clip(-3, 10, 5) gives
// [0, 5). A span that misses the target comes back with from at or past to, as Clip(8, 4, 5) gives
// {8, 5}.
Span Clip(int pos, int len, int limit) {
    return {std::max(pos, 0), static_cast<int>(std::min<int64_t>(int64_t{pos} + len, limit))};
}

BOOL Blit(HDC dstDc, int x, int y, int w, int h, HDC srcDc, int sx, int sy, int sw, int sh,
          DWORD rop) {
    // Negative sizes are refused, so no mirrored copies are made and the divisions further down
    // see positive sizes only.
    if (w < 0 || h < 0 || sw < 0 || sh < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (w == 0 || h == 0 || sw == 0 || sh == 0) return TRUE;  // nothing to copy
    std::lock_guard<std::mutex> g(T().lock);
    auto dc = FindLocked<Dc>(dstDc, Kind::Dc);
    if (!dc) return FALSE;
    auto dst = TargetLocked(*dc);
    // These two operations need no source, so they are handled before srcDc is looked up and it
    // may be null here.
    if (rop == BLACKNESS || rop == WHITENESS) {
        if (!dst) return TRUE;
        const uint32_t p = rop == BLACKNESS ? 0 : 0xFFFFFF;
        const Span cx = Clip(x, w, dst->width), cy = Clip(y, h, dst->height);
        for (int r = cy.from; r < cy.to; ++r)
            std::fill(dst->Row(r) + cx.from, dst->Row(r) + cx.to, p);
        return TRUE;
    }
    if (rop != SRCCOPY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto sdc = FindLocked<Dc>(srcDc, Kind::Dc);
    if (!sdc) return FALSE;
    auto src = TargetLocked(*sdc);
    if (!dst || !src) return TRUE;  // nothing to draw on or from
    const Span cx = Clip(x, w, dst->width), cy = Clip(y, h, dst->height);
    // A rectangle wholly outside the target is still a success. Leaving here also avoids the pixel
    // copy below.
    if (cx.from >= cx.to || cy.from >= cy.to) return TRUE;
    // A blit within one bitmap reads from a copy.
    std::shared_ptr<Bitmap> from = src;
    if (src == dst) {
        from = std::make_shared<Bitmap>();
        // bottomUp has to be copied along with the pixels, or Row would read the copy upside down.
        from->width = src->width, from->height = src->height, from->bottomUp = src->bottomUp;
        from->pixels = src->pixels;
    }
    for (int r = cy.from; r < cy.to; ++r) {
        // Nearest source pixel of each target pixel's centre.
        const int64_t py = sy + ((2 * int64_t{r - y} + 1) * sh) / (2 * int64_t{h});
        // Only the target was clipped, so source rows are tested one by one. The same holds for px
        // below.
        if (py < 0 || py >= from->height) continue;
        const uint32_t* in = from->Row(static_cast<int>(py));
        uint32_t* out = dst->Row(r);
        for (int c = cx.from; c < cx.to; ++c) {
            // Doubling both sides keeps the half pixel in whole numbers. Stretching 2 pixels to 4
            // reads 0, 0, 1, 1; shrinking 4 to 2 reads 1 and 3; at equal sizes each pixel maps to
            // itself.
            const int64_t px = sx + ((2 * int64_t{c - x} + 1) * sw) / (2 * int64_t{w});
            if (px >= 0 && px < from->width) out[c] = in[px];
        }
    }
    return TRUE;
}

}  // namespace

extern "C" {

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    if (!rect) return 0;
    std::lock_guard<std::mutex> g(T().lock);
    auto dc = FindLocked<Dc>(hdc, Kind::Dc);
    auto br = FindLocked<Brush>(brush, Kind::Brush);
    if (!dc || !br) return 0;
    auto dst = TargetLocked(*dc);
    // A hollow brush paints nothing but counts as success, as does a DC without pixels.
    if (!dst || br->hollow) return 1;
    // The right and bottom edges are exclusive, so clamping them to the width and height keeps the
    // last column and row in reach.
    const int l = std::max<LONG>(rect->left, 0), t = std::max<LONG>(rect->top, 0);
    const int r = std::min<LONG>(rect->right, dst->width),
              b = std::min<LONG>(rect->bottom, dst->height);
    const uint32_t p = ToPixel(br->color);
    for (int y = t; y < b; ++y)
        if (l < r) std::fill(dst->Row(y) + l, dst->Row(y) + r, p);
    return 1;
}

int GetClipBox(HDC hdc, LPRECT rect) {
    if (!rect) return RGN_ERROR;
    std::lock_guard<std::mutex> g(T().lock);
    auto dc = FindLocked<Dc>(hdc, Kind::Dc);
    if (!dc) return RGN_ERROR;
    // A missing bitmap gives an empty box and NULLREGION, which callers can tell from the
    // RGN_ERROR of a bad handle.
    auto b = TargetLocked(*dc);
    *rect = b ? RECT{0, 0, b->width, b->height} : RECT{};
    return b ? SIMPLEREGION : NULLREGION;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    std::lock_guard<std::mutex> g(T().lock);
    auto dc = FindLocked<Dc>(hdc, Kind::Dc);
    auto b = dc ? TargetLocked(*dc) : nullptr;
    if (!b || x < 0 || y < 0 || x >= b->width || y >= b->height) return CLR_INVALID;
    return ToColor(b->Row(y)[x]);
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    std::lock_guard<std::mutex> g(T().lock);
    auto dc = FindLocked<Dc>(hdc, Kind::Dc);
    auto b = dc ? TargetLocked(*dc) : nullptr;
    if (!b || x < 0 || y < 0 || x >= b->width || y >= b->height) return CLR_INVALID;
    // COLORREF keeps red in the low byte and the bitmap keeps blue there, so RGB(255, 0, 0), which
    // is 0x0000FF, is stored as 0xFF0000.
    b->Row(y)[x] = ToPixel(color);
    return color & 0xFFFFFF;
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
    return Blit(dst, x, y, width, height, src, srcX, srcY, width, height, rop);
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                int srcWidth, int srcHeight, DWORD rop) {
    return Blit(dst, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, rop);
}

}  // extern "C"
