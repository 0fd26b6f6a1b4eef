/*
 * Splits a container into one video pin, one audio pin and a pin for each subtitle track, fed by a
 * single demux thread. OpenSource opens the input, and CreatePins records its usable tracks and
 * makes the pins; DemuxLoop then reads packets, times them against the segment start and pushes
 * them to the connected pins. Seeks and track switches halt that thread, change the start or the
 * pins' streams, and start it again. m_seekLock serialises these operations and is taken before
 * m_lock, which guards the filter's state. The thread must be joined before pins or m_av change,
 * since it uses both without a lock.
 */
#include "av_splitter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/intreadwrite.h>
}

#include "outside_decoders/decoder_interfaces.h"

#include "ravobase/runtime.h"
#include "subtitle_bitmap.h"
#include "subtitle_text.h"

namespace outside_splitters {

namespace {
constexpr int kMaxReadErrors = 1000;  // damaged input: give up after this many in a row
// Stands for no stop position. Half the range leaves room to add or subtract a start time without
// overflow.
constexpr REFERENCE_TIME kNoStop = INT64_MAX / 2;

// Samples of padding at the end of an audio packet's sound, from libavformat.
DWORD EndPadding(const AVPacket* pkt) {
    size_t size = 0;
    const uint8_t* side = av_packet_get_side_data(pkt, AV_PKT_DATA_SKIP_SAMPLES, &size);
    // The side data begins with two little-endian 32-bit counts, samples to skip at the start and
    // at the end; the second one, at byte 4, is needed here.
    if (!side || size < 8) return 0;
    const uint32_t padding = AV_RL32(side + 4);
    // Capped at the mask, so a huge count can't spill into the other bits of the type flags.
    return padding > AUDIO_SAMPLE_END_PADDING_MASK ? AUDIO_SAMPLE_END_PADDING_MASK : padding;
}

// The default is reached by audio only: CreatePins discards streams of PinKind::None before they
// become tracks.
INT32 TrackKind(PinKind kind) {
    switch (kind) {
        case PinKind::Video:
            return SPLITTER_TRACK_VIDEO;
        case PinKind::Subtitle:
            return SPLITTER_TRACK_TEXT;
        default:
            return SPLITTER_TRACK_AUDIO;
    }
}

const char16_t* PinBaseName(PinKind kind) {
    switch (kind) {
        case PinKind::Video:
            return u"Video";
        case PinKind::Subtitle:
            return u"Subtitle";
        default:
            return u"Audio";
    }
}

// A unit's packs as samples: the first carries the unit's time and flags,
// the others only the data.
bool PushPacks(CAvOutputPin* pin, PinPacket&& first, std::vector<std::vector<uint8_t>>&& packs) {
    for (size_t i = 0; i < packs.size(); ++i) {
        PinPacket p;
        if (i == 0) p = std::move(first);
        p.data = std::move(packs[i]);
        // A refused push means the queue is being aborted, so the remaining packs are dropped and
        // the caller ends its loop.
        if (!pin->Push(std::move(p))) return false;
    }
    return true;
}
}  // namespace

// The pull input: takes any byte stream; the connection holds only when
// libavformat finds one of the filter's formats in it.
class CAvInputPin final : public CBasePin {
public:
    CAvInputPin(CAvSplitterFilter* filter, CCritSec* lock, HRESULT* phr)
        : CBasePin(NAME("outside splitter input"), filter, lock, phr, u"Input", PINDIR_INPUT),
          m_splitter(filter) {}

    HRESULT CheckMediaType(const CMediaType* pmt) override {
        return *pmt->Type() == MEDIATYPE_Stream ? S_OK : S_FALSE;
    }
    // Only tests that the other pin can be pulled from; the reader is fetched again in
    // CompleteConnect, where the bytes are really examined.
    HRESULT CheckConnect(IPin* pPin) override {
        HRESULT hr = CBasePin::CheckConnect(pPin);
        if (FAILED(hr)) return hr;
        IAsyncReader* reader = nullptr;
        if (FAILED(pPin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader))) ||
            !reader)
            return VFW_E_NO_TRANSPORT;
        reader->Release();
        return S_OK;
    }
    HRESULT CompleteConnect(IPin* pReceivePin) override {
        IAsyncReader* reader = nullptr;
        if (FAILED(
                pReceivePin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader))) ||
            !reader)
            return VFW_E_NO_TRANSPORT;
        IBaseSrc* timeSeek = TimeSeekingSource(pReceivePin);
        // The container is probed during the connection itself, so a failure here refuses the
        // connection. timeSeek may be null.
        const HRESULT hr = m_splitter->OpenInput(reader, timeSeek);
        if (timeSeek) timeSeek->Release();
        reader->Release();
        return hr;
    }
    // The base class also comes here when a connection attempt fails, so CloseInput has to cope
    // with nothing being open.
    HRESULT BreakConnect() override {
        m_splitter->CloseInput();
        return S_OK;
    }
    // Data is pulled by the demux thread and not pushed into this pin, so there is nothing to
    // flush here.
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }

