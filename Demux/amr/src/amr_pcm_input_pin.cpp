/*
 * Pulls a byte range of the source in pieces and feeds them to the filter on the pull thread.
 * CheckInput tells whether bytes remain, Receive reads the next piece, swaps LPCM in place and
 * passes it on through the base class, and the position moves once the piece was accepted.
 * SetRange steers the thread from outside and is meant for when it is paused or stopped. The input
 * pin creates the pull pin for each connection attempt and leaves the format decisions to the
 * filter.
 */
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

CAmrPcmPullPin::CAmrPcmPullPin(CAmrPcmSplitterInputPin* pPin) : CRingPullPin(pPin), m_pPin(pPin) {}

// The members are atomic one by one but not as a group, so a running thread could pair the new
// start with the old stop.
void CAmrPcmPullPin::SetRange(LONGLONG start, LONGLONG stop) {
    m_llStart = start;
    m_llCurrent = start;
    m_llStop = stop;
    m_bReadEnded = false;
}

HRESULT CAmrPcmPullPin::DecideAllocator(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES*) {
    // The byte window needs our own ring.
    ALLOCATOR_PROPERTIES wanted = {kRequestBuffers, kPiece, 1, 0};
    HRESULT hr = DecideRingAllocator(pAlloc, &wanted);
    if (FAILED(hr)) return hr;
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
        // Checked first on each turn, so a seek or stop command is noticed even while the pin
        // flushes or the reader stays stopped.
        if (CommandPending()) return S_FALSE;
        if (m_pPin->Flushing()) {
            Sleep(kRetryMs);
            continue;
        }
        // For a short last piece the whole buffer is cleared, so nothing of an earlier piece
        // remains behind the data.
        if (length < size) std::memset(buffer, 0, static_cast<size_t>(size));
        hr = Holder()->Read(position, length, buffer, pWhere, pGot);
        if (hr != demux::CReaderHolder::kReadStopped) return hr;
        Sleep(kRetryMs);
    }
}

HRESULT CAmrPcmPullPin::Receive(IMediaSample* pSample) {
    const LONGLONG position = m_llCurrent;
    const LONG size = std::min<LONG>(pSample->GetSize(), kPiece);
    // The last piece is cut to the range: 20000 bytes are read as 9600, 9600 and 800. The position
    // must be below the stop, which CheckInput tests.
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
        // Done before the base class passes the sample on. A full piece of 9600 bytes is a
        // multiple of 2, 3 and 4, so no 16, 24 or 32-bit value is split between two pieces.
        SwapToLittleEndian(data, got, format.bits);
    }
    hr = CRingPullPin::Receive(pSample);
    // A seek or a stop that freed a waiting writer is no stream error.
    if (FAILED(hr) && (CommandPending() || m_pPin->Flushing())) return S_FALSE;
    if (hr != S_OK) return hr;
    // Reached only when the piece was accepted; after an interruption the position stays put until
    // SetRange moves it or the same piece is read again.
    m_llCurrent = where + got;
    return S_OK;
}

HRESULT CAmrPcmPullPin::CheckInput() {
    return m_bReadEnded || m_llCurrent >= m_llStop ? S_FALSE : S_OK;
}

// --- Input pin ---

CAmrPcmSplitterInputPin::CAmrPcmSplitterInputPin(CAmrPcmSplitterFilter* pFilter, CCritSec* pLock,
                                                 HRESULT* phr)
    : CRingInputPin(NAME("CAmrPcmSplitterInputPin"), pFilter, pFilter, pLock, phr, false),
      m_pSplitter(pFilter) {}

HRESULT CAmrPcmSplitterInputPin::CheckConnect(IPin* pUpstream) {
    CheckPointer(pUpstream, E_POINTER);
    CAutoLock lock(&m_csPin);
    auto* pull = new (std::nothrow) CAmrPcmPullPin(this);
    if (!pull) return E_OUTOFMEMORY;
    HRESULT hr = CBaseInputPin::CheckConnect(pUpstream);
    if (FAILED(hr)) {
        // The pull pin is deleted here because ConnectRing has not been given it yet.
        delete pull;
        return hr;
    }
    return ConnectRing(pUpstream, pull);
}

HRESULT CAmrPcmSplitterInputPin::CompleteConnect(IPin* pUpstream) {
    CAutoLock lock(&m_csPin);
    return m_pSplitter->CompleteInputConnection(pUpstream);
}

HRESULT CAmrPcmSplitterInputPin::SizeRing() {
    if (!m_pAllocator || !Ring()) return E_FAIL;
    ALLOCATOR_PROPERTIES props{};
    HRESULT hr = m_pAllocator->GetProperties(&props);
    if (FAILED(hr)) return hr;
    // 420 buffers of 9600 bytes make 4,032,000 bytes, each buffer being five times the alignment.
    // The prefix already agreed on the allocator is kept.
    ALLOCATOR_PROPERTIES want{kRingBuffers, kRingBufferSize, kRingAlignment, props.cbPrefix};
    ALLOCATOR_PROPERTIES actual{};
    return Ring()->SetProperties(&want, &actual);
}

}  // namespace speechdemux
