/*
 * Owns a Direct3D device and uses it to make system-memory surfaces filled from a canvas. The
 * constructor may leave the device null, which SurfaceFrom turns into E_UNEXPECTED. Each surface
 * is cleared, filled and unlocked before its reference passes to the caller.
 */
#include "overlay/overlay_device.h"

#include <algorithm>
#include <cstring>

namespace overlay {

OverlayDevice::OverlayDevice() {
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d_) return;
    // The subset has no display mode to read; a windowed device takes the
    // desktop's format when none is named.
    D3DPRESENT_PARAMETERS params{};
    params.Windowed = TRUE;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.BackBufferFormat = D3DFMT_UNKNOWN;
    if (FAILED(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                  D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device_)))
        device_ = nullptr;
}

OverlayDevice::~OverlayDevice() {
    // The device is released before the object that created it; either may be null after a failed
    // construction.
    if (device_) device_->Release();
    if (d3d_) d3d_->Release();
}

HRESULT OverlayDevice::SurfaceFrom(const BYTE* canvas, LONG stride, const RECT& box,
                                   const RECT* rects, int count, IDirect3DSurface9** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!device_) return E_UNEXPECTED;
    if (!canvas || box.right <= box.left || box.bottom <= box.top) return E_INVALIDARG;
    const UINT w = UINT(box.right - box.left), h = UINT(box.bottom - box.top);
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = device_->CreateOffscreenPlainSurface(w, h, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                      &surface, nullptr);
    if (FAILED(hr)) return hr;
    D3DLOCKED_RECT locked{};
    hr = surface->LockRect(&locked, nullptr, D3DLOCK_DISCARD);
    if (FAILED(hr)) {
        surface->Release();
        return hr;
    }
    BYTE* bits = static_cast<BYTE*>(locked.pBits);
    // Rows are cleared one at a time because Pitch may be larger than w * 4.
    for (UINT y = 0; y < h; ++y) std::memset(bits + size_t(y) * locked.Pitch, 0, size_t(w) * 4);
    for (int i = 0; i < count; ++i) {
        // Only the part of a rectangle inside the box is copied.
        const LONG l = std::max(rects[i].left, box.left), r = std::min(rects[i].right, box.right);
        const LONG t = std::max(rects[i].top, box.top), b = std::min(rects[i].bottom, box.bottom);
        // Without l < r, a rectangle beside the box would give a negative width that size_t turns
        // huge. For a box starting at (100, 50) and a rectangle at (120, 60), the first copy reads
        // canvas row 60 at byte 480 and writes surface row 10 at byte 80. No canvas height is
        // passed, so the caller must keep rectangles within the canvas.
        for (LONG y = t; y < b && l < r; ++y)
            std::memcpy(bits + size_t(y - box.top) * locked.Pitch + size_t(l - box.left) * 4,
                        canvas + size_t(y) * stride + size_t(l) * 4, size_t(r - l) * 4);
    }
    surface->UnlockRect();
    *out = surface;
    return S_OK;
}

}  // namespace overlay
