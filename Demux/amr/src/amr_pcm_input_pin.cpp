#include "amr_pcm_input_pin.h"

#include <algorithm>
#include <cstring>

#include "amr_pcm_filter.h"

namespace speechdemux {

namespace {
// How long the pull thread waits before trying a piece again while the pin
// flushes or the reader is stopped.
constexpr DWORD kRetryMs = 1;
}  // namespace

// --- Pull pin ---

CAmrPcmPullPin::~CAmrPcmPullPin() { Disconnect(); }

void CAmrPcmPullPin::SetRange(LONGLONG start, LONGLONG stop) {
    m_llStart = start;
    m_llCurrent = start;
    m_llStop = stop;
    m_bReadEnded = false;
}

HRESULT CAmrPcmPullPin::DecideAllocator(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES*) {
    ALLOCATOR_PROPERTIES wanted = {kRequestBuffers, kPiece, 1, 0};
    HRESULT hr = CPullPin::DecideAllocator(pAlloc, &wanted);
    if (FAILED(hr)) return hr;
    IAsyncReader* reader = Holder() ? Holder()->Reader() : nullptr;
    if (!reader) return E_FAIL;
    IMemAllocator* actual = nullptr;
    hr = reader->RequestAllocator(pAlloc, &wanted, &actual);
    if (FAILED(hr)) return hr;
    // The byte window needs our own ring: another allocator is refused.
    const bool own = actual == pAlloc;
    if (actual) actual->Release();
    if (!own) return E_FAIL;
    const CAmrPcmSplitterFilter* filter = m_pPin->Splitter();
    if (!filter->ModeGiven()) return S_FALSE;  // recognition sets the range
    SetRange(0, filter->Format().total);
    return S_OK;
}

HRESULT CAmrPcmPullPin::ReadPiece(IMediaSample* pSample, LONGLONG position, LONG length,
                                  LONGLONG* pWhere, LONG* pGot) {
    BYTE* buffer = nullptr;
    HRESULT hr = pSample->GetPointer(&buffer);
    if (FAILED(hr)) return hr;
    const LONG size = pSample->GetSize();
    for (;;) {
        if (CommandPending()) return S_FALSE;
        if (m_pPin->Flushing()) {
            Sleep(kRetryMs);
            continue;
        }
        if (length < size) std::memset(buffer, 0, static_cast<size_t>(size));
        hr = Holder()->Read(position, length, buffer, pWhere, pGot);
        if (hr != demux::CReaderHolder::kReadStopped) return hr;
        Sleep(kRetryMs);
    }
}

HRESULT CAmrPcmPullPin::Receive(IMediaSample* pSample) {
    const LONGLONG position = m_llCurrent;
    const LONG size = std::min<LONG>(pSample->GetSize(), kPiece);
    const LONG length = static_cast<LONG>(std::min<LONGLONG>(size, m_llStop - position));
    LONGLONG where = position;
    LONG got = 0;
    HRESULT hr = ReadPiece(pSample, position, length, &where, &got);
    if (hr == S_FALSE) return S_FALSE;
    if (FAILED(hr) || got < length) {
        // A failed or short read ends the stream (CheckInput says so next).
        m_bReadEnded = true;
        return S_OK;
    }
    pSample->SetActualDataLength(got);
    const SpeechFormat& format = m_pPin->Splitter()->Format();
    if (format.mode == kAmrPcmModeLpcm) {
        BYTE* data = nullptr;
        pSample->GetPointer(&data);
        SwapToLittleEndian(data, got, format.bits);
    }
    hr = m_pPin->Receive(pSample);
    // A seek or a stop that freed a waiting writer is no stream error.
    if (FAILED(hr) && (CommandPending() || m_pPin->Flushing())) return S_FALSE;
    if (hr != S_OK) return hr;
    m_llCurrent = where + got;
    return S_OK;
}

HRESULT CAmrPcmPullPin::CheckInput() {
    return m_bReadEnded || m_llCurrent >= m_llStop ? S_FALSE : S_OK;
}

HRESULT CAmrPcmPullPin::EndOfStream() { return m_pPin->EndOfStream(); }

void CAmrPcmPullPin::OnError(HRESULT hr) {
    if (hr != VFW_E_WRONG_STATE) m_pPin->ReportError(hr);
}

HRESULT CAmrPcmPullPin::BeginFlush() { return m_pPin->BeginFlush(); }

HRESULT CAmrPcmPullPin::EndFlush() { return m_pPin->EndFlush(); }

void CAmrPcmPullPin::OnCommandPending() {
    // Wherever the thread waits for a buffer, it must come back for the
    // command: the output pin's allocator and the input ring.
    m_pPin->Splitter()->ReleaseOutputWaiters();
    if (m_pPin->Ring()) m_pPin->Ring()->AbortWaiters();
}

// --- Input pin ---

CAmrPcmSplitterInputPin::CAmrPcmSplitterInputPin(CAmrPcmSplitterFilter* pFilter, CCritSec* pLock,
                                                 HRESULT* phr)
    : CBaseInputPin(NAME("CAmrPcmSplitterInputPin"), pFilter, pLock, phr, u"Input"),
      m_pSplitter(pFilter) {}

CAmrPcmSplitterInputPin::~CAmrPcmSplitterInputPin() {
    delete m_pPullPin;
    if (m_pRing) m_pRing->Release();
}

void CAmrPcmSplitterInputPin::ReportError(HRESULT hr) {
    if (FAILED(hr)) m_pSplitter->NotifyEvent(EC_ERRORABORT, hr, 0);
    EndOfStream();
}

HRESULT CAmrPcmSplitterInputPin::CheckConnect(IPin* pUpstream) {
    CheckPointer(pUpstream, E_POINTER);
    CAutoLock lock(&m_csPin);
    delete m_pPullPin;
    m_pPullPin = new (std::nothrow) CAmrPcmPullPin(this);
    if (!m_pPullPin) return E_OUTOFMEMORY;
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
    const HRESULT connected = m_pPullPin->Connect(pUpstream, m_pRing);
    if (FAILED(connected)) {
        delete m_pPullPin;
        m_pPullPin = nullptr;
        return connected;
    }
    if (m_pAllocator) m_pAllocator->Release();
    m_pAllocator = m_pRing;
    m_pAllocator->AddRef();
    return connected;
}

HRESULT CAmrPcmSplitterInputPin::CompleteConnect(IPin* pUpstream) {
    CAutoLock lock(&m_csPin);
    return m_pSplitter->CompleteInputConnection(pUpstream);
}

HRESULT CAmrPcmSplitterInputPin::SizeRing() {
    if (!m_pAllocator || !m_pRing) return E_FAIL;
    ALLOCATOR_PROPERTIES props{};
    HRESULT hr = m_pAllocator->GetProperties(&props);
    if (FAILED(hr)) return hr;
    ALLOCATOR_PROPERTIES want{kRingBuffers, kRingBufferSize, kRingAlignment, props.cbPrefix};
    ALLOCATOR_PROPERTIES actual{};
    return m_pRing->SetProperties(&want, &actual);
}

HRESULT CAmrPcmSplitterInputPin::BreakConnect() {
    CAutoLock lock(&m_csPin);
    FILTER_STATE state = State_Stopped;
    HRESULT hr = m_pSplitter->GetState(0, &state);
    if (FAILED(hr)) return hr;
    if (state != State_Stopped) return E_FAIL;
    if (m_pPullPin) m_pPullPin->Disconnect();
    m_pSplitter->ResetAfterDisconnect();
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
    return CBaseInputPin::BreakConnect();
}

HRESULT CAmrPcmSplitterInputPin::Active() {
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

HRESULT CAmrPcmSplitterInputPin::Inactive() {
    // Not under the pin lock: a Receive may wait for an output buffer, and
    // the stop command is what frees it.
    m_bActive = false;
    if (m_pPullPin) m_pPullPin->StopThread();
    if (m_pRing) {
        m_pRing->Flush();
        m_pRing->Decommit();
    }
    return CBaseInputPin::Inactive();
}

STDMETHODIMP CAmrPcmSplitterInputPin::EndOfStream() {
    HRESULT hr = CheckStreaming();
    if (FAILED(hr)) return hr;
    if (!m_bActive) return VFW_E_WRONG_STATE;
    return m_pSplitter->EndOfStream();
}

STDMETHODIMP CAmrPcmSplitterInputPin::BeginFlush() {
    CAutoLock lock(&m_csFlush);
    {
        CAutoLock filter(m_pLock);
        CBaseInputPin::BeginFlush();
    }
    m_pSplitter->BeginFlush();
    m_bFlushingNow = true;
    return S_OK;
}

STDMETHODIMP CAmrPcmSplitterInputPin::EndFlush() {
    CAutoLock lock(&m_csFlush);
    {
        CAutoLock filter(m_pLock);
        CBaseInputPin::EndFlush();
    }
    m_pSplitter->EndFlush();
    if (m_pRing) m_pRing->Flush();
    m_bFlushingNow = false;
    return S_OK;
}

STDMETHODIMP CAmrPcmSplitterInputPin::Receive(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    CAutoLock lock(&m_csPin);
    if (!m_bActive) return VFW_E_WRONG_STATE;
    {
        CAutoLock filter(m_pLock);
        HRESULT hr = CheckStreaming();
        if (hr != S_OK) return hr;
    }
    return m_pSplitter->Receive(pSample);
}

}  // namespace speechdemux
