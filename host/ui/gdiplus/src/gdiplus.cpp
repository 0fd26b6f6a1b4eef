// Start-up, images and drawing.
#include <algorithm>
#include <atomic>
#include <new>

#include "image.h"

namespace gdiplus {
namespace {
// Start-ups less shutdowns; images can be loaded and graphics created only while it is above zero.
std::atomic<int> g_started{0};
}
bool Started() { return g_started.load() > 0; }
}  // namespace gdiplus

namespace {

// src over dst, 8-bit alpha.
uint32_t Over(uint32_t src, uint32_t dst) {
    // Colours are not premultiplied: the source is weighted by a here. With s = 200, d = 100 and a
    // = 128, (25600 + 12700 + 127) / 255 gives 150; the 127 rounds to nearest. The top byte comes
    // out 0 unless a is 0, when dst is returned whole.
    const uint32_t a = src >> 24;
    if (a == 255) return src & 0xFFFFFF;
    if (a == 0) return dst;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

}  // namespace

extern "C" {

// The count rises only after the checks, so a refused start-up needs no shutdown. The first token
// is 1, which leaves 0 to mean no start-up.
GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, void*) {
    if (!token || !input) return InvalidParameter;
    if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
    *token = static_cast<ULONG_PTR>(++gdiplus::g_started);
    return Ok;
}

void GdiplusShutdown(ULONG_PTR token) {
    if (token) --gdiplus::g_started;
}

// The result is nulled before the other checks, so it holds an image only when Ok is returned. The
// caller then owns it until GdipDisposeImage.
GpStatus GdipLoadImageFromMemory(const void* data, UINT size, GpImage** image) {
    if (!image) return InvalidParameter;
    *image = nullptr;
    if (!gdiplus::Started()) return GdiplusNotInitialized;
    if (!data || !size) return InvalidParameter;
    auto* img = new (std::nothrow) GpImage;
    if (!img) return OutOfMemory;
    GpStatus st = gdiplus::Decode(static_cast<const uint8_t*>(data), size, *img);
    if (st != Ok) {
        delete img;
        return st;
    }
    *image = img;
    return Ok;
}

GpStatus GdipGetImageWidth(GpImage* image, UINT* width) {
    if (!image || !width) return InvalidParameter;
    *width = static_cast<UINT>(image->width);
    return Ok;
}

GpStatus GdipGetImageHeight(GpImage* image, UINT* height) {
    if (!image || !height) return InvalidParameter;
    *height = static_cast<UINT>(image->height);
    return Ok;
}

// Gives the decoded pixel with its alpha, not blended with anything; coordinates outside the image
// are refused, not clamped.
GpStatus GdipBitmapGetPixel(GpImage* image, INT x, INT y, ARGB* color) {
    if (!image || !color || x < 0 || y < 0 || x >= image->width || y >= image->height)
        return InvalidParameter;
    *color = image->pixels[static_cast<size_t>(y) * image->width + x];
    return Ok;
}

// Deleting null does nothing, so a null image also answers Ok.
GpStatus GdipDisposeImage(GpImage* image) {
    delete image;
    return Ok;
}

GpStatus GdipCreateFromHDC(HDC hdc, GpGraphics** graphics) {
    if (!graphics) return InvalidParameter;
    *graphics = nullptr;
    if (!gdiplus::Started()) return GdiplusNotInitialized;
    RECT box;
    // The box itself is not used; the call only tests that the handle is a usable DC.
    if (!hdc || GetClipBox(hdc, &box) == RGN_ERROR) return InvalidParameter;
    *graphics = new (std::nothrow) GpGraphics{hdc};
    return *graphics ? Ok : OutOfMemory;
}

// Frees the wrapper alone; the DC stays with whoever passed it in.
GpStatus GdipDeleteGraphics(GpGraphics* graphics) {
    delete graphics;
    return Ok;
}

// The image stretched into the rectangle (nearest pixel), over what is
// there; only the part inside the DC's bounds is touched.
GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width,
                            INT height) {
    if (!graphics || !image || width <= 0 || height <= 0) return InvalidParameter;
    // The far edges are added in 64 bits and capped at INT32_MAX, so a large x + width cannot
    // overflow LONG.
    RECT box, target{x, y, static_cast<LONG>(std::min<int64_t>(int64_t{x} + width, INT32_MAX)),
                     static_cast<LONG>(std::min<int64_t>(int64_t{y} + height, INT32_MAX))};
    if (GetClipBox(graphics->hdc, &box) == RGN_ERROR) return InvalidParameter;
    RECT part;
    if (!IntersectRect(&part, &target, &box)) return Ok;
    const int pw = part.right - part.left, ph = part.bottom - part.top;
    BITMAPINFO bi{};
    // The negative height makes the section top-down, so row 0 of bits is the top row, as in
    // GpImage.
    bi.bmiHeader = {40, pw, -ph, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC mem = dib ? CreateCompatibleDC(graphics->hdc) : nullptr;
    if (!mem) {
        if (dib) DeleteObject(dib);
        return OutOfMemory;
    }
    HANDLE old = SelectObject(mem, dib);
    GpStatus st = GenericError;
    // The present contents are copied in first, because Over needs them as the background.
    if (BitBlt(mem, 0, 0, pw, ph, graphics->hdc, part.left, part.top, SRCCOPY)) {
        auto* px = static_cast<uint32_t*>(bits);
        for (int r = 0; r < ph; ++r) {
            // Samples at pixel centres: 2 image rows drawn 4 high give 2/8, 6/8, 10/8 and 14/8, so
            // rows 0, 0, 1, 1. The offset counts from y, not part.top, so clipping does not shift
            // the picture, and it stays below height, which keeps sy inside the image.
            const int64_t sy =
                ((2 * int64_t{part.top + r - y} + 1) * image->height) / (2 * int64_t{height});
            const uint32_t* in = image->pixels.data() + static_cast<size_t>(sy) * image->width;
            for (int c = 0; c < pw; ++c) {
                const int64_t sx =
                    ((2 * int64_t{part.left + c - x} + 1) * image->width) / (2 * int64_t{width});
                uint32_t& out = px[static_cast<size_t>(r) * pw + c];
                out = Over(in[sx], out);
            }
        }
        if (BitBlt(graphics->hdc, part.left, part.top, pw, ph, mem, 0, 0, SRCCOPY)) st = Ok;
    }
    // The bitmap has to leave the DC before it is deleted, so the old object goes back first.
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(dib);
    return st;
}

}  // extern "C"
