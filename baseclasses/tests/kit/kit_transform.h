// The kit's transform filter: copies each sample of the kit's type.
#pragma once

#include "baseclasses/streams.h"
#include "kit_interfaces.h"

// The base class moves the samples and calls these overrides to agree on types and buffers and to
// copy the data.
class CKitTransform : public CTransformFilter {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    // Sets only the bytes and their length, not the sample's times.
    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;

private:
    // Private, so objects are made through CreateInstance.
    explicit CKitTransform(LPUNKNOWN pUnk)
        : CTransformFilter(NAME("kit transform"), pUnk, CLSID_KitTransform) {}
};
