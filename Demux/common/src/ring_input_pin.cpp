/*
 * Connects a pulling worker to a filter's input pin. The pull pin forwards samples, stream ends
 * and flushes to the ring pin, which checks its state and passes them to its owner. ConnectRing
 * creates a new ring allocator and connects the pull pin with it, Active commits the ring before
 * it starts the thread, and Inactive stops the thread before it flushes and decommits the ring. A
 * thread command takes the same path, to free waits in the owner's outputs and in the ring.
 */
#include "demux/ring_input_pin.h"

namespace demux {

// The worker thread calls the overrides below, so it has to end while this part of the object
// still exists.
CRingPullPin::~CRingPullPin() { Disconnect(); }

HRESULT CRingPullPin::Receive(IMediaSample* pSample) { return m_pRingPin->Receive(pSample); }

HRESULT CRingPullPin::EndOfStream() { return m_pRingPin->EndOfStream(); }

void CRingPullPin::OnError(HRESULT hr) {
    // VFW_E_WRONG_STATE is what Receive answers on an inactive pin, which belongs to an ordinary
    // stop and is not reported.
    if (hr != VFW_E_WRONG_STATE) m_pRingPin->ReportError(hr);
}

HRESULT CRingPullPin::BeginFlush() { return m_pRingPin->BeginFlush(); }

HRESULT CRingPullPin::EndFlush() { return m_pRingPin->EndFlush(); }

void CRingPullPin::OnCommandPending() { m_pRingPin->ReleaseWaiters(); }

HRESULT CRingPullPin::DecideRingAllocator(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
    HRESULT hr = CPullPin::DecideAllocator(pAlloc, pProps);
    if (FAILED(hr)) return hr;
    IAsyncReader* reader = Holder() ? Holder()->Reader() : nullptr;
    if (!reader) return E_FAIL;
    IMemAllocator* actual = nullptr;
    hr = reader->RequestAllocator(pAlloc, pProps, &actual);
    if (FAILED(hr)) return hr;
    // The reader may answer with an allocator of its own. That counts as a failure here, since the
    // samples have to come from the one passed in.
    const bool own = actual == pAlloc;
    if (actual) actual->Release();
    return own ? S_OK : E_FAIL;
}

CRingInputPin::CRingInputPin(CObjectName name, CBaseFilter* pFilter, IRingInputOwner* pOwner,
                             CCritSec* pLock, HRESULT* phr, bool reportReceiveErrors)
    : CBaseInputPin(name, pFilter, pLock, phr, u"Input"),
      m_pOwner(pOwner),
      m_bReportReceiveErrors(reportReceiveErrors) {}

CRingInputPin::~CRingInputPin() {
    DropPull();
    if (m_pRing) m_pRing->Release();
}

void CRingInputPin::DropPull() {
    // The pull pin's destructor stops its thread, so the delete returns after the last call into
    // this pin.
    delete m_pPull;
    m_pPull = nullptr;
}

void CRingInputPin::ReportError(HRESULT hr) {
    // A success code such as S_FALSE raises no abort event, but the stream is ended all the same.
    if (FAILED(hr)) m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
    EndOfStream();
}

void CRingInputPin::ReleaseWaiters() {
    m_pOwner->ReleaseOutputWaiters();
    if (m_pRing) m_pRing->AbortWaiters();
}

HRESULT CRingInputPin::ConnectRing(IPin* pUpstream, CPullPin* pull) {
    // The pin takes ownership of the pull pin passed in and deletes the one it had. Passing the
    // current one again keeps it.
    if (pull != m_pPull) {
        DropPull();
        m_pPull = pull;
    }
    if (m_pRing) m_pRing->Release();
    HRESULT hr = S_OK;
    m_pRing = new (std::nothrow) CSequentialAllocator(AllocatorMode::Ring, false, &hr);
    if (!m_pRing) return E_OUTOFMEMORY;
    // Base class objects start with a count of zero, so this is the reference that belongs to
    // m_pRing. m_pAllocator takes a second one below.
    m_pRing->AddRef();
    if (FAILED(hr) || !m_pPull) return hr;
    m_pPull->Disconnect();
    const HRESULT connected = m_pPull->Connect(pUpstream, m_pRing);
    if (FAILED(connected)) {
        DropPull();
        return connected;
    }
    if (m_pAllocator) m_pAllocator->Release();
    m_pAllocator = m_pRing;
    m_pAllocator->AddRef();
    return connected;
}

HRESULT CRingInputPin::BreakConnect() {
    CAutoLock lock(&m_csPin);
    FILTER_STATE state = State_Stopped;
    HRESULT hr = m_pFilter->GetState(0, &state);
    if (FAILED(hr)) return hr;
    if (state != State_Stopped) return E_FAIL;
    // The pull goes first, which ends its thread: no sample may reach the owner or the ring while
    // they are being torn down.
    if (m_pPull) m_pPull->Disconnect();
    m_pOwner->InputDisconnected();
    if (m_pAllocator) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    if (m_pRing) {
        m_pRing->Release();
        m_pRing = nullptr;
    }
    DropPull();
    return CBaseInputPin::BreakConnect();
}

HRESULT CRingInputPin::Active() {
    {
        CAutoLock lock(&m_csPin);
        if (!m_pRing) return E_UNEXPECTED;
        HRESULT hr = m_pRing->Commit();
        if (FAILED(hr)) return hr;
        // Set before the thread starts, because Receive turns samples away while it is false.
        m_bActive = true;
    }
    // Not under the pin lock: the thread's first Receive takes it.
    return m_pPull ? m_pPull->StartThread() : S_OK;
}

HRESULT CRingInputPin::Inactive() {
    // Not under the pin lock: a Receive may wait for an output buffer, and
    // the stop command is what frees it.
    m_bActive = false;
    if (m_pPull) m_pPull->StopThread();
    if (m_pRing) {
        // With the thread gone, the flush returns the buffers the window still holds before the
        // ring is decommitted.
        m_pRing->Flush();
        m_pRing->Decommit();
    }
    m_bRunTimeError = false;
    m_bFlushing = FALSE;
    return S_OK;
}

STDMETHODIMP CRingInputPin::EndOfStream() {
    HRESULT hr = CheckStreaming();
    if (FAILED(hr)) return hr;
    CAutoLock lock(&m_csPin);
    if (!m_bActive) return VFW_E_WRONG_STATE;
    m_pOwner->InputEndOfStream();
    return S_OK;
}

// m_csFlush keeps a begin and an end from overlapping. The pin lock is left alone, since a Receive
// that waits inside the owner holds it.
STDMETHODIMP CRingInputPin::BeginFlush() {
    CAutoLock lock(&m_csFlush);
    {
        CAutoLock filter(m_pLock);
        CBaseInputPin::BeginFlush();
    }
    m_bFlushingNow = true;
    m_pOwner->InputBeginFlush();
    return S_OK;
}

STDMETHODIMP CRingInputPin::EndFlush() {
    CAutoLock lock(&m_csFlush);
    {
        CAutoLock filter(m_pLock);
        CBaseInputPin::EndFlush();
    }
    m_pOwner->InputEndFlush();
    m_bFlushingNow = false;
    return S_OK;
}

STDMETHODIMP CRingInputPin::Receive(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    CAutoLock lock(&m_csPin);
    if (!m_bActive) return VFW_E_WRONG_STATE;
    {
        // The filter lock covers the state check but not InputReceive, which may wait for a long
        // time. During a flush the check gives S_FALSE, and the pull loop ends on that without an
        // error.
        CAutoLock filter(m_pLock);
        HRESULT hr = CheckStreaming();
        if (hr != S_OK) return hr;
    }
    HRESULT hr = m_pOwner->InputReceive(pSample);
    if (hr != S_OK && m_bReportReceiveErrors) ReportError(hr);
    return hr;
}

}  // namespace demux