private:
    CAvSplitterFilter* const m_splitter;
};

CAvSplitterFilter::CAvSplitterFilter(const SplitterKind* kind, LPUNKNOWN pUnk)
    : CBaseFilter(NAME("outside splitter"), pUnk, &m_lock, *kind->clsid), m_kind(kind) {}

CUnknown* CAvSplitterFilter::CreateInstance(const SplitterKind* kind, LPUNKNOWN pUnk,
                                            HRESULT* phr) {
    auto* f = new (std::nothrow) CAvSplitterFilter(kind, pUnk);
    if (!f) {
        *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    // Kinds that load files themselves get no input pin; their data comes through Load.
    if (!kind->fileSource) {
        f->m_input = new (std::nothrow) CAvInputPin(f, &f->m_lock, phr);
        if (!f->m_input) {
            delete f;
            *phr = E_OUTOFMEMORY;
            return nullptr;
        }
    }
    return f;
}

CAvSplitterFilter::~CAvSplitterFilter() {
    // The thread goes first because it reads from m_av and pushes into the pins that are freed
    // next.
    StopDemux();
    DeletePins();
    m_av.reset();
    delete m_input;
}

// ISplitterParam and ISplitterTimeInfo are offered for each kind, while the container and file
// interfaces depend on the kind's settings.
STDMETHODIMP CAvSplitterFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_ISplitterParam) return GetInterface(static_cast<ISplitterParam*>(this), ppv);
    if (riid == IID_IContainerParam && m_kind->containerParam)
        return GetInterface(static_cast<IContainerParam*>(this), ppv);
    if (riid == IID_ISplitterTimeInfo)
        return GetInterface(static_cast<ISplitterTimeInfo*>(this), ppv);
    if (riid == IID_IFileSourceFilter && m_kind->fileSource)
        return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CAvSplitterFilter::GetPinCount() {
    CAutoLock lock(&m_lock);
    return static_cast<int>(m_pins.size()) + (m_input ? 1 : 0);
}

// The input pin, where there is one, is number 0 and shifts the outputs by one. Numbers out of
// range give null.
CBasePin* CAvSplitterFilter::GetPin(int n) {
    CAutoLock lock(&m_lock);
    if (m_input) {
        if (n == 0) return m_input;
        --n;
    }
    return n >= 0 && static_cast<size_t>(n) < m_pins.size() ? m_pins[static_cast<size_t>(n)]
                                                            : nullptr;
}

HRESULT CAvSplitterFilter::OpenInput(IAsyncReader* reader, IBaseSrc* timeSeek) {
    // Only the transport-stream demultiplexers follow a time-seeking source.
    if (!FormatNamesMatch("mpegts", m_kind->formats)) timeSeek = nullptr;
    auto source =
        std::unique_ptr<CByteSource>(new (std::nothrow) CAsyncReaderSource(reader, timeSeek));
    if (!source) return E_OUTOFMEMORY;
    return OpenSource(std::move(source));
}

HRESULT CAvSplitterFilter::OpenSource(std::unique_ptr<CByteSource> source) {
    CAutoLock seek(&m_seekLock);
    CAutoLock lock(&m_lock);
    auto input = std::unique_ptr<CAvInput>(new (std::nothrow) CAvInput(std::move(source)));
    if (!input) return E_OUTOFMEMORY;
    HRESULT hr = input->Open(m_kind->formats);
    if (FAILED(hr)) return VFW_E_TYPE_NOT_ACCEPTED;
    // The member is replaced only after the new input has opened, so a failed probe leaves it
    // untouched.
    m_av = std::move(input);
    IndexRawVideo();
    // An indexed raw stream takes its duration from the picture list. An unknown duration becomes
    // 0, and then the stop is kNoStop.
    m_rtDuration = m_rawStream >= 0 ? m_rawIndex.Duration() : m_av->Duration();
    if (m_rtDuration < 0) m_rtDuration = 0;
    m_rtStart = m_readFrom = 0;
    m_rtStop = m_rtDuration > 0 ? m_rtDuration : kNoStop;
    // A freshly opened input needs no seek to play from zero, and this flag lets the first
    // DemuxLoop skip it.
    m_positioned = true;
    hr = CreatePins();
    if (FAILED(hr)) {
        DeletePins();
        m_av.reset();
    }
    return hr;
}

