// The transform base of the bitmap overlay decoders: the input takes the
// decoder's own types (CheckInputType), the output only connects the
// decoder to the renderer (the nominal ARGB32 type, one buffer); pictures
// reach the renderer as its mixer bitmap, never as samples.
#pragma once

#include "baseclasses/transfrm.h"

namespace overlay {

class COverlayTransform : public CTransformFilter {
public:
    COverlayTransform(CObjectName name, LPUNKNOWN pUnk, REFCLSID clsid, LONG outputBufferBytes);

    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;

private:
    const LONG m_outputBufferBytes;
};

}  // namespace overlay
