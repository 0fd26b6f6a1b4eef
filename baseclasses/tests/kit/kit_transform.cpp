/*
 * Passes RGB32 video through unchanged. The output pin offers exactly the type the input was
 * connected with, so the input has to be connected first, and CheckTransform refuses a pair of
 * types that differ. Transform then copies the bytes from one allocator's buffer to the other's.
 */
#include "kit_transform.h"

#include <cstring>

CUnknown* CKitTransform::CreateInstance(LPUNKNOWN pUnk, HRESULT*) {
    return new (std::nothrow) CKitTransform(pUnk);
}

HRESULT CKitTransform::CheckInputType(const CMediaType* mtIn) {
    return (*mtIn->Type() == MEDIATYPE_Video && *mtIn->Subtype() == MEDIASUBTYPE_RGB32)
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CKitTransform::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
    return *mtIn == *mtOut ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CKitTransform::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (iPosition < 0) return E_INVALIDARG;
    // There is one type to offer, at position 0; this success code ends the enumeration.
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    *pMediaType = m_pInput->CurrentMediaType();
    return S_OK;
}

HRESULT CKitTransform::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
    ALLOCATOR_PROPERTIES want = *pProp, got = {};
    want.cBuffers = want.cBuffers < 2 ? 2 : want.cBuffers;
    want.cbBuffer = want.cbBuffer < kKitSampleBytes ? kKitSampleBytes : want.cbBuffer;
    HRESULT hr = pAlloc->SetProperties(&want, &got);
    return FAILED(hr) ? hr : (got.cbBuffer < kKitSampleBytes ? E_FAIL : S_OK);
}

HRESULT CKitTransform::Transform(IMediaSample* pIn, IMediaSample* pOut) {
    BYTE *src = nullptr, *dst = nullptr;
    pIn->GetPointer(&src);
    pOut->GetPointer(&dst);
    LONG n = pIn->GetActualDataLength();
    // The two buffers come from separate allocators, so the output may be smaller than the data.
    if (n > pOut->GetSize()) return E_FAIL;
    std::memcpy(dst, src, static_cast<size_t>(n));
    return pOut->SetActualDataLength(n);
}