HRESULT CAvSplitterFilter::CreatePins() {
    AVFormatContext* ic = m_av->Context();
    // Subtitle pins carry the size of the picture they are drawn on.
    LONG planeWidth = 0, planeHeight = 0;
    // Takes the first video stream with a width, since subtitle streams may come before it in the
    // file.
    for (unsigned i = 0; i < ic->nb_streams && !planeWidth; ++i) {
        const AVCodecParameters* par = ic->streams[i]->codecpar;
        if (KindOf(par) != PinKind::Video) continue;
        planeWidth = par->width;
        planeHeight = par->height;
    }
    // Indexed by the numeric value of PinKind, so video, audio and subtitle must stay the values 0
    // to 2.
    int counts[3] = {};  // video, audio, subtitle pins made so far
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        AVStream* st = ic->streams[i];
        const PinKind kind = KindOf(st->codecpar);
        CMediaType mt;
        const bool typed =
            kind == PinKind::Subtitle
                ? (IsBitmapSubtitle(st->codecpar->codec_id)
                       ? BuildBitmapSubtitleType(st->codecpar->codec_id, &mt)
                       : BuildSubtitleType(planeWidth, planeHeight, &mt))
                : kind != PinKind::None && BuildStreamType(st, ic->iformat->name, &mt);
        if (!typed) {
            // Tells libavformat to drop the packets of a stream that no media type could be built
            // for.
            st->discard = AVDISCARD_ALL;
            continue;
        }
        try {
            // A further video or audio stream is recorded even though it gets no pin, because
            // Switch looks up its targets here.
            m_tracks.push_back({static_cast<int>(i), kind, mt});
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        int& count = counts[static_cast<int>(kind)];
        // One picture and one sound pin, carrying the chosen track of each.
        if (kind != PinKind::Subtitle && count > 0) continue;
        std::u16string name = PinBaseName(kind);
        // The first pin keeps the bare name and later ones are numbered from 2: Subtitle, Subtitle
        // 2, Subtitle 3.
        if (count++ > 0) {
            char digits[16];
            std::snprintf(digits, sizeof digits, " %d", count);
            for (const char* d = digits; *d; ++d) name.push_back(static_cast<char16_t>(*d));
        }
        HRESULT hr = S_OK;
        auto* pin = new (std::nothrow) CAvOutputPin(this, &m_lock, &hr, name.c_str(),
                                                    static_cast<int>(i), mt, kind, m_rtDuration);
        if (!pin) return E_OUTOFMEMORY;
        if (st->codecpar->codec_id == AV_CODEC_ID_DVD_SUBTITLE)
            pin->SetDvdSubpictureSettings(ParseDvdSubpictureSettings(
                st->codecpar->extradata,
                static_cast<size_t>(std::max(st->codecpar->extradata_size, 0)), planeWidth,
                planeHeight));
        try {
            m_pins.push_back(pin);
        } catch (...) {
            // The vector never took the pin, so DeletePins wouldn't find it. Pins added earlier
            // are removed by OpenSource when this method fails.
            delete pin;
            return E_OUTOFMEMORY;
        }
    }
    IncrementPinVersion();
    return m_pins.empty() ? VFW_E_TYPE_NOT_ACCEPTED : S_OK;
}

// Raw pictures have no times: without the list a seek would land on no
// known picture and the pictures after it would count from the target.
void CAvSplitterFilter::IndexRawVideo() {
    m_rawIndex.Clear();
    m_rawStream = -1;
    AVFormatContext* ic = m_av->Context();
    // Only a raw HEVC input with a single stream is indexed. For others m_rawStream stays -1,
    // which sends seeks and durations through m_av.
    if (std::strcmp(ic->iformat->name, "hevc") != 0 || ic->nb_streams != 1) return;
    const AVStream* st = ic->streams[0];
    const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) return;
    // The last argument is the length of one picture in 100 ns: 25 pictures a second give 400000.
    if (m_rawIndex.Build(ic, 0, av_rescale(10000000, rate.den, rate.num))) m_rawStream = 0;
}

