/*
 * Feeds the splitter by pulling data from an upstream IAsyncReader. CheckConnect builds the pull
 * pin and the ring allocator and joins them; Active commits the ring and starts the thread, whose
 * samples then go through Receive to the splitter. Inactive and BreakConnect undo those two steps.
 * m_ReceiveLock serialises data, end of stream and connection changes, while m_pLock covers the
 * flush flags and the streaming check for short moments.
 */
#include "demux/splitter_input_pin.h"

#include "demux/base_splitter.h"

namespace demux {

CSplitterInputPin::CImplPullPin::~CImplPullPin() { Disconnect(); }

HRESULT CSplitterInputPin::CImplPullPin::Receive(IMediaSample* pSample) {
    return m_pPin->Receive(pSample);
}

HRESULT CSplitterInputPin::CImplPullPin::EndOfStream() { return m_pPin->EndOfStream(); }

void CSplitterInputPin::CImplPullPin::OnError(HRESULT hr) {
    // The pin's own Receive and EndOfStream give this code once it is inactive, so an ordinary
    // stop raises no abort event. After other errors the end of stream tells the splitter that no
    // more data will come.
    if (hr == VFW_E_WRONG_STATE) return;
    m_pPin->m_pSplitter->NotifyEvent(EC_ERRORABORT, hr, 0);
    m_pPin->EndOfStream();
}

HRESULT CSplitterInputPin::CImplPullPin::BeginFlush() { return m_pPin->BeginFlush(); }

HRESULT CSplitterInputPin::CImplPullPin::EndFlush() { return m_pPin->EndFlush(); }

HRESULT CSplitterInputPin::CImplPullPin::CheckInput() { return m_pPin->m_pSplitter->CheckInput(); }

// Frees a pulling thread that is blocked on a buffer; while blocked it could not get round to the
// command.
void CSplitterInputPin::CImplPullPin::OnCommandPending() {
    m_pPin->m_pSplitter->ReleaseAllocatorWaiters();
}

CSplitterInputPin::CSplitterInputPin(CBaseSplitter* pFilter, CCritSec* pLock, HRESULT* phr)
    : CBaseInputPin(NAME("CSplitterInputPin"), pFilter, pLock, phr, u"Input"),
      m_pSplitter(pFilter) {}

CSplitterInputPin::~CSplitterInputPin() {
    delete m_pPullPin;
    if (m_pRing) m_pRing->Release();
}

HRESULT CSplitterInputPin::CheckConnect(IPin* pUpstream) {
    CAutoLock lock(&m_ReceiveLock);
    CheckPointer(pUpstream, E_POINTER);
    IAsyncReader* reader = nullptr;
    if (FAILED(pUpstream->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader))) ||
        !reader)
        return E_FAIL;
    // The query is only a probe for pull support. The pull pin gets pUpstream itself, so this
    // reference is not kept.
    reader->Release();
    m_pSplitter->SetInputMode(InputMode::Pull);
    if (!m_pPullPin) {
        m_pPullPin = new (std::nothrow) CImplPullPin(this);
        if (!m_pPullPin) return E_FAIL;
    }
    HRESULT hr = CBaseInputPin::CheckConnect(pUpstream);
    if (FAILED(hr)) return hr;
    if (m_pRing) {
        m_pRing->Release();
        m_pRing = nullptr;
    }
    hr = S_OK;
    m_pRing = new (std::nothrow) CSequentialAllocator(AllocatorMode::Ring, true, &hr);
    if (!m_pRing) return E_OUTOFMEMORY;
    // The reference is taken before hr is tested, so a half-built ring is still held by m_pRing
    // and goes with the normal Release in BreakConnect or the destructor.
    m_pRing->AddRef();
    if (FAILED(hr)) return hr;
    m_pPullPin->Disconnect();
    return m_pPullPin->Connect(pUpstream, m_pRing);
}

HRESULT CSplitterInputPin::CompleteConnect(IPin* pUpstream) {
    CAutoLock lock(&m_ReceiveLock);
    return m_pSplitter->CompleteInputConnection(pUpstream);
}

HRESULT CSplitterInputPin::BreakConnect() {
    CAutoLock lock(&m_ReceiveLock);
    if (m_pPullPin) m_pPullPin->Disconnect();
    m_pSplitter->BreakInputConnection();
    if (m_pRing) {
        m_pRing->Release();
        m_pRing = nullptr;
    }
    delete m_pPullPin;
    m_pPullPin = nullptr;
    return CBaseInputPin::BreakConnect();
}

HRESULT CSplitterInputPin::Active() {
    {
        CAutoLock lock(&m_ReceiveLock);
        if (!m_pRing || !m_pPullPin) return E_UNEXPECTED;
        HRESULT hr = m_pRing->Commit();
        if (FAILED(hr)) return hr;
        m_bActive = TRUE;
    }
    // Started after m_ReceiveLock is dropped, because the new thread needs that lock in Receive.
    // m_bActive is already set, or the first sample would be refused with VFW_E_WRONG_STATE.
    return m_pPullPin->StartThread();
}

HRESULT CSplitterInputPin::Inactive() {
    // Not under the receive lock: a Receive may be waiting for an output
    // buffer, and the stop command is what frees it.
    m_bActive = FALSE;
    if (m_pPullPin) m_pPullPin->StopThread();
    if (m_pRing) m_pRing->Decommit();
    m_bRunTimeError = false;
    m_bFlushing = FALSE;
    if (!m_pAllocator) return S_OK;
    return m_pAllocator->Decommit();
}

STDMETHODIMP CSplitterInputPin::EndOfStream() {
    CAutoLock lock(&m_ReceiveLock);
    if (!m_bActive) return VFW_E_WRONG_STATE;
    m_pSplitter->EndOfStream();
    return S_OK;
}

STDMETHODIMP CSplitterInputPin::BeginFlush() {
    {
        // m_ReceiveLock is not taken here, so a flush can begin while a Receive is still blocked
        // downstream.
        CAutoLock lock(m_pLock);
        m_bFlushing = TRUE;
    }
    m_pSplitter->BeginFlush();
    return S_OK;
}

STDMETHODIMP CSplitterInputPin::EndFlush() {
    {
        CAutoLock lock(m_pLock);
        m_bFlushing = FALSE;
        m_bRunTimeError = false;
    }
    m_pSplitter->EndFlush();
    return S_OK;
}

STDMETHODIMP CSplitterInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                           double dRate) {
    CBasePin::NewSegment(tStart, tStop, dRate);
    for (CSplitterOutputPin* pin : m_pSplitter->OutputPins())
        if (pin->IsConnected()) pin->DeliverNewSegment(tStart, tStop, dRate);
    return S_OK;
}

STDMETHODIMP CSplitterInputPin::Receive(IMediaSample* pSample) {
    CAutoLock lock(&m_ReceiveLock);
    if (!m_bActive) return VFW_E_WRONG_STATE;
    {
        // The filter lock covers only the state check. Holding it while the splitter works could
        // block a flush, which needs the same lock.
        CAutoLock filter(m_pLock);
        HRESULT hr = CheckStreaming();
        if (FAILED(hr)) return hr;
    }
    m_pSplitter->Receive(pSample);
    return S_OK;
}

}  // namespace demux
