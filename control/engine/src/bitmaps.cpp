// The control bar's skin bitmaps: loaded scaled from the control's
// resources, and widened or narrowed without stretching their ends.
#include <cmath>

#include "plovexengine/services.h"
#include "win32/module.h"

namespace {

std::atomic<HINSTANCE> g_resources{nullptr};

bool NearOne(double factor) { return std::fabs(factor - 1.0) < 0.0001; }

// A cx and cy of 0 load the bitmap at the resource's own size.
HBITMAP LoadBitmapResource(int id, int cx, int cy) {
    return static_cast<HBITMAP>(LoadImageW(ResourceInstance(), MAKEINTRESOURCEW(id), IMAGE_BITMAP,
                                           cx, cy, LR_CREATEDIBSECTION));
}

}  // namespace

void SetResourceInstance(HINSTANCE instance) { g_resources = instance; }

// Until an instance is set, the module is looked up from the address of a function compiled into
// this code.
HINSTANCE ResourceInstance() {
    HINSTANCE h = g_resources.load();
    return h ? h : win32::ModuleFromAddress(reinterpret_cast<const void*>(&LoadScaledBitmap));
}

// Loads at natural size first to learn the dimensions, then loads the resource again at the scaled
// size. The caller owns the returned bitmap; null means a load failed.
HBITMAP LoadScaledBitmap(int resourceId, double xFactor, double yFactor) {
    HBITMAP bitmap = LoadBitmapResource(resourceId, 0, 0);
    BITMAP bm;
    if (!bitmap || (NearOne(xFactor) && NearOne(yFactor)) || !GetObjectW(bitmap, sizeof bm, &bm)) {
        return bitmap;
    }
    DeleteObject(bitmap);
    // The cast drops the fraction: a width of 25 at factor 1.5 becomes 37.
    const int cx = NearOne(xFactor) ? bm.bmWidth : static_cast<int>(bm.bmWidth * xFactor);
    const int cy = NearOne(yFactor) ? bm.bmHeight : static_cast<int>(bm.bmHeight * yFactor);
    return LoadBitmapResource(resourceId, cx, cy);
}

// Returns nonzero on success, with the old bitmap deleted and *bitmap replaced, unless the width
// already matches. On failure *bitmap stays as it was. The bitmap must not be selected into
// another device context, or it cannot be selected here.
int StretchBitmapWidth(HBITMAP* bitmap, int newWidth, int* outHeight) {
    BITMAP bm;
    if (!bitmap || !*bitmap || !GetObjectW(*bitmap, sizeof bm, &bm)) return 0;
    const int w = bm.bmWidth, h = bm.bmHeight, W = newWidth;
    if (outHeight) *outHeight = h;
    if (W == w) return 1;
    HDC screen = GetDC(nullptr);
    HBITMAP fresh = CreateCompatibleBitmap(screen, W, h);
    HDC from = CreateCompatibleDC(screen);
    HDC to = CreateCompatibleDC(screen);
    BOOL ok = fresh && from && to;
    if (ok) {
        HANDLE oldFrom = SelectObject(from, *bitmap);
        HANDLE oldTo = SelectObject(to, fresh);
        // ok holds only the latest copy's result, so all remembers whether an earlier one failed.
        bool all = true;
        auto copy = [&](int x, int width, int srcX) {
            ok = BitBlt(to, x, 0, width, h, from, srcX, 0, SRCCOPY);
            all = all && ok;
        };
        // Widening from 10 to 24 puts the left 5 columns at 0 and the right 5 at 19. The gap from
        // 5 to 19 is filled with source columns 3 to 5, at 5, 8, 11, 14 and 17, the last copy cut
        // to 2 columns.
        if (W > w) {
            copy(0, w / 2, 0);
            const int rightAt = W - (w - w / 2);
            copy(rightAt, w - w / 2, w / 2);
            // The middle slice repeats; a bitmap too narrow for a slice
            // repeats its first column rather than looping on nothing.
            const int sliceAt = w / 3, slice = std::max((2 * w) / 3 - w / 3, 1);
            for (int x = w / 2; x < rightAt && all; x += slice)
                copy(x, std::min(slice, rightAt - x), sliceAt);
        } else {
            // Narrowing drops middle columns: from 10 to 6, columns 0 to 2 and 7 to 9 remain.
            copy(0, W / 2, 0);
            copy(W / 2, W - W / 2, W / 2 + w - W);
        }
        // Both bitmaps must leave the contexts before either can be deleted below.
        SelectObject(from, oldFrom);
        SelectObject(to, oldTo);
        ok = ok && all;
    }
    if (to) DeleteDC(to);
    if (from) DeleteDC(from);
    ReleaseDC(nullptr, screen);
    if (ok) {
        DeleteObject(*bitmap);
        *bitmap = fresh;
    } else if (fresh) {
        DeleteObject(fresh);
    }
    return ok;
}