void CAvSplitterFilter::PositionInput(REFERENCE_TIME start) {
    if (m_rawStream >= 0 && m_rawIndex.Seek(m_av->Context(), start)) return;
    m_av->SeekTo(start);
}

void CAvSplitterFilter::DeletePins() {
    for (CAvOutputPin* pin : m_pins) {
        if (IPin* peer = pin->GetConnected()) {
            // The peer is disconnected first, while this pin still holds its reference to it. The
            // demux thread must not be running, as the pins are deleted right after.
            peer->Disconnect();
            pin->Disconnect();
        }
        delete pin;
    }
    m_pins.clear();
    m_tracks.clear();
    m_programs.Clear();
    IncrementPinVersion();
}

void CAvSplitterFilter::CloseInput() {
    // Joined before m_lock is taken and before the pins and the input go away.
    StopDemux();
    CAutoLock seek(&m_seekLock);
    CAutoLock lock(&m_lock);
    DeletePins();
    m_av.reset();
    m_rawIndex.Clear();
    m_rawStream = -1;
}

// Finds the pin now carrying a stream. An audio or video track that isn't the chosen one has none,
// and DemuxLoop then drops its packets.
CAvOutputPin* CAvSplitterFilter::PinOfStream(int streamIndex) {
    for (CAvOutputPin* pin : m_pins)
        if (pin->StreamIndex() == streamIndex) return pin;
    return nullptr;
}

// The first connected pin speaks for the filter, so a seek that arrives through several pins is
// carried out once.
CAvOutputPin* CAvSplitterFilter::MasterPin() {
    for (CAvOutputPin* pin : m_pins)
        if (pin->IsConnected()) return pin;
    return nullptr;
}

STDMETHODIMP CAvSplitterFilter::Pause() {
    CAutoLock seek(&m_seekLock);
    bool start = false;
    HRESULT hr;
    {
        CAutoLock lock(&m_lock);
        // Only leaving the stopped state with an input open starts the thread; pausing a running
        // graph leaves it filling the queues.
        start = m_State == State_Stopped && m_av;
        REFERENCE_TIME now = 0;
        // Keeps the stream time at the moment of pausing, since StreamPosition reads the clock
        // only while running.
        if (m_State == State_Running && m_pClock && SUCCEEDED(m_pClock->GetTime(&now)))
            m_pausedAt = now - m_tStart;
        else if (start)
            m_pausedAt = 0;
        hr = CBaseFilter::Pause();
    }
    // The base Pause has activated the pins by now, so they can take data when the thread begins
    // to push.
    if (SUCCEEDED(hr) && start) StartDemux();
    return hr;
}

STDMETHODIMP CAvSplitterFilter::Stop() {
    CAutoLock seek(&m_seekLock);
    StopDemux();
    CAutoLock lock(&m_lock);
    // The next play begins at the last seek target and not where a track switch resumed reading.
    // StopDemux marks the input as unpositioned, so DemuxLoop seeks there.
    m_readFrom = m_rtStart;
    return CBaseFilter::Stop();
}

void CAvSplitterFilter::StartDemux() {
    // A thread that has reached the end of the input stays joinable, so it must be joined by a
    // stop or a seek before another can start.
    if (m_demux.joinable() || !m_av) return;
    m_stopDemux = false;
    try {
        m_demux = std::thread(&CAvSplitterFilter::DemuxLoop, this);
    } catch (...) {
        NotifyEvent(EC_ERRORABORT, E_OUTOFMEMORY, 0);
    }
}

// The thread can be blocked in a source read or in a push to a full queue, so both are aborted
// after the flag is set and before the join. The source is then released from its abort for later
// use, and m_positioned is cleared because reading stopped at an arbitrary place.
void CAvSplitterFilter::StopDemux() {
    if (!m_demux.joinable()) return;
    m_stopDemux = true;
    if (m_av) m_av->Source()->Abort(true);
    for (CAvOutputPin* pin : m_pins) pin->AbortQueue();
    m_demux.join();
    if (m_av) m_av->Source()->Abort(false);
    m_positioned = false;
}

