#include "asf_input_pin.h"

#include "wmdemux_filter.h"

namespace wmdemux {

CASFInputPin::CImplPullPin::~CImplPullPin() { Disconnect(); }

HRESULT CASFInputPin::CImplPullPin::DecideAllocator(IMemAllocator* pAlloc,
                                                    ALLOCATOR_PROPERTIES* pProps) {
    ALLOCATOR_PROPERTIES wanted = {kBuffers, kBufferSize, 1, 0};
    if (!pProps) pProps = &wanted;
    HRESULT hr = CPullPin::DecideAllocator(pAlloc, pProps);
    if (FAILED(hr)) return hr;
    IAsyncReader* reader = Holder() ? Holder()->Reader() : nullptr;
    if (!reader) return E_FAIL;
    IMemAllocator* actual = nullptr;
    hr = reader->RequestAllocator(pAlloc, pProps, &actual);
    if (FAILED(hr)) return hr;
    // The window operations need our own ring: another allocator is refused.
    const bool own = actual == pAlloc;
    if (actual) actual->Release();
    return own ? S_OK : E_FAIL;
}

HRESULT CASFInputPin::CImplPullPin::Receive(IMediaSample* pSample) {
    return m_pPin->Receive(pSample);
}

HRESULT CASFInputPin::CImplPullPin::EndOfStream() { return m_pPin->EndOfStream(); }

void CASFInputPin::CImplPullPin::OnError(HRESULT hr) {
    if (hr != VFW_E_WRONG_STATE) m_pPin->ReportError(hr);
}

HRESULT CASFInputPin::CImplPullPin::BeginFlush() { return m_pPin->BeginFlush(); }

HRESULT CASFInputPin::CImplPullPin::EndFlush() { return m_pPin->EndFlush(); }

HRESULT CASFInputPin::CImplPullPin::CheckInput() {
    return m_pPin->m_pSplitter->EndOfData() ? S_FALSE : S_OK;
}

void CASFInputPin::CImplPullPin::OnCommandPending() {
    // Wherever the thread waits for a buffer, it must come back to take the
    // command: the output pins' allocators and the input ring.
    m_pPin->m_pSplitter->ReleaseAllocatorWaiters();
    if (m_pPin->m_pRing) m_pPin->m_pRing->AbortWaiters();
}

CASFInputPin::CASFInputPin(CWmdemux* pFilter, CCritSec* pLock, HRESULT* phr)
    : CBaseInputPin(NAME("CASFInputPin"), pFilter, pLock, phr, u"Input"), m_pSplitter(pFilter) {}

CASFInputPin::~CASFInputPin() {
    delete m_pPullPin;
    if (m_pRing) m_pRing->Release();
}

void CASFInputPin::ReportError(HRESULT hr) {
    if (FAILED(hr)) m_pSplitter->NotifyEvent(EC_ERRORABORT, hr, 0);
    EndOfStream();
}

HRESULT CASFInputPin::CheckMediaType(const CMediaType* pmt) {
    CAutoLock lock(&m_csPin);
    return m_pSplitter->CheckInputType(pmt);
}

HRESULT CASFInputPin::CheckConnect(IPin* pUpstream) {
    CheckPointer(pUpstream, E_POINTER);
    CAutoLock lock(&m_csPin);
    CAutoLock mode(m_pSplitter->ModeLock());
    IAsyncReader* reader = nullptr;
    if (SUCCEEDED(pUpstream->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader))) &&
        reader) {
        reader->Release();
        m_pSplitter->SetInputMode(InputMode::Pull);
        if (!m_pPullPin) m_pPullPin = new (std::nothrow) CImplPullPin(this);
        if (!m_pPullPin) return E_FAIL;
    } else {
        m_pSplitter->SetInputMode(InputMode::Push);
    }
    HRESULT hr = CBaseInputPin::CheckConnect(pUpstream);
    if (FAILED(hr)) return hr;
    if (m_pRing) m_pRing->Release();
    hr = S_OK;
    // The ring keeps the samples' lengths: the window is built from them.
    m_pRing =
        new (std::nothrow) demux::CSequentialAllocator(demux::AllocatorMode::Ring, false, &hr);
    if (!m_pRing) return E_OUTOFMEMORY;
    m_pRing->AddRef();
    if (FAILED(hr)) return hr;
    if (m_pSplitter->GetInputMode() != InputMode::Pull) return S_OK;
    m_pPullPin->Disconnect();
    hr = m_pPullPin->Connect(pUpstream, m_pRing);
    if (FAILED(hr)) return hr;
    if (m_pAllocator) m_pAllocator->Release();
    m_pAllocator = m_pRing;
    m_pAllocator->AddRef();
    return S_OK;
}

