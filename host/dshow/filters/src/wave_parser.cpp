/*
 * Pulls a WAVE file through the upstream IAsyncReader and pushes timed audio samples downstream
 * from a worker thread. Connecting the input parses the layout, which then feeds the output's
 * media type, buffer size and duration. Active starts the worker, Inactive ends it, and a new
 * start position ends and restarts it through Restart. m_controlLock serialises those three, while
 * m_restartLock guards the seek positions the worker reads as it begins.
 */
#include "wave_parser.h"

#include <algorithm>

namespace {

// Takes a nonzero align; ParseWaveLayout refuses a format with a block size of 0.
LONGLONG AlignDown(LONGLONG v, LONGLONG align) { return v - v % align; }

}  // namespace

// ---- seeking: media time over the data chunk

class CWaveOutputPin::Seeking final : public CSourceSeeking {
public:
    Seeking(CWaveOutputPin* pin, HRESULT* phr, CCritSec* lock)
        : CSourceSeeking(NAME("wave seeking"), static_cast<IPin*>(pin), phr, lock), m_pin(pin) {}
    // A new file starts with the whole of it selected, dropping positions set for an earlier one.
    void SetDuration(REFERENCE_TIME d) {
        m_rtDuration = m_rtStop = d;
        m_rtStart = 0;
    }
    REFERENCE_TIME Start() const { return m_rtStart; }
    REFERENCE_TIME StopTime() const { return m_rtStop; }

protected:
    HRESULT ChangeStart() override { return m_pin->Restart(); }
    // The stop is read when the stream starts again.
    HRESULT ChangeStop() override { return S_OK; }
    // Stream stamps its samples for normal speed, so another rate is refused.
    HRESULT ChangeRate() override { return m_dRateSeeking == 1.0 ? S_OK : E_INVALIDARG; }

private:
    CWaveOutputPin* m_pin;
};

// ---- input

CWaveInputPin::CWaveInputPin(CWaveParser* pParser, CCritSec* pLock, HRESULT* phr)
    : CBasePin(NAME("wave input"), pParser, pLock, phr, u"input pin", PINDIR_INPUT),
      m_pParser(pParser) {}

HRESULT CWaveInputPin::CheckMediaType(const CMediaType* pmt) {
    return pmt->majortype == MEDIATYPE_Stream && pmt->subtype == MEDIASUBTYPE_WAVE ? S_OK : S_FALSE;
}

HRESULT CWaveInputPin::CompleteConnect(IPin* pReceivePin) {
    IAsyncReader* reader = nullptr;
    if (FAILED(pReceivePin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader))) ||
        !reader)
        return VFW_E_NO_TRANSPORT;
    LONGLONG total = 0, available = 0;
    HRESULT hr = reader->Length(&total, &available);
    WaveLayout layout;
    if (SUCCEEDED(hr)) {
        auto read = [reader](LONGLONG pos, LONG cb, BYTE* out) {
            // A short read answers S_FALSE, which counts as a failure here because the parser
            // needs all the bytes it asked for.
            return reader->SyncRead(pos, cb, out) == S_OK;
        };
        hr = ParseWaveLayout(read, total, &layout);
    }
    if (FAILED(hr)) {
        reader->Release();
        return hr;
    }
    // The reference from QueryInterface passes to the filter, and BreakConnect or the filter's
    // destructor releases it.
    m_pParser->m_pReader = reader;
    m_pParser->m_layout = std::move(layout);
    m_pParser->m_bParsed = true;
    // In 100 ns units: 1764000 bytes at 176400 per second give 100000000, or 10 s. The layout must
    // already be stored, and its byte rate is nonzero after a successful parse.
    m_pParser->m_pOutput->SetDuration(m_pParser->m_layout.dataSize * UNITS /
                                      m_pParser->m_layout.bytesPerSecond);
    return S_OK;
}

HRESULT CWaveInputPin::BreakConnect() {
    // The worker uses this pointer without a reference of its own, so it must have ended before
    // the release.
    if (m_pParser->m_pReader) {
        m_pParser->m_pReader->Release();
        m_pParser->m_pReader = nullptr;
    }
    m_pParser->m_bParsed = false;
    return S_OK;
}

// ---- output