void CAvSplitterFilter::DemuxLoop() {
    AVFormatContext* ic = m_av->Context();
    m_av->Source()->ClearFailure();
    // Seeks unless the input is fresh and play begins at zero.
    if (!m_positioned || m_readFrom > 0) PositionInput(m_readFrom);
    m_positioned = false;
    const REFERENCE_TIME segStart = m_rtStart, segStop = m_rtStop;
    // After a track switch the segment goes on: what lies before the place
    // reading starts again is for decoding only.
    const REFERENCE_TIME shownFrom = m_readFrom - m_rtStart;
    // Each connected pin learns its segment before any data, because sample times below are
    // relative to segStart.
    for (CAvOutputPin* pin : m_pins) {
        if (!pin->IsConnected()) continue;
        PinPacket seg;
        seg.kind = PinPacket::Kind::NewSegment;
        seg.start = segStart;
        seg.stop = segStop;
        pin->Push(std::move(seg));
    }
    // The first sample a stream sends after a start or a seek is marked as a discontinuity.
    std::vector<bool> discontinuity(ic->nb_streams, true);
    std::vector<int64_t> untimed(ic->nb_streams, 0);
    AVPacket* pkt = av_packet_alloc();
    int errors = 0;
    bool aborted = false;
    // Why reading cannot go on; S_OK: a clean end. A cut file shows in a
    // last packet read short or in data ending before the stated duration.
    HRESULT failure = pkt ? S_OK : E_OUTOFMEMORY;
    REFERENCE_TIME reached = INT64_MIN;  // the latest packet end read, media time
    bool lastCorrupt = false;
    while (pkt && !m_stopDemux) {
        const int r = av_read_frame(ic, pkt);
        if (r < 0) {
            // The interrupt ended the read on purpose, so this is no failure.
            if (r == AVERROR_EXIT || m_stopDemux) break;
            // A failure recorded by the source says more than libavformat's error code, so it is
            // preferred.
            failure = m_av->Source()->Failure();
            if (failure != S_OK) break;
            if (r == AVERROR_EOF || r == AVERROR(EIO)) {
                if (lastCorrupt || m_av->EndsShortOf(reached, segStop))
                    failure = VFW_E_FILE_TOO_SHORT;
                break;
            }
            // Other errors count as damage that reading may get past. A good packet resets the
            // count, so only more than 1000 in a row end the loop.
            if (++errors > kMaxReadErrors) {
                failure = VFW_E_INVALID_FILE_FORMAT;
                break;
            }
            continue;
        }
        errors = 0;
        const AVStream* st = ic->streams[pkt->stream_index];
        lastCorrupt = (pkt->flags & AV_PKT_FLAG_CORRUPT) != 0;
        if (const int64_t at = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            at != AV_NOPTS_VALUE) {
            // The duration is ignored when adding it would overflow the timestamp.
            const int64_t length =
                pkt->duration > 0 && at < INT64_MAX - pkt->duration ? pkt->duration : 0;
            // Counted before unconnected pins are filtered out, so a track nobody plays still
            // shows how far the file reaches.
            reached = std::max(reached, m_av->ToMediaTime(at + length, st->time_base));
        }
        CAvOutputPin* pin = PinOfStream(pkt->stream_index);
        if (!pin || !pin->IsConnected() || pkt->size <= 0) {
            av_packet_unref(pkt);
            continue;
        }
        PinPacket p;
        int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        REFERENCE_TIME listed = 0;
        // Raw pictures are looked up by their byte position in the list IndexRawVideo built.
        const bool isListed =
            pkt->stream_index == m_rawStream && m_rawIndex.TimeOf(pkt->pos, &listed);
        if (ts == AV_NOPTS_VALUE && pin->Kind() == PinKind::Video && !isListed) {
            // Raw streams carry no times: pictures count from the segment start.
            const AVRational rate =
                st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
            // Segment start and start offset are added because both are subtracted again when
            // p.start is set. At 25 pictures a second the fourth picture has count 3 and ends up
            // at 3 x 400000 = 1200000. The count advances only for pictures timed this way.
            if (rate.num > 0 && rate.den > 0)
                ts = av_rescale_q(untimed[pkt->stream_index]++, av_inv_q(rate), st->time_base) +
                     av_rescale_q(segStart + m_av->StartOffset(), {1, 10000000}, st->time_base);
        }
        if (isListed || ts != AV_NOPTS_VALUE) {
            p.hasTime = true;
            p.start = (isListed ? listed : m_av->ToMediaTime(ts, st->time_base)) - segStart;
            if (pkt->duration > 0) {
                p.hasStop = true;
                p.stop = p.start + av_rescale_q(pkt->duration, st->time_base, {1, 10000000});
            }
            // With a segment from 10 s and a switch at 25 s, shownFrom is 15 s; a key frame at 24
            // s gets p.start 14 s and is marked for decoding only. After a plain seek shownFrom is
            // 0, so only negative times are marked.
            p.preroll = p.start < shownFrom;
            if (p.preroll && shownFrom > 0 && pin->Kind() != PinKind::Video) {
                av_packet_unref(pkt);
                continue;  // heard or shown before the switch already
            }
            // Dropped without leaving the loop: other streams may still have packets before the
            // stop. A packet exactly at the stop passes.
            if (segStop < kNoStop && p.start > segStop - segStart) {
                av_packet_unref(pkt);
                lastCorrupt = false;  // damage past the stop is none of the play's
                continue;             // past the stop position
            }
        }
        p.sync = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
        p.typeFlags = EndPadding(pkt);
        // DVD sub-pictures go as several packs, the first one timed.
        std::vector<std::vector<uint8_t>> packs;
        const AVCodecID codec = st->codecpar->codec_id;
        try {
            if (codec == AV_CODEC_ID_DVD_SUBTITLE) {
                // Each subtitle stands alone, so it is marked as a sync point whatever the
                // container's key flag says.
                p.sync = true;
                packs = DvdSubpicturePacks(pkt->data, static_cast<size_t>(pkt->size), p.hasTime,
                                           p.start);
            } else if (pin->Kind() == PinKind::Subtitle && !IsBitmapSubtitle(codec)) {
                p.sync = true;
                p.data = SubtitleTextSample(codec, pkt->data, static_cast<size_t>(pkt->size));
            } else {
                p.sync = p.sync || pin->Kind() == PinKind::Subtitle;
                p.data.assign(pkt->data, pkt->data + pkt->size);
            }
        } catch (...) {
            av_packet_unref(pkt);
            failure = E_OUTOFMEMORY;
            break;
        }
        // The bytes have been copied by now, so a push that blocks on a full queue doesn't hold on
        // to the packet.
        av_packet_unref(pkt);
        // Read here but cleared only once something is about to be sent or has been sent, so an
        // empty subtitle event leaves the mark for the next sample.
        p.discontinuity = discontinuity[st->index];
        if (!packs.empty()) {
            if (!PushPacks(pin, std::move(p), std::move(packs))) {
                aborted = true;
                break;
            }
            discontinuity[st->index] = false;
            continue;
        }
        if (p.data.empty()) continue;  // a subtitle event without text
        discontinuity[st->index] = false;
        if (!pin->Push(std::move(p))) {
            aborted = true;
            break;
        }
    }
    av_packet_free(&pkt);
    // A halted loop sends no end of stream: whoever stopped it either restarts it or is closing
    // down, and an end would finish playback in the middle of a seek.
    if (aborted || m_stopDemux) return;
    // A source that cannot read on tells the graph why; its streams end either way.
    if (failure != S_OK) NotifyEvent(EC_ERRORABORT, failure, 0);
    for (CAvOutputPin* pin : m_pins) {
        if (!pin->IsConnected()) continue;
        PinPacket end;
        end.kind = PinPacket::Kind::EndOfStream;
        pin->Push(std::move(end));
    }
}

