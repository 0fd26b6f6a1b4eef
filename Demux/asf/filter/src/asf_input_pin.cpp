/*
 * Connects the splitter to its source and sizes the input ring. CheckConnect picks pull or push
 * mode by asking the upstream pin for IAsyncReader, then joins the ring; CompleteConnect passes
 * the finished connection on to the splitter. NotifyAllocator can later shrink the ring's buffers
 * once the packet size is known.
 */
#include "asf_input_pin.h"

#include "wmdemux_filter.h"

namespace wmdemux {

// The window operations need our own ring.
HRESULT CASFInputPin::CImplPullPin::DecideAllocator(IMemAllocator* pAlloc,
                                                    ALLOCATOR_PROPERTIES* pProps) {
    // Used when the caller gives no properties: 100 buffers of 65536 bytes, 6553600 bytes in all.
    ALLOCATOR_PROPERTIES wanted = {kBuffers, kBufferSize, 1, 0};
    return DecideRingAllocator(pAlloc, pProps ? pProps : &wanted);
}

// S_FALSE tells the pull loop that the splitter has reached the end of its data.
HRESULT CASFInputPin::CImplPullPin::CheckInput() {
    return m_pPin->m_pSplitter->EndOfData() ? S_FALSE : S_OK;
}

CASFInputPin::CASFInputPin(CWmdemux* pFilter, CCritSec* pLock, HRESULT* phr)
    : CRingInputPin(NAME("CASFInputPin"), pFilter, pFilter, pLock, phr, true),
      m_pSplitter(pFilter) {}

HRESULT CASFInputPin::CheckMediaType(const CMediaType* pmt) {
    CAutoLock lock(&m_csPin);
    return m_pSplitter->CheckInputType(pmt);
}

HRESULT CASFInputPin::CheckConnect(IPin* pUpstream) {
    CheckPointer(pUpstream, E_POINTER);
    CAutoLock lock(&m_csPin);
    CAutoLock mode(m_pSplitter->ModeLock());
    IAsyncReader* reader = nullptr;
    CImplPullPin* pull = nullptr;
    if (SUCCEEDED(pUpstream->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader))) &&
        reader) {
        // The query only tests for pull support, so the reference is dropped at once.
        reader->Release();
        m_pSplitter->SetInputMode(InputMode::Pull);
        // An existing pull pin is reused on a reconnect.
        pull = PullPin() ? PullPin() : new (std::nothrow) CImplPullPin(this);
        if (!pull) return E_FAIL;
    } else {
        m_pSplitter->SetInputMode(InputMode::Push);
    }
    HRESULT hr = CBaseInputPin::CheckConnect(pUpstream);
    if (FAILED(hr)) {
        // Only an object made in this call is deleted; one the pin already holds stays.
        if (pull != PullPin()) delete pull;
        return hr;
    }
    hr = ConnectRing(pUpstream, pull);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CASFInputPin::CompleteConnect(IPin* pUpstream) {
    CAutoLock lock(&m_csPin);
    return m_pSplitter->CompleteInputConnection(pUpstream);
}

STDMETHODIMP CASFInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL) {
    CheckPointer(pAllocator, E_POINTER);
    CAutoLock lock(&m_csPin);
    // Only the pin's own ring allocator is accepted.
    if (pAllocator != m_pAllocator) return E_FAIL;
    ULONG packet = 0;
    if (FAILED(m_pSplitter->GetInputPacketSize(&packet))) return S_OK;
    ALLOCATOR_PROPERTIES props{};
    // Buffers shrink only if more than five packets fit in one. With 65536-byte buffers, a
    // 3200-byte packet (16000) resizes them to 3200 plus kInputSlack, while a 16000-byte packet
    // (80000) leaves them alone. The LONGLONG product cannot overflow.
    if (SUCCEEDED(pAllocator->GetProperties(&props)) &&
        static_cast<LONGLONG>(packet) * 5 < props.cbBuffer) {
        ALLOCATOR_PROPERTIES want{CWmdemux::kInputBuffers,
                                  static_cast<LONG>(packet) + CWmdemux::kInputSlack, 1, 0};
        ALLOCATOR_PROPERTIES actual{};
        return pAllocator->SetProperties(&want, &actual);
    }
    return S_OK;
}

}  // namespace wmdemux