CWaveOutputPin::CWaveOutputPin(CWaveParser* pParser, CCritSec* pLock, HRESULT* phr)
    : CBaseOutputPin(NAME("wave output"), pParser, pLock, phr, u"output"), m_pParser(pParser) {
    // The seeking object locks m_restartLock when it changes positions, and Stream locks it to
    // read start and stop as a matching pair.
    m_pSeeking = std::make_unique<Seeking>(this, phr, &m_restartLock);
}

// Destroying a std::thread that is still joinable would end the process.
CWaveOutputPin::~CWaveOutputPin() { StopWorker(); }

STDMETHODIMP CWaveOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMediaSeeking) return m_pSeeking->NonDelegatingQueryInterface(riid, ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CWaveOutputPin::CheckMediaType(const CMediaType* pmt) {
    CMediaType mine;
    // Without a parsed file GetMediaType returns VFW_S_NO_MORE_ITEMS, a success code, hence the
    // comparison with S_OK.
    if (GetMediaType(0, &mine) != S_OK) return E_UNEXPECTED;
    return pmt->majortype == mine.majortype && pmt->subtype == mine.subtype &&
                   pmt->formattype == mine.formattype && pmt->cbFormat == mine.cbFormat &&
                   (mine.cbFormat == 0 ||
                    std::equal(mine.pbFormat, mine.pbFormat + mine.cbFormat, pmt->pbFormat))
               ? S_OK
               : S_FALSE;
}

HRESULT CWaveOutputPin::GetMediaType(int iPosition, CMediaType* pmt) {
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0 || !m_pParser->m_bParsed) return VFW_S_NO_MORE_ITEMS;
    const WaveLayout& l = m_pParser->m_layout;
    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Audio);
    pmt->SetSubtype(&l.subtype);
    pmt->SetFormatType(&FORMAT_WaveFormatEx);
    pmt->SetSampleSize(l.blockAlign);
    pmt->SetTemporalCompression(FALSE);
    return pmt->SetFormat(l.format.data(), static_cast<ULONG>(l.format.size())) ? S_OK
                                                                                : E_OUTOFMEMORY;
}

void CWaveOutputPin::SetDuration(REFERENCE_TIME duration) { m_pSeeking->SetDuration(duration); }

// About a tenth of a second in whole blocks plus one: 176400 bytes per second with 4-byte blocks
// gives 17644. The cap of 1 MiB need not be a multiple of the block; Stream rounds the room down.
LONG CWaveOutputPin::BufferBytes() const {
    const WaveLayout& l = m_pParser->m_layout;
    const LONGLONG tenth = std::max<LONGLONG>(l.bytesPerSecond / 10, l.blockAlign);
    return static_cast<LONG>(
        std::min<LONGLONG>(AlignDown(tenth, l.blockAlign) + l.blockAlign, 1 << 20));
}

HRESULT CWaveOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
    pRequest->cBuffers = std::max<LONG>(pRequest->cBuffers, 4);
    pRequest->cbBuffer = std::max<LONG>(pRequest->cbBuffer, BufferBytes());
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
    if (FAILED(hr)) return hr;
    // A buffer smaller than one block would leave Stream no room, and its position would not
    // advance.
    return actual.cbBuffer < m_pParser->m_layout.blockAlign ? E_FAIL : S_OK;
}

HRESULT CWaveOutputPin::Active() {
    std::lock_guard<std::mutex> control(m_controlLock);
    // The base class commits the allocator, which the worker needs for its first buffer.
    HRESULT hr = CBaseOutputPin::Active();
    if (SUCCEEDED(hr)) StartWorker();
    return hr;
}

HRESULT CWaveOutputPin::Inactive() {
    std::lock_guard<std::mutex> control(m_controlLock);
    // The flag comes first so that a worker woken by the flush or the decommit sees it and leaves.
    // Joining before both could wait forever on a blocked read or buffer request.
    m_bStop = true;
    if (m_pParser->m_pReader) m_pParser->m_pReader->BeginFlush();
    HRESULT hr = CBaseOutputPin::Inactive();  // a worker waiting for a buffer returns
    StopWorker();
    if (m_pParser->m_pReader) m_pParser->m_pReader->EndFlush();
    return hr;
}

void CWaveOutputPin::StartWorker() {
    // Cleared before the thread exists, or Stream could leave at once.
    m_bStop = false;
    m_worker = std::thread([this] { Stream(); });
}

void CWaveOutputPin::StopWorker() {
    m_bStop = true;
    if (m_worker.joinable()) m_worker.join();
}

