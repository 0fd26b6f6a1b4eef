/*
 * Lets a downstream pin pull bytes through IAsyncReader, with SyncRead passing each read on to the
 * packet source. RequestAllocator settles the buffers beforehand. Between BeginFlush and EndFlush,
 * m_bFlushing makes new reads fail.
 */
#include "demux/packet/packet_reader.h"

#include "baseclasses/amalloc.h"

namespace demux::packet {

STDMETHODIMP CPinAsyncReader::RequestAllocator(IMemAllocator* pPreferred,
                                               ALLOCATOR_PROPERTIES* pProps,
                                               IMemAllocator** ppActual) {
    if (!pPreferred || !pProps || !ppActual) return E_POINTER;
    *ppActual = nullptr;
    ALLOCATOR_PROPERTIES actual{};
    // The caller's allocator wins if it accepts the properties; otherwise a CMemAllocator is made.
    // Either way *ppActual carries a reference that the caller must release.
    if (SUCCEEDED(pPreferred->SetProperties(pProps, &actual))) {
        pPreferred->AddRef();
        *ppActual = pPreferred;
        return S_OK;
    }
    HRESULT hr = S_OK;
    auto* own = new (std::nothrow) CMemAllocator(NAME("Packet reader allocator"), nullptr, &hr);
    if (!own) return E_OUTOFMEMORY;
    own->AddRef();
    if (SUCCEEDED(hr)) hr = own->SetProperties(pProps, &actual);
    if (FAILED(hr)) {
        own->Release();
        return hr;
    }
    *ppActual = own;
    return S_OK;
}

// Answers at once, whatever the timeout, with a null sample and S_OK, so success does not mean
// that data came.
STDMETHODIMP CPinAsyncReader::WaitForNext(DWORD, IMediaSample** ppSample, DWORD_PTR* pdwUser) {
    if (ppSample) *ppSample = nullptr;
    if (pdwUser) *pdwUser = 0;
    return S_OK;
}

STDMETHODIMP CPinAsyncReader::SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) {
    if (m_bFlushing) return E_FAIL;
    if (!pBuffer || lLength < 0) return E_POINTER;
    return m_pSource->ReadBytes(llPosition, lLength, pBuffer);
}

STDMETHODIMP CPinAsyncReader::Length(LONGLONG* pTotal, LONGLONG* pAvailable) {
    // Total and available length are both reported as the largest 64-bit value, not as a measured
    // size.
    if (pTotal) *pTotal = 0x7FFFFFFFFFFFFFFFLL;
    if (pAvailable) *pAvailable = 0x7FFFFFFFFFFFFFFFLL;
    return S_OK;
}

STDMETHODIMP CPinAsyncReader::BeginFlush() {
    m_bFlushing = true;
    return S_OK;
}

STDMETHODIMP CPinAsyncReader::EndFlush() {
    // The source is reset while reads are still refused; clearing the flag first would let a read
    // in before the reset.
    m_pSource->ResetBytes();
    m_bFlushing = false;
    return S_OK;
}

}  // namespace demux::packet