// Stores the new range and, when the thread exists, restarts it from the new place. Without a
// thread the values simply wait for the next Pause.
HRESULT CAvSplitterFilter::SeekFrom(CAvOutputPin* from, REFERENCE_TIME start, REFERENCE_TIME stop,
                                    bool move) {
    CAutoLock seek(&m_seekLock);
    if (!m_av) return E_UNEXPECTED;
    if (from != MasterPin()) return S_OK;  // the same seek over another pin
    if (start < 0) start = 0;
    // Clamped only when the duration is known.
    if (m_rtDuration > 0 && start > m_rtDuration) start = m_rtDuration;
    // A stop of 0 or less means the whole input, or no stop at all when its length is unknown.
    m_rtStop = stop > 0 ? stop : (m_rtDuration > 0 ? m_rtDuration : kNoStop);
    // A running DemuxLoop works with its own copy of the stop, so a new stop without a move takes
    // effect at the next start.
    if (!move) return S_OK;
    m_rtStart = m_readFrom = start;
    m_positioned = false;
    if (!m_demux.joinable()) return S_OK;
    HaltDemuxFlushing();
    StartDemux();
    return S_OK;
}

void CAvSplitterFilter::HaltDemuxFlushing() {
    // Flush downstream, end a blocked read.
    m_stopDemux = true;
    m_av->Source()->Abort(true);
    for (CAvOutputPin* pin : m_pins)
        if (pin->IsConnected()) pin->BeginQueueFlush();
    // The flush begins before the join to free a thread blocked in a push, and ends only after it,
    // so no packet from the old position can slip in behind the flush. Callers must have checked
    // that the thread is joinable.
    m_demux.join();
    m_av->Source()->Abort(false);
    for (CAvOutputPin* pin : m_pins)
        if (pin->IsConnected()) pin->EndQueueFlush();
}

