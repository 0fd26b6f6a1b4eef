// Direct3D 9 for an overlay decoder: the object and a device whose only use
// is making the system-memory surfaces handed to the renderer.
#pragma once

#include "d3d9/d3d9.h"

namespace overlay {

class OverlayDevice {
public:
    // Creates the object (SDK version 32) and a windowed HAL device on
    // adapter 0; without either, Ready() is false and nothing is presented.
    OverlayDevice();
    ~OverlayDevice();
    OverlayDevice(const OverlayDevice&) = delete;
    OverlayDevice& operator=(const OverlayDevice&) = delete;

    bool Ready() const { return device_ != nullptr; }

    // An A8R8G8B8 system-memory surface the size of box holding each of the
    // rects of the canvas (ARGB32 rows of `stride` bytes) at its place in
    // the box; the rest is transparent. One reference for the caller.
    HRESULT SurfaceFrom(const BYTE* canvas, LONG stride, const RECT& box, const RECT* rects,
                        int count, IDirect3DSurface9** out);

private:
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
};

}  // namespace overlay
