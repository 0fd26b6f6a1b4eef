/*
 * Turns a list of plane rectangles into one mixer bitmap. PresentRects finds their bounding box,
 * has the device copy them into a surface, and maps the box onto the renderer's native frame
 * before showing it. The surface and the renderer reference last only for the call.
 */
#include "overlay/plane_present.h"

#include <algorithm>
#include <limits>

#include "overlay/mixer_target.h"

namespace overlay {

namespace {
// One axis of the mapping.
void MapAxis(LONG lo, LONG hi, LONG plane, LONG frame, float* outLo, float* outHi) {
    const float size = float(hi - lo);
    if (frame < plane) {
        // With plane 1920, frame 1280 and a box from 860 to 1060, the centre 960 maps to 640 and
        // the size stays 200, giving 540/1280 to 740/1280. Clamping keeps the edges within 0 to 1.
        const int centre = int((float(lo) + size / 2) / float(plane) * float(frame));
        *outLo = std::max(0.0f, (float(centre) - size / 2) / float(frame));
        *outHi = std::min(1.0f, (float(centre) + size / 2) / float(frame));
    } else {
        // With plane 1280 and frame 1920 the offset is 320, so a box edge at 100 lands at
        // 420/1920. Equal sizes give offset 0.
        const float offset = float(frame - plane) / 2;
        *outLo = (offset + float(lo)) / float(frame);
        *outHi = (offset + float(hi)) / float(frame);
    }
}
}  // namespace

VMR9NormalizedRect PlaneDestination(const RECT& box, LONG pw, LONG ph, LONG vw, LONG vh) {
    VMR9NormalizedRect d{};
    MapAxis(box.left, box.right, pw, vw, &d.left, &d.right);
    MapAxis(box.top, box.bottom, ph, vh, &d.top, &d.bottom);
    return d;
}

HRESULT PresentRects(OverlayDevice& device, IPin* output, const BYTE* canvas, LONG stride,
                     const RECT* rects, int count, LONG pw, LONG ph) {
    constexpr LONG kHigh = std::numeric_limits<LONG>::max(),
                   kLow = std::numeric_limits<LONG>::min();
    // The box starts inside out, so the first non-empty rectangle sets all four edges.
    RECT box{kHigh, kHigh, kLow, kLow};
    for (int i = 0; i < count; ++i) {
        const RECT& r = rects[i];
        if (r.right <= r.left || r.bottom <= r.top) continue;
        box.left = std::min(box.left, r.left);
        box.top = std::min(box.top, r.top);
        box.right = std::max(box.right, r.right);
        box.bottom = std::max(box.bottom, r.bottom);
    }
    IBaseFilter* renderer = ConnectedFilter(output);
    if (!renderer) return E_UNEXPECTED;
    HRESULT hr = S_FALSE;
    // Testing the width is enough: any rectangle that was kept has widened both axes.
    if (box.right <= box.left) {
        HideBitmap(renderer);
    } else {
        IDirect3DSurface9* surface = nullptr;
        hr = device.SurfaceFrom(canvas, stride, box, rects, count, &surface);
        // When no surface can be made, the mixer is not called and the error is returned.
        if (SUCCEEDED(hr)) {
            LONG vw = 0, vh = 0;
            NativeVideoSize(renderer, &vw, &vh);
            const RECT source{0, 0, box.right - box.left, box.bottom - box.top};
            hr = ShowBitmap(renderer, surface, source, PlaneDestination(box, pw, ph, vw, vh));
            surface->Release();
        }
    }
    renderer->Release();
    return hr;
}

void HideOn(IPin* output) {
    if (IBaseFilter* renderer = ConnectedFilter(output)) {
        HideBitmap(renderer);
        renderer->Release();
    }
}

}  // namespace overlay
