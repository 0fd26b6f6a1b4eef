/*
 * An output pin that connects with an allocator of its own and keeps a separate reference to it in
 * m_pOwnAllocator. DecideAllocator sets that pointer, Active commits the allocator before it calls
 * StartSending, StopOwnAllocator flushes and decommits it, and BreakConnect gives it up. Active
 * therefore fails on a connected pin that has no own allocator.
 */
#include "demux/own_allocator_output_pin.h"

namespace demux {

COwnAllocatorOutputPin::COwnAllocatorOutputPin(CObjectName name, CBaseFilter* pFilter,
                                               CCritSec* pLock, CCritSec* pSeekingLock,
                                               HRESULT* phr, LPCWSTR pName, SeekingStyle style)
    : CBaseOutputPin(name, pFilter, pLock, phr, pName),
      CSplitterSeeking(static_cast<IPin*>(this), pSeekingLock, style) {}

COwnAllocatorOutputPin::~COwnAllocatorOutputPin() {
    if (m_pOwnAllocator) m_pOwnAllocator->Release();
}

// CBasePin passes its reference counting on to the filter; this override and the next count on the
// pin itself, so the pin is deleted when its own count reaches zero.
STDMETHODIMP_(ULONG) COwnAllocatorOutputPin::NonDelegatingAddRef() { return ++m_cRef; }

STDMETHODIMP_(ULONG) COwnAllocatorOutputPin::NonDelegatingRelease() {
    const LONG count = --m_cRef;
    if (count == 0) delete this;
    return count > 0 ? static_cast<ULONG>(count) : 0;
}

HRESULT COwnAllocatorOutputPin::Active() {
    CAutoLock lock(&m_StateLock);
    if (!IsConnected()) return S_FALSE;
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    if (!m_pOwnAllocator) return E_OUTOFMEMORY;
    hr = m_pOwnAllocator->Commit();
    if (FAILED(hr)) return hr;
    return StartSending();
}

void COwnAllocatorOutputPin::StopOwnAllocator() {
    if (!m_pOwnAllocator) return;
    m_pOwnAllocator->Flush();
    m_pOwnAllocator->Decommit();
}

HRESULT COwnAllocatorOutputPin::BreakConnect() {
    HRESULT hr = CBaseOutputPin::BreakConnect();
    // The base class drops only its own allocator reference, so the second one is released here.
    // Setting the pointer to null keeps the destructor from releasing it again.
    if (m_pOwnAllocator) {
        m_pOwnAllocator->Decommit();
        m_pOwnAllocator->Release();
        m_pOwnAllocator = nullptr;
    }
    return hr;
}

HRESULT COwnAllocatorOutputPin::InitAllocator(IMemAllocator** ppAlloc) {
    return CreatePinAllocator(ppAlloc);
}

HRESULT COwnAllocatorOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES*) {
    ALLOCATOR_PROPERTIES want = WantedBuffers(), actual{};
    HRESULT hr = pAlloc->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    // SetProperties may succeed with less than was asked: a wish for 65536 bytes answered with
    // 32768 must fail the connection.
    return actual.cbBuffer < want.cbBuffer ? E_FAIL : S_OK;
}

HRESULT COwnAllocatorOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
    const ALLOCATOR_PROPERTIES want = WantedBuffers();
    HRESULT hr = DecideOwnAllocator(pPin, want, &m_pOwnAllocator, ppAlloc);
    if (FAILED(hr)) return hr;
    ALLOCATOR_PROPERTIES actual{};
    // DecideOwnAllocator does not compare sizes, so the granted size is read back and checked
    // here.
    m_pOwnAllocator->GetProperties(&actual);
    return actual.cbBuffer < want.cbBuffer ? E_FAIL : S_OK;
}

}  // namespace demux
