// The renderer an overlay decoder draws on: the filter behind its output
// pin, reached through its mixer-bitmap and windowless-control interfaces.
#pragma once

#include "dshow/vmr9.h"

namespace overlay {

// The filter owning the pin this output is connected to (one reference),
// or null when unconnected.
IBaseFilter* ConnectedFilter(IPin* output);

// The renderer's native video size: IBasicVideo::GetVideoSize, else
// IVMRWindowlessControl9::GetNativeVideoSize, else 720 x 480.
void NativeVideoSize(IBaseFilter* renderer, LONG* width, LONG* height);

// The whole surface as the renderer's alpha bitmap at the normalised
// destination: an all-zero parameter update first, then SetAlphaBitmap with
// the source rectangle given, alpha 1, no colour key, bilinear filtering.
HRESULT ShowBitmap(IBaseFilter* renderer, IDirect3DSurface9* surface, const RECT& source,
                   const VMR9NormalizedRect& dest);

// A parameter update carrying only the disable flag.
HRESULT HideBitmap(IBaseFilter* renderer);

// At Pause: the renderer's input stream set inactive and its relative
// position set to (0, 0, 0, 0) unless it is that already.
void DeactivateRendererStream(IPin* rendererInput);
// The same for the renderer input this output pin is connected to, if any.
void DeactivateRendererBehind(IPin* output);

}  // namespace overlay