REFERENCE_TIME CAvSplitterFilter::StreamPosition() {
    CAutoLock lock(&m_lock);
    REFERENCE_TIME streamTime = m_pausedAt;
    REFERENCE_TIME now = 0;
    if (m_State == State_Running && m_pClock && SUCCEEDED(m_pClock->GetTime(&now)))
        streamTime = now - m_tStart;
    // Stream time counts from the segment start: a segment from 10 s that has run for 15 s stands
    // at 25 s. Negative times before the start count as 0, and a known duration caps the result.
    REFERENCE_TIME at = m_rtStart + (streamTime > 0 ? streamTime : 0);
    return m_rtDuration > 0 && at > m_rtDuration ? m_rtDuration : at;
}

// Works in two passes: the first finds the new track for each pin and asks its peer, the second
// applies the changes. The refusal of one peer thus returns before any pin has been given a new
// stream.
HRESULT CAvSplitterFilter::Switch(const ProgramSwitchRequest& request) {
    CAutoLock seek(&m_seekLock);
    std::vector<std::pair<CAvOutputPin*, const Track*>> changes;
    {
        CAutoLock lock(&m_lock);
        EnsureProgramList();
        if (!m_programs.Select(request)) return E_INVALIDARG;
        for (CAvOutputPin* pin : m_pins) {
            // Subtitle tracks each have a pin of their own, so there is nothing to move.
            if (pin->Kind() == PinKind::Subtitle) continue;
            const int stream = m_programs.ChosenStream(TrackKind(pin->Kind()));
            if (stream < 0 || stream == pin->StreamIndex()) continue;
            const Track* track = nullptr;
            for (const Track& t : m_tracks)
                if (t.index == stream) track = &t;
            if (!track) continue;
            IPin* peer = pin->GetConnected();
            // The peer is asked only when the new type differs from the present one; an
            // unconnected pin takes any track.
            if (peer && !(track->type == pin->StreamType()) &&
                peer->QueryAccept(&track->type) != S_OK)
                return VFW_E_TYPE_NOT_ACCEPTED;
            changes.emplace_back(pin, track);
        }
    }
    if (changes.empty()) return S_OK;
    const bool streaming = m_demux.joinable();
    if (streaming) {
        // Taken before the halt, and m_rtStart is left alone, so DemuxLoop continues the old
        // segment from this place.
        m_readFrom = StreamPosition();
        HaltDemuxFlushing();
    }
    {
        CAutoLock lock(&m_lock);
        // Done with the thread joined, as DemuxLoop matches packets to pins by this stream number.
        for (auto& [pin, track] : changes) pin->SetStream(track->index, track->type);
    }
    if (streaming) {
        // Every pin starts a new segment where the old one stood.
        m_positioned = false;
        StartDemux();
    }
    return S_OK;
}

void CAvSplitterFilter::EnsureProgramList() {
    // Built at the first request and kept until DeletePins clears it, so a selection survives
    // later calls. Callers hold m_lock.
    if (m_programs.Built() || !m_av) return;
    std::vector<int> streams;
    std::vector<INT32> kinds;
    for (const Track& track : m_tracks) {
        // Both lists run in parallel: entry n of kinds describes entry n of streams.
        streams.push_back(track.index);
        kinds.push_back(TrackKind(track.kind));
    }
    m_programs.Build(m_av->Context(), streams, kinds);
}

STDMETHODIMP CAvSplitterFilter::Set(DWORD code, void* value) {
    CheckPointer(value, E_POINTER);
    // Handled before m_lock is taken, because Switch needs m_seekLock first and the reverse order
    // could deadlock with a seek.
    if (code == SPLITTER_PARAM_SWITCH || code == SPLITTER_PARAM_MP4_SWITCH)
        return Switch(*static_cast<const ProgramSwitchRequest*>(value));
    CAutoLock lock(&m_lock);
    switch (code) {
        case SPLITTER_PARAM_USER_SEEK:
            m_userSeek = *static_cast<INT32*>(value);
            return S_OK;
        case SPLITTER_PARAM_SUBTITLES:
            m_subtitles = *static_cast<INT32*>(value);
            return S_OK;
        case SPLITTER_PARAM_PROGRAM_HELPER:
            m_helper = *static_cast<INT32*>(value);
            return S_OK;
        case SPLITTER_PARAM_LIVE:
            m_live = *static_cast<INT32*>(value);
            return S_OK;
        default:
            return E_NOTIMPL;
    }
}

