/*
 * Runs a container parser between a pulled input and one output pin per chosen stream. Connecting
 * the input creates and opens the parser, selects the first video and first audio stream and
 * builds their pins. While streaming, Receive lets the parser write a packet straight into the
 * input sample, rebases its times to the last seek and passes it to the pin with the same track
 * id. Repositioning the parser needs a quiet pull thread, so seeks pause it and Stop ends it
 * first. A read that can go no further sets m_bInputFailed, which keeps CheckInput at S_FALSE
 * until a seek, a stop or a fresh start clears it.
 */
#include "demux/base_splitter.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "baseclasses/trace.h"

namespace demux {

namespace {

// REFERENCE_TIME counts 100 ns steps, so this is one second.
constexpr REFERENCE_TIME kUnits = 10000000;
constexpr REFERENCE_TIME kStopSlack = 5000000;  // half a second past the stop

// Keeps the low 32 bits of the address: a label for trace lines, not a unique key in a 64-bit
// process.
DWORD Id(const void* p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

// a * b / c rounded to nearest, halves away from zero; c > 0.
LONGLONG RescaleNearest(LONGLONG a, LONGLONG b, LONGLONG c) {
    // The product is formed in 128 bits, since a time multiplied by a time base can pass 64 bits
    // before the division brings it back.
    __int128 n = static_cast<__int128>(a) * b;
    __int128 q = n / c, r = n % c;
    if (r < 0) r = -r;
    // The sign comes from n because q may already be 0: -1 / 2 gives q = 0 and r = 1, and the
    // result is -1. In the same way 7 / 2 becomes 4 and -7 / 2 becomes -4.
    if (2 * r >= c) q += n < 0 ? -1 : 1;
    // Out-of-range results are clamped, not wrapped.
    if (q > INT64_MAX) return INT64_MAX;
    if (q < INT64_MIN) return INT64_MIN;
    return static_cast<LONGLONG>(q);
}

}  // namespace

CBaseSplitter::CBaseSplitter(CObjectName name, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr)
    : CBaseFilter(name, pUnk, &m_csFilter, clsid, phr) {}

CBaseSplitter::~CBaseSplitter() {
    // The input pin goes first and its pointer is cleared; BreakInputConnection then does the same
    // cleanup of output pins and parser as a disconnect.
    delete m_pInputPin;
    m_pInputPin = nullptr;
    BreakInputConnection();
}

int CBaseSplitter::GetPinCount() {
    CAutoLock lock(&m_csPinList);
    return static_cast<int>(m_outputPins.size()) + (m_pInputPin ? 1 : 0);
}

// Index 0 is the input pin and n is output n - 1, so with two outputs 0 to 2 are valid. No
// reference is added for the caller.
CBasePin* CBaseSplitter::GetPin(int n) {
    CAutoLock lock(&m_csPinList);
    if (n == 0) return m_pInputPin;
    if (n < 0 || static_cast<size_t>(n) > m_outputPins.size()) return nullptr;
    return m_outputPins[static_cast<size_t>(n - 1)];
}

// Hands out a copy so that callers can deliver downstream or remove pins without holding the list
// lock or upsetting their loop. The copy takes no references: a pin has to stay in the list while
// a caller uses it.
std::vector<CSplitterOutputPin*> CBaseSplitter::OutputPins() {
    CAutoLock lock(&m_csPinList);
    return m_outputPins;
}

InputMode CBaseSplitter::GetInputMode() {
    CAutoLock lock(&m_csMode);
    return m_nInputMode;
}

void CBaseSplitter::SetInputMode(InputMode mode) {
    CAutoLock lock(&m_csMode);
    m_nInputMode = mode;
}

// Turns a track id, which pins and the parser's Seek use, into the table index that the parser's
// other stream calls take. Gives -1 without a parser or a match.
int CBaseSplitter::FindStream(int trackId) {
    if (!m_pParser) return -1;
    SplitterStreamInfo info;
    for (int i = 0; i < m_pParser->StreamCount(); ++i)
        if (m_pParser->GetStream(i, &info) && info.trackId == trackId) return i;
    return -1;
}

HRESULT CBaseSplitter::BeginFlush() {
    for (CSplitterOutputPin* pin : OutputPins())
        if (pin->IsConnected()) pin->DeliverBeginFlush();
    TracePrint(5, "0x%x BeginFlush() Over", Id(this));
    return S_OK;
}

HRESULT CBaseSplitter::EndFlush() {
    // A pull thread waiting for an output buffer is woken before the pins leave the flush.
    ReleaseAllocatorWaiters();
    TracePrint(5, "0x%x EndFlush Begin", Id(this));
    for (CSplitterOutputPin* pin : OutputPins())
        if (pin->IsConnected()) pin->DeliverEndFlush();
    TracePrint(5, "0x%x EndFlush Over", Id(this));
    return S_OK;
}

HRESULT CBaseSplitter::EndOfStream() {
    TracePrint(4, "0x%x EndOfStream()", Id(this));
    DrainInput();
    for (CSplitterOutputPin* pin : OutputPins())
        if (pin->IsConnected()) pin->DeliverEndOfStream();
    return S_OK;
}

void CBaseSplitter::DrainInput() {
    CAutoLock lock(&m_csDrain);
    // Only the skip flags are cleared: streams that Receive marked as finished count again in
    // CheckInput.
    if (m_pParser) m_pParser->ClearSkipFlags();
}

void CBaseSplitter::ReleaseAllocatorWaiters() {
    for (CSplitterOutputPin* pin : OutputPins())
        if (CSequentialAllocator* alloc = pin->OwnAllocator()) alloc->ReleaseWaiters();
}

// S_OK as long as one selected stream is not yet skipped. With video and audio selected, reading
// goes on until both have passed their end or stop position.
HRESULT CBaseSplitter::CheckInput() {
    ISplitterParser* parser = m_pParser;
    if (!parser || m_bInputFailed) return S_FALSE;
    if (parser->AtEnd()) return S_FALSE;
    for (int i = 0; i < parser->StreamCount(); ++i)
        if (parser->IsSelected(i) && !parser->IsSkipped(i)) return S_OK;
    return S_FALSE;
}

HRESULT CBaseSplitter::Receive(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    {
        CAutoLock lock(&m_csParser);
        if (!m_pParser) {
            DrainInput();
            return S_OK;
        }
    }
    // A packet is about to be read, so the parser leaves the last seek position; a repeated
    // request for that start must now be carried out by Seek.
    m_rtLastSyncSeek = -1;
    SplitterPacket packet;
    // The sample arrives as an empty buffer: the parser fills its memory directly and never gets
    // more room than the sample's full size.
    pSample->GetPointer(&packet.data);
    packet.capacity = pSample->GetSize();
    packet.discontinuity = pSample->IsDiscontinuity() == S_OK;
    int index = -1;
    const LONGLONG mark = m_pParser->ProgressMark();
    HRESULT hr = m_pParser->ReadPacket(&packet, &index);
    if (FAILED(hr) || index < 0) {
        // A read that cannot move on, or a failing source, would make the
        // pull loop spin: end the stream instead. Damaged packets that the
        // engine stepped past are skipped silently.
        const bool stuck = m_pParser->ProgressMark() == mark;
        if (FAILED(hr) && (stuck || m_pParser->SourceFailed())) {
            TracePrint(2, "0x%x input read failed: hr = 0x%x", Id(this), static_cast<unsigned>(hr));
            // Latched so that CheckInput ends the reading on its next call instead of trying the
            // same read again.
            m_bInputFailed = true;
            NotifyEvent(EC_ERRORABORT, hr, 0);
        } else if (SUCCEEDED(hr) && stuck) {
            m_bInputFailed = true;  // nothing more to read: a plain end
        }
        return S_FALSE;
    }
    pSample->SetActualDataLength(packet.length);
    REFERENCE_TIME start = packet.start;
    const REFERENCE_TIME base = m_rtSeekBase;
    if (packet.timeSet) {
        // Times go out relative to the seek target: with a base of 100000000 (10 s), a packet at
        // 120000000 goes out at 20000000. A key frame found before the target gets a negative
        // start and is marked preroll.
        REFERENCE_TIME s = packet.start - base, e = packet.stop - base;
        pSample->SetTime(&s, &e);
        pSample->SetPreroll(s < 0 || packet.preroll);
    } else {
        // Null pointers remove any times left from the buffer's earlier use.
        pSample->SetTime(nullptr, nullptr);
        pSample->SetPreroll(packet.preroll);
    }
    pSample->SetSyncPoint(packet.syncPoint);
    SplitterStreamInfo info;
    m_pParser->GetStream(index, &info);
    for (CSplitterOutputPin* pin : OutputPins()) {
        // A pin whose track id is still -1, as before CreateOutputPins assigns it, matches no
        // ordinary track and gets nothing.
        if (pin->TrackId() != info.trackId) continue;
        REFERENCE_TIME stop = pin->StopPosition();
        // A stop of -1 means none; INT64_MAX then switches off the stop test below.
        if (stop == -1) stop = INT64_MAX;
        hr = pin->DeliverSample(pSample);
        if (FAILED(hr)) return hr;
        // Both values are in edit units; an unknown duration (-1) or 0 never ends the stream here.
        const bool atEnd = info.duration > 0 && info.duration == m_pParser->CurrentEditUnit();
        // Compares the packet's original start, not the rebased one. A stop at 600000000 (60 s)
        // ends the stream with the first packet at 605000000 or later. The middle test keeps stop
        // + kStopSlack from overflowing.
        const bool pastStop =
            stop != INT64_MAX && stop <= INT64_MAX - kStopSlack && start >= stop + kStopSlack;
        // Set after delivery, so the packet that crosses the limit still goes out; once all
        // selected streams are skipped, CheckInput stops the reading.
        if (atEnd || pastStop) m_pParser->SetSkipped(index, true);
    }
    return S_OK;
}

void CBaseSplitter::BreakInputConnection() {
    m_dRate = 1.0;
    m_position.Set(0);
    std::vector<CSplitterOutputPin*> pins = OutputPins();
    // Runs over the copy because RemoveOutputPin erases from the list itself.
    for (CSplitterOutputPin* pin : pins) RemoveOutputPin(pin);
    CAutoLock lock(&m_csParser);
    if (m_pParser) {
        m_pParser->Close();
        delete m_pParser;
        m_pParser = nullptr;
    }
    m_bParserCreated = FALSE;
}

HRESULT CBaseSplitter::CompleteInputConnection(IPin* pPeer) {
    CheckPointer(pPeer, E_POINTER);
    // Starts as PINDIR_INPUT so that a failed query counts as a peer that is not an output, and
    // nothing is built.
    PIN_DIRECTION dir = PINDIR_INPUT;
    pPeer->QueryDirection(&dir);
    if (dir != PINDIR_OUTPUT) return S_OK;
    if (GetInputMode() != InputMode::Pull) return E_FAIL;
    HRESULT hr = Init();
    if (FAILED(hr)) return hr;
    // Pins of an earlier connection have to go first: their fixed names would make CreateOutputPin
    // answer VFW_E_DUPLICATE_NAME.
    for (CSplitterOutputPin* pin : OutputPins()) RemoveOutputPin(pin);
    hr = CreateOutputPins();
    if (FAILED(hr)) return hr;
    // A source with no usable video or audio stream refuses the connection.
    return OutputPins().empty() ? E_FAIL : S_OK;
}

// An existing parser is kept and not opened again. Outside pull mode the parser is created but not
// opened; in pull mode it reads through the pull pin's holder, so a missing pull pin gives E_FAIL.
HRESULT CBaseSplitter::Init() {
    CAutoLock lock(&m_csParser);
    if (m_pParser) return S_OK;
    m_pParser = CreateParser();
    if (!m_pParser) return E_OUTOFMEMORY;
    m_bParserCreated = TRUE;
    if (GetInputMode() != InputMode::Pull) return S_OK;
    TracePrint(5, "0x%x init begin", Id(this));
    CSplitterInputPin::CImplPullPin* pull = m_pInputPin ? m_pInputPin->PullPin() : nullptr;
    HRESULT hr =
        pull ? m_pParser->Open(pull->Holder(), m_bFastOpen != 0, m_bPreciseSeek != 0) : E_FAIL;
    TracePrint(5, "0x%x init end: hr = 0x%x", Id(this), static_cast<unsigned>(hr));
    return hr;
}

// Picks the first stream of each kind in table order: audio, video, audio selects the first two.
// Selections that the parser already made are left in place.
void CBaseSplitter::SelectDefaultTracks() {
    bool video = false, audio = false;
    SplitterStreamInfo info;
    for (int i = 0; i < m_pParser->StreamCount() && !(video && audio); ++i) {
        if (!m_pParser->GetStream(i, &info)) continue;
        if (info.kind == StreamKind::Video && !video) {
            video = true;
            m_pParser->SetSelected(i, true);
            m_nVideoTrackID = info.trackId;
        } else if (info.kind == StreamKind::Audio && !audio) {
            audio = true;
            m_pParser->SetSelected(i, true);
            m_nAudioTrackID = info.trackId;
        }
    }
}

// Needs a parser. Because the two pin names are fixed, a second selected stream of the same kind
// fails the whole call as a duplicate name.
HRESULT CBaseSplitter::CreateOutputPins() {
    m_nVideoTrackID = m_nAudioTrackID = -1;
    SelectDefaultTracks();
    SplitterStreamInfo info;
    for (int i = 0; i < m_pParser->StreamCount(); ++i) {
        if (!m_pParser->IsSelected(i) || !m_pParser->GetStream(i, &info)) continue;
        const bool video = info.kind == StreamKind::Video;
        if (!video && info.kind != StreamKind::Audio) continue;
        CMediaType mt;
        HRESULT hr = BuildMediaType(i, &mt);
        if (FAILED(hr)) return hr;
        IPin* pin = nullptr;
        hr = CreateOutputPin(&mt, video ? u"Video" : u"Audio", &pin);
        if (FAILED(hr)) return hr;
        static_cast<CSplitterOutputPin*>(pin)->SetTrackId(video ? m_nVideoTrackID
                                                                : m_nAudioTrackID);
        // Drops the caller's reference from CreateOutputPin; the pin list still holds its own.
        pin->Release();
    }
    // Has to follow the loop, since it writes the new duration into each pin's segment.
    RecomputeDuration();
    return S_OK;
}

// On success the pin has two references, one for the list and one for the caller. Takes the pin
// list lock and then, inside it, the parser lock.
HRESULT CBaseSplitter::CreateOutputPin(const AM_MEDIA_TYPE* mt, const WCHAR* name, IPin** ppPin) {
    if (!mt || !name || !ppPin) return E_POINTER;
    CAutoLock lock(&m_csPinList);
    *ppPin = nullptr;
    if (FindOutputPin(name)) return VFW_E_DUPLICATE_NAME;
    HRESULT hr = S_OK;
    CMediaType copy(*mt, &hr);
    if (FAILED(hr)) return E_OUTOFMEMORY;
    auto* pin = new (std::nothrow) CSplitterOutputPin(this, &m_csFilter, &m_csSeeking, &hr, name);
    if (!pin) return E_OUTOFMEMORY;
    // Taken before any check, so that a single Release on the error paths below destroys the pin.
    pin->AddRef();
    if (copy.majortype == MEDIATYPE_Video) {
        pin->SetStreamKind(PinStreamKind::Video);
    } else if (copy.majortype == MEDIATYPE_Audio) {
        pin->SetStreamKind(PinStreamKind::Audio);
    } else {
        pin->Release();
        return E_NOTIMPL;
    }
    // hr still holds the constructor's result here; a refused media type is reported as
    // E_OUTOFMEMORY.
    if (FAILED(hr) || FAILED(pin->AddOfferedType(&copy))) {
        pin->Release();
        return FAILED(hr) ? hr : E_OUTOFMEMORY;
    }
    {
        CAutoLock parser(&m_csParser);
        pin->SetSegment(0, m_rtDuration);
        if (m_pParser) pin->SetByteLength(static_cast<LONGLONG>(m_pParser->GetLength()));
    }
    m_outputPins.push_back(pin);  // the list keeps the first reference
    // A changed version tells existing pin enumerators that their view of the filter is out of
    // date.
    IncrementPinVersion();
    pin->AddRef();
    *ppPin = pin;
    return S_OK;
}

// A pin that is not in the list is ignored, so a second removal cannot release it twice.
void CBaseSplitter::RemoveOutputPin(CSplitterOutputPin* pPin) {
    CAutoLock lock(&m_csPinList);
    auto it = std::find(m_outputPins.begin(), m_outputPins.end(), pPin);
    if (it == m_outputPins.end()) return;
    // Taken off the list before the disconnects, so GetPin and OutputPins no longer hand it out.
    m_outputPins.erase(it);
    IncrementPinVersion();
    if (IPin* peer = pPin->GetConnected()) {
        peer->Disconnect();
        pPin->Disconnect();
    }
    // The list's reference goes last because the disconnects still use the pin; other holders keep
    // it alive beyond this.
    pPin->Release();
}

IPin* CBaseSplitter::FindOutputPin(const WCHAR* name) {
    CAutoLock lock(&m_csPinList);
    for (CSplitterOutputPin* pin : m_outputPins) {
        PIN_INFO info{};
        if (FAILED(pin->QueryPinInfo(&info))) continue;
        // QueryPinInfo adds a reference to the filter, which would leak on each lookup without
        // this.
        if (info.pFilter) info.pFilter->Release();
        if (std::u16string_view(info.achName) == std::u16string_view(name)) return pin;
    }
    return nullptr;
}

REFERENCE_TIME CBaseSplitter::UpdatePosition() {
    CAutoLock lock(&m_csFilter);
    return m_position.Update(*this, m_State, m_dRate, m_rtDuration);
}

// Runs fn with the pull thread held off and restarts it only if it was pulling before. Without a
// pull pin fn still runs. The result is that of the restart, not of fn.
template <class Fn>
HRESULT CBaseSplitter::WithPullPaused(Fn fn) {
    CSplitterInputPin::CImplPullPin* pull = m_pInputPin ? m_pInputPin->PullPin() : nullptr;
    if (pull) pull->BeginSeek();
    fn();
    if (pull && pull->WasPullingAtSeek()) return pull->StartThread();
    return S_OK;
}

void CBaseSplitter::RecomputeDuration() {
    if (!m_pParser) return;
    REFERENCE_TIME duration = 0;
    int lastVideo = -1, firstAudio = -1;
    SplitterStreamInfo info;
    for (int i = 0; i < m_pParser->StreamCount(); ++i) {
        if (!m_pParser->GetStream(i, &info)) continue;
        if (info.kind == StreamKind::Video)
            lastVideo = info.trackId;
        else if (info.kind == StreamKind::Audio && firstAudio < 0)
            firstAudio = info.trackId;
        else
            continue;
        // A rate of 0 or below has no duration (and no infinity to cast).
        if (info.editRate.num <= 0 || info.editRate.den <= 0) continue;
        // Edit units divided by the edit rate give seconds: 1500 units at 25/1 are 60 s, or
        // 600000000.
        const double d = static_cast<double>(info.duration) * info.editRate.den /
                         info.editRate.num * static_cast<double>(kUnits);
        // Drops the -1 of an unknown length and values near the 64-bit limit, where the cast would
        // be undefined.
        if (d > 0 && d < 9.2e18) duration = std::max(duration, static_cast<REFERENCE_TIME>(d));
    }
    m_rtDuration = duration;
    const int rewindTrack = lastVideo >= 0 ? lastVideo : firstAudio;
    for (CSplitterOutputPin* pin : OutputPins()) pin->SetSegment(0, duration);
    // The parser is put back to the start on the last video track, or on the first audio track
    // when there is no video.
    WithPullPaused([&] { m_pParser->Seek(0, kSeekRewind, rewindTrack); });
}

// Does not pause pulling itself, so the pull thread must already be at rest, as it is in Stop.
void CBaseSplitter::Rewind() {
    int track = m_nVideoTrackID >= 0 ? m_nVideoTrackID : m_nAudioTrackID;
    if (m_pParser) m_pParser->Seek(0, kSeekRewind, track);
}

// Without bSync only the segment of the output pins changes and the parser stays where it is; with
// it the parser moves to tStart and the stop positions are left alone.
HRESULT CBaseSplitter::Seek(REFERENCE_TIME* tStart, REFERENCE_TIME* tStop, int nTrackID,
                            bool bSync) {
    if (!tStart || !tStop) return E_POINTER;
    TracePrint(4, "0x%x Seek begin: tStart = %lld, tStop = %lld, nTrackID = %d, bSync = %d",
               Id(this), static_cast<long long>(*tStart), static_cast<long long>(*tStop), nTrackID,
               bSync ? 1 : 0);
    // Every output pin forwards the same request: a repeat of the last start
    // from a pin other than the video pin, before any packet, is dropped.
    if (bSync && m_nVideoTrackID >= 0 && nTrackID != m_nVideoTrackID && *tStart == m_rtLastSyncSeek)
        return S_OK;
    CSplitterInputPin::CImplPullPin* pull = m_pInputPin ? m_pInputPin->PullPin() : nullptr;
    if (pull) pull->BeginSeek();
    HRESULT hr = S_OK;
    if (!bSync) {
        REFERENCE_TIME stop = *tStop == -1 ? INT64_MAX : *tStop;
        for (CSplitterOutputPin* pin : OutputPins()) pin->SetSegment(*tStart, stop);
    } else {
        // Receive subtracts this from packet times, so the samples after the seek start near 0.
        m_rtSeekBase = *tStart;
        // Video steers the position whichever pin asked; the caller's track is used only when
        // there is no video.
        const int track = m_nVideoTrackID >= 0 ? m_nVideoTrackID : nTrackID;
        const int index = FindStream(track);
        SplitterStreamInfo info;
        // FindStream answers -1 without a parser, so the order of these tests also guards the
        // parser pointer.
        if (index < 0 || !m_pParser->GetStream(index, &info) || info.timeBase.num <= 0 ||
            info.timeBase.den <= 0) {
            hr = E_FAIL;
        } else {
            m_rtLastSyncSeek = *tStart;
            // Converts 100 ns steps to time base ticks: 20000000 (2 s) at 1/90000 gives 180000.
            const LONGLONG target =
                RescaleNearest(*tStart, info.timeBase.den, info.timeBase.num * kUnits);
            m_bInputFailed = false;
            // Tested after rounding, so a tiny start can rewind too: 100000 (10 ms) at 1/25 is a
            // quarter tick and becomes 0.
            if (target == 0)
                m_pParser->Seek(0, kSeekRewind, track);
            else
                m_pParser->Seek(target, kSeekKeyFrame, track);
            for (CSplitterOutputPin* pin : OutputPins()) pin->SetNewSegmentStart(*tStart);
        }
    }
    // Pulling resumes even when the seek failed, and the seek's own error takes precedence over
    // one from the restart.
    if (pull && pull->WasPullingAtSeek()) {
        HRESULT restart = pull->StartThread();
        if (FAILED(restart) && SUCCEEDED(hr)) hr = restart;
    }
    TracePrint(4, "0x%x Seek End: hr = 0x%x", Id(this), static_cast<unsigned>(hr));
    return hr;
}

STDMETHODIMP CBaseSplitter::Run(REFERENCE_TIME tStart) {
    CAutoLock lock(&m_csFilter);
    TracePrint(5, "0x%x Run: state = %d", Id(this), static_cast<int>(m_State.load()));
    HRESULT hr = CBaseFilter::Run(tStart);
    // The position code is given m_State, so the base class has to change the state first;
    // UpdatePosition takes the filter lock again, which a critical section allows its owner.
    m_position.MarkClock(*this);
    UpdatePosition();
    TracePrint(5, "0x%x Run End", Id(this));
    return hr;
}

STDMETHODIMP CBaseSplitter::Pause() {
    CAutoLock lock(&m_csFilter);
    TracePrint(5, "0x%x Pause: state = %d", Id(this), static_cast<int>(m_State.load()));
    if (m_State == State_Paused) return S_OK;
    if (!m_pInputPin || !m_pInputPin->IsConnected()) {
        // Without an input there is nothing to start: the state changes alone, and S_FALSE reports
        // it.
        m_State = State_Paused;
        return S_FALSE;
    }
    UpdatePosition();
    // Only a start from stopped activates pins. Pausing from running leaves the pull thread and
    // the output pins as they are.
    if (m_State == State_Stopped) {
        // Outputs are made ready first, because the pull thread may deliver as soon as the input
        // pin is active.
        for (CSplitterOutputPin* pin : OutputPins()) {
            HRESULT hr = pin->Active();
            if (FAILED(hr)) return hr;
        }
        m_bInputFailed = false;
        m_State = State_Paused;  // before the pull thread's first streaming check
        HRESULT hr = m_pInputPin->Active();
        if (FAILED(hr)) {
            m_State = State_Stopped;
            return hr;
        }
    }
    m_State = State_Paused;
    TracePrint(5, "0x%x Pause End", Id(this));
    return S_OK;
}

STDMETHODIMP CBaseSplitter::Stop() {
    TracePrint(4, "0x%x Stop begin", Id(this));
    if (!m_pInputPin || !m_pInputPin->IsConnected()) {
        CAutoLock lock(&m_csFilter);
        m_State = State_Stopped;
        return S_FALSE;
    }
    if (m_State == State_Stopped) return S_OK;
    // Not under the filter lock: the pull thread takes it for each sample.
    m_pInputPin->Inactive();
    UpdatePosition();
    // The outputs follow the input, so no further packet is routed to a pin that is shutting down.
    for (CSplitterOutputPin* pin : OutputPins()) pin->Inactive();
    CAutoLock lock(&m_csFilter);
    m_State = State_Stopped;
    // With the pull thread gone the parser can be reset directly: finished streams count again and
    // reading starts from the beginning at the next Pause.
    DrainInput();
    m_bInputFailed = false;
    Rewind();
    m_position.Reset();
    TracePrint(4, "0x%x Stop end", Id(this));
    return S_OK;
}

}  // namespace demux
