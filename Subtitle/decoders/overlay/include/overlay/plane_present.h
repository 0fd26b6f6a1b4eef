// Presenting drawn rectangles of a graphics plane on the renderer: one
// surface over their bounding box, placed by mapping the plane onto the
// renderer's native video frame.
#pragma once

#include "dshow/vmr9.h"
#include "overlay/overlay_device.h"

namespace overlay {

// The box of a pw x ph plane in the renderer's normalised frame of vw x vh:
// a plane wider (taller) than the frame keeps the box's pixel size and maps
// its centre proportionally; a smaller plane is centred.
VMR9NormalizedRect PlaneDestination(const RECT& box, LONG pw, LONG ph, LONG vw, LONG vh);

// The rectangles of the canvas on the renderer behind `output` as one
// bitmap over their bounding box; empty rectangles are skipped. S_FALSE
// (after hiding) when none is left.
HRESULT PresentRects(OverlayDevice& device, IPin* output, const BYTE* canvas, LONG stride,
                     const RECT* rects, int count, LONG pw, LONG ph);

// Hides the bitmap of the renderer behind `output`, if any.
void HideOn(IPin* output);

}  // namespace overlay