STDMETHODIMP CAvSplitterFilter::Get(DWORD code, void* value) {
    CheckPointer(value, E_POINTER);
    CAutoLock lock(&m_lock);
    switch (code) {
        case SPLITTER_PARAM_PROGRAM_LIST:
        case SPLITTER_PARAM_MP4_PROGRAM_LIST:
            if (!m_av) return VFW_E_NOT_CONNECTED;
            // The caller gets a pointer into the filter's own list. Closing the input clears that
            // list, so the pointer mustn't be used afterwards.
            EnsureProgramList();
            *static_cast<SplitterProgramInfo**>(value) = m_programs.Head();
            return S_OK;
        case SPLITTER_PARAM_LIVE:
            *static_cast<INT32*>(value) = m_live;
            return S_OK;
        case SPLITTER_PARAM_SUBTITLES:
            *static_cast<INT32*>(value) = m_subtitles;
            return S_OK;
        default:
            return E_NOTIMPL;
    }
}

STDMETHODIMP CAvSplitterFilter::Query(DWORD code, void* value, void*) {
    CheckPointer(value, E_POINTER);
    CAutoLock lock(&m_lock);
    switch (code) {
        // 100 ns units divided by 10000 give milliseconds; an unknown duration fails instead of
        // reporting 0.
        case SPLITTER_TIME_DURATION:
            if (m_rtDuration <= 0) return E_FAIL;
            *static_cast<LONGLONG*>(value) = m_rtDuration / 10000;
            return S_OK;
        // Assumes bytes are spread evenly over time. With 1000000 bytes lasting 60 s, 250000 read
        // give 250000 x 60000 / 1000000 = 15000 ms. The count is clamped to the file, and the
        // product is formed in 128 bits so large files can't overflow it.
        case SPLITTER_TIME_BUFFERED: {
            const int64_t length = m_av ? m_av->Source()->Length() : -1;
            if (length <= 0 || m_rtDuration <= 0) return E_FAIL;
            auto* bytes = static_cast<LONGLONG*>(value);
            const LONGLONG read = *bytes < 0 ? 0 : (*bytes > length ? length : *bytes);
            *bytes = static_cast<LONGLONG>(static_cast<__int128>(read) * (m_rtDuration / 10000) /
                                           length);
            return S_OK;
        }
        case SPLITTER_TIME_LIVE:
            m_live = *static_cast<INT32*>(value);
            return S_OK;
        default:
            return E_NOTIMPL;
    }
}

STDMETHODIMP CAvSplitterFilter::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) {
    CheckPointer(pszFileName, E_POINTER);
    if (!m_kind->fileSource) return E_NOTIMPL;
    {
        // One filter loads one input only. The lock ends with this block because OpenSource takes
        // m_seekLock before m_lock.
        CAutoLock lock(&m_lock);
        if (m_av) return E_UNEXPECTED;
    }
    auto source = std::unique_ptr<CFileSource>(new (std::nothrow) CFileSource);
    if (!source) return E_OUTOFMEMORY;
    HRESULT hr = source->Open(pszFileName);
    if (FAILED(hr)) return hr;
    hr = OpenSource(std::move(source));
    // Stored only after success, so GetCurFile never names a file that failed to open.
    if (SUCCEEDED(hr)) m_fileName = pszFileName;
    return hr;
}

STDMETHODIMP CAvSplitterFilter::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
    CheckPointer(ppszFileName, E_POINTER);
    *ppszFileName = nullptr;
    if (m_fileName.empty()) return E_FAIL;
    // The string is a copy allocated for the caller, who has to free it.
    HRESULT hr = AMGetWideString(m_fileName.c_str(), ppszFileName);
    if (SUCCEEDED(hr) && pmt) {
        // The type is zeroed first, so apart from the major type its fields are empty and it owns
        // no format block.
        std::memset(pmt, 0, sizeof *pmt);
        pmt->majortype = MEDIATYPE_Stream;
    }
    return hr;
}

}  // namespace outside_splitters
