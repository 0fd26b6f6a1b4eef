/*
 * Answers the base class's connection questions: input types go to the derived decoder's
 * CheckInputType, and the output type and buffer come from the nominal-type helpers.
 */
#include "overlay/overlay_transform.h"

#include "overlay/nominal_type.h"

namespace overlay {

namespace {
constexpr LONG kNominalWidth = 320, kNominalHeight = 240;
}

COverlayTransform::COverlayTransform(CObjectName name, LPUNKNOWN pUnk, REFCLSID clsid,
                                     LONG outputBufferBytes)
    : CTransformFilter(name, pUnk, clsid), m_outputBufferBytes(outputBufferBytes) {}

HRESULT COverlayTransform::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
    if (!mtIn || !mtOut) return E_POINTER;
    // The output type only has to be non-null; its contents are not examined.
    return CheckInputType(mtIn);
}

HRESULT COverlayTransform::DecideBufferSize(IMemAllocator* pAllocator,
                                            ALLOCATOR_PROPERTIES* pprop) {
    return OneOutputBuffer(pAllocator, pprop, m_outputBufferBytes);
}

HRESULT COverlayTransform::GetMediaType(int iPosition, CMediaType* pMediaType) {
    // m_pInput may still be null before the base class has created its pins, which counts as
    // unconnected.
    return NominalArgbType(iPosition, m_pInput && m_pInput->IsConnected(), kNominalWidth,
                           kNominalHeight, pMediaType);
}

}  // namespace overlay
