// The ARGB32 type an overlay decoder's output pin offers: it only connects
// the decoder to the renderer, no sample ever flows.
#pragma once

#include "baseclasses/mtype.h"

namespace overlay {

// GetMediaType for the output pin: position 0 is MEDIATYPE_Video /
// MEDIASUBTYPE_ARGB32 / FORMAT_VideoInfo2 with a zeroed VIDEOINFOHEADER2 but
// for aspect 16:9 and a width x height bitmap header; later positions
// VFW_S_NO_MORE_ITEMS, negative ones E_INVALIDARG, an unconnected input
// E_UNEXPECTED.
HRESULT NominalArgbType(int position, bool inputConnected, LONG width, LONG height,
                        CMediaType* pmt);

// DecideBufferSize for the output pin: one buffer of `bytes`; E_FAIL when
// less is granted.
HRESULT OneOutputBuffer(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props, LONG bytes);

}  // namespace overlay