// Must not be called with m_restartLock held, since the worker being joined may be waiting for it.
HRESULT CWaveOutputPin::Restart() {
    std::lock_guard<std::mutex> control(m_controlLock);
    // A worker that has run to the end of the file is still joinable, so a seek after the end
    // streams again.
    if (!m_worker.joinable()) return S_OK;  // the next run starts from the new position
    // Flushing downstream first frees a worker blocked in Deliver. The flush ends only after the
    // join, so no sample from the old position can follow it.
    DeliverBeginFlush();
    m_bStop = true;
    IAsyncReader* reader = m_pParser->m_pReader;
    if (reader) reader->BeginFlush();
    StopWorker();
    if (reader) reader->EndFlush();
    DeliverEndFlush();
    StartWorker();
    return S_OK;
}

void CWaveOutputPin::Stream() {
    const WaveLayout& l = m_pParser->m_layout;
    IAsyncReader* reader = m_pParser->m_pReader;
    if (!reader || l.bytesPerSecond == 0) return;
    REFERENCE_TIME segStart = 0, segStop = 0;
    {
        CAutoLock lock(&m_restartLock);
        segStart = m_pSeeking->Start();
        segStop = m_pSeeking->StopTime();
    }
    const LONGLONG bps = l.bytesPerSecond;
    LONGLONG pos =
        AlignDown(std::clamp<LONGLONG>(segStart * bps / UNITS, 0, l.dataSize), l.blockAlign);
    LONGLONG end = std::clamp<LONGLONG>(segStop * bps / UNITS, 0, l.dataSize);
    end = std::min<LONGLONG>(l.dataSize, AlignDown(end + l.blockAlign - 1, l.blockAlign));
    DeliverNewSegment(segStart, segStop, 1.0);
    bool first = true;
    while (!m_bStop && pos < end) {
        IMediaSample* sample = nullptr;
        if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) return;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const LONG room = static_cast<LONG>(AlignDown(sample->GetSize(), l.blockAlign));
        const LONG n = static_cast<LONG>(std::min<LONGLONG>(room, end - pos));
        HRESULT hr = reader->SyncRead(l.dataOffset + pos, n, data);
        if (hr != S_OK) {
            sample->Release();
            // A read broken off by a stop or seek is not reported as an error.
            if (!m_bStop && FAILED(hr)) m_pParser->NotifyEvent(EC_ERRORABORT, hr, 0);
            break;  // S_FALSE: the file ended early; what came is all
        }
        // Times count from the segment's start and come from the byte position, so rounding does
        // not add up. With the start of 1000 above, the first sample begins at 907 - 1000 = -93.
        REFERENCE_TIME tStart = pos * UNITS / bps - segStart;
        REFERENCE_TIME tStop = (pos + n) * UNITS / bps - segStart;
        sample->SetTime(&tStart, &tStop);
        // Media times are block numbers within the data chunk.
        LONGLONG mStart = pos / l.blockAlign, mStop = (pos + n) / l.blockAlign;
        sample->SetMediaTime(&mStart, &mStop);
        sample->SetActualDataLength(n);
        sample->SetSyncPoint(TRUE);
        sample->SetDiscontinuity(first);
        first = false;
        hr = Deliver(sample);
        sample->Release();
        // Downstream refused the sample or wants no more, so the thread ends without an end of
        // stream.
        if (hr != S_OK) return;
        pos += n;
    }
    // Reached at the segment's end and after a failed or short read; a stopped worker stays
    // silent.
    if (!m_bStop) DeliverEndOfStream();
}

// ---- filter

CWaveParser::CWaveParser(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(NAME("Wave Parser"), pUnk, &m_lock, CLSID_WAVEParser, phr) {
    m_pInput = std::make_unique<CWaveInputPin>(this, &m_lock, phr);
    m_pOutput = std::make_unique<CWaveOutputPin>(this, &m_lock, phr);
}

CWaveParser::~CWaveParser() {
    // The output pin goes first: its destructor joins the worker, which still uses the reader and
    // the layout.
    m_pOutput.reset();
    m_pInput.reset();
    if (m_pReader) m_pReader->Release();
}

CUnknown* CWaveParser::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    return new (std::nothrow) CWaveParser(pUnk, phr);
}

// The filter owns both pins, and the returned pointer carries no added reference.
CBasePin* CWaveParser::GetPin(int n) {
    if (n == 0) return m_pInput.get();
    if (n == 1) return m_pOutput.get();
    return nullptr;
}