HRESULT CASFInputPin::CompleteConnect(IPin* pUpstream) {
    CAutoLock lock(&m_csPin);
    return m_pSplitter->CompleteInputConnection(pUpstream);
}

HRESULT CASFInputPin::BreakConnect() {
    CAutoLock lock(&m_csPin);
    FILTER_STATE state = State_Stopped;
    HRESULT hr = m_pSplitter->GetState(0, &state);
    if (FAILED(hr)) return hr;
    if (state != State_Stopped) return E_FAIL;
    if (m_pPullPin) m_pPullPin->Disconnect();
    m_pSplitter->Cleanup();
    if (m_pAllocator) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    if (m_pRing) {
        m_pRing->Release();
        m_pRing = nullptr;
    }
    delete m_pPullPin;
    m_pPullPin = nullptr;
    m_pSplitter->SetInputMode(InputMode::None);
    return CBaseInputPin::BreakConnect();
}

HRESULT CASFInputPin::Active() {
    {
        CAutoLock lock(&m_csPin);
        if (!m_pRing) return E_UNEXPECTED;
        HRESULT hr = m_pRing->Commit();
        if (FAILED(hr)) return hr;
        m_bActive = true;
    }
    // Not under the pin lock: the thread's first Receive takes it.
    return m_pPullPin ? m_pPullPin->StartThread() : S_OK;
}

HRESULT CASFInputPin::Inactive() {
    // Not under the pin lock: a Receive may wait for an output buffer, and
    // the stop command is what frees it.
    m_bActive = false;
    if (m_pPullPin) m_pPullPin->StopThread();
    if (m_pRing) {
        m_pRing->Flush();
        m_pRing->Decommit();
    }
    m_bRunTimeError = false;
    m_bFlushing = FALSE;
    return S_OK;
}

STDMETHODIMP CASFInputPin::EndOfStream() {
    HRESULT hr = CheckStreaming();
    if (FAILED(hr)) return hr;
    CAutoLock lock(&m_csPin);
    if (!m_bActive) return VFW_E_WRONG_STATE;
    m_pSplitter->EndOfStream();
    return S_OK;
}

STDMETHODIMP CASFInputPin::BeginFlush() {
    CAutoLock lock(&m_csFlush);
    {
        CAutoLock filter(m_pLock);
        CBaseInputPin::BeginFlush();
    }
    m_bFlushingNow = true;
    m_pSplitter->BeginFlush();
    return S_OK;
}

STDMETHODIMP CASFInputPin::EndFlush() {
    CAutoLock lock(&m_csFlush);
    {
        CAutoLock filter(m_pLock);
        CBaseInputPin::EndFlush();
    }
    m_pSplitter->EndFlush();
    m_pSplitter->DrainInput();
    m_bFlushingNow = false;
    return S_OK;
}

STDMETHODIMP CASFInputPin::Receive(IMediaSample* pSample) {
    CAutoLock lock(&m_csPin);
    if (!m_bActive) return VFW_E_WRONG_STATE;
    {
        CAutoLock filter(m_pLock);
        HRESULT hr = CheckStreaming();
        if (hr != S_OK) return hr;
    }
    HRESULT hr = m_pSplitter->Receive(pSample);
    if (hr != S_OK) ReportError(hr);
    return hr;
}

STDMETHODIMP CASFInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL) {
    CheckPointer(pAllocator, E_POINTER);
    CAutoLock lock(&m_csPin);
    if (pAllocator != m_pAllocator) return E_FAIL;
    ULONG packet = 0;
    if (FAILED(m_pSplitter->GetInputPacketSize(&packet))) return S_OK;
    ALLOCATOR_PROPERTIES props{};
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
