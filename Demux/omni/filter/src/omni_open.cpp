// Opening the input and choosing its streams.
#include <cstring>
#include <string>

#include "baseclasses/trace.h"
#include "ravobase/runtime.h"
#include "omni_demux.h"
#include "omnicore/codec_map.h"
#include "omnicore/module_folder.h"
#include "omnicore/omni_events.h"
#include "sourcecommon/trace_sink.h"
#include "win32/text.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

using demux::packet::COutputPin;

namespace {

// The size and count values here end up in SetBufferWishes. A live picture's area is capped at
// kVideoPinCap: 1280x720 gives 921600 and is cut to 819200, while 640x480 gives 307200 and is
// kept.
constexpr LONG kVideoPinCap = 819200;
constexpr LONG kVideoPinDefault = 414720;
constexpr LONG kAudioPinSize = 204800;
constexpr LONG kApeAudioPinSize = 716800;
constexpr LONG kLiveBuffers = 100;
constexpr LONG kFileVideoBuffers = 20;
// A file's video buffers are its picture size, within a bound: a damaged
// header must not ask for gigabytes (larger packets regrow the buffers).
constexpr LONGLONG kFileVideoPinCap = 4 * 1024 * 1024;

// Only s is folded to lower case, and only its ASCII letters, so the tail must be given in lower
// case. A string shorter than the tail never matches.
bool EndsWithNoCase(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char a = s[s.size() - n + i], b = tail[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// Result in 100 ns units: a duration of 900000 in a 1/90000 time base is 10 s, so 100000000. Zero
// stands for "not known", which ComputeDurations answers by turning to the container's duration.
// Floating point keeps the product from overflowing 64-bit integers.
REFERENCE_TIME StreamDuration(const AVStream* st) {
    if (st->time_base.den <= 0 || st->duration == AV_NOPTS_VALUE) return 0;
    const long double seconds =
        static_cast<long double>(st->duration) * st->time_base.num / st->time_base.den;
    return static_cast<REFERENCE_TIME>(seconds * 10000000.0L);
}

}  // namespace

void COmnidemux::PostLiveEvent(DWORD live, DWORD notLive) {
    TracePostEvent(m_bLive ? live : notLive);
}

// False for any input that is not live, whatever its URL. The comparison is case-sensitive and the
// URL must be longer than the prefix, so "rtmp:" alone does not match.
bool COmnidemux::UrlBegins(const char* prefix) const {
    const size_t n = std::strlen(prefix);
    return m_bLive && m_urlAnsi.size() > n && m_urlAnsi.compare(0, n, prefix) == 0;
}

// Can be called with nothing open. The program lists go together with the context, so that none
// outlives the input it was built from.
void COmnidemux::CloseInput() {
    if (m_pContext && m_ff) m_ff->avformat_close_input(&m_pContext);
    m_pContext = nullptr;
    FreeProgramLists();
}

// The caller owns the returned dictionary and must free it with av_dict_free; it stays null when
// no option applies. av_dict_set copies its text, which lets every numeric option share the one
// buffer.
AVDictionary* COmnidemux::OpenOptions(const char* localAddr, bool withCutoff) {
    AVDictionary* options = nullptr;
    char number[32];
    auto set = [&](const char* key, long long value) {
        std::snprintf(number, sizeof number, "%lld", value);
        m_ff->av_dict_set(&options, key, number, 0);
    };
    // An input that is not live gets the local address at most; the FIFO, timeout and probe
    // settings below are for live sources.
    if (!m_bLive) {
        if (localAddr && localAddr[0]) m_ff->av_dict_set(&options, "localaddr", localAddr, 0);
        return options;
    }
    set("fifo_size", m_settings.udpFifoSize);
    set("overrun_nonfatal", m_settings.overrunNonFatal);
    if (localAddr && localAddr[0]) m_ff->av_dict_set(&options, "localaddr", localAddr, 0);
    // RTSP and .sdp inputs get no timeout option here. RTMP has its own option, and its branch
    // also records m_bRtmp. Other protocols take "timeout" in microseconds, so the 30000 ms
    // default becomes 30000000; widening to long long first keeps large settings from overflowing
    // an int.
    if (!UrlBegins("rtsp:") && !EndsWithNoCase(m_urlAnsi, ".sdp")) {
        if (UrlBegins("rtmp:")) {
            m_ff->av_dict_set(&options, "rtmp_timeout", "30000000", 0);
            set("rtmp_live", m_bLive);
            m_bRtmp = true;
        } else {
            set("timeout", static_cast<long long>(m_nTimeOut) * 1000);
        }
        // A stock FFmpeg has no cut-off callback option.
        if (withCutoff && m_settings.cutoffTime)
            TracePrint(3, "Omnidemux cutoff %d ms not passed: no such option\n",
                       m_settings.cutoffTime);
    }
    // A setting of zero or less leaves FFmpeg's own probe size in force.
    if (UrlBegins("udp:") && m_settings.udpProbeSize > 0) set("probesize", m_settings.udpProbeSize);
    return options;
}

// On success m_pContext is open, its stream information read and the signatures taken; on every
// failure it is null again. An earlier input must already be closed, since the pointer is simply
// overwritten.
HRESULT COmnidemux::OpenInput(const char* localAddr, bool withCutoff) {
    AVDictionary* options = OpenOptions(localAddr, withCutoff);
    const size_t scheme = m_urlAnsi.find("://");
    m_bNetworkInput =
        m_bLive || (scheme != std::string::npos && m_urlAnsi.compare(0, scheme, "file") != 0);
    // A context of our own, so that a blocked open or read gives up when
    // the filter stops, seeks or goes away.
    m_pContext = m_ff->avformat_alloc_context();
    if (!m_pContext) {
        m_ff->av_dict_free(&options);
        return E_OUTOFMEMORY;
    }
    m_pContext->interrupt_callback.callback = &COmnidemux::InterruptCallback;
    m_pContext->interrupt_callback.opaque = this;
    int ret = m_ff->avformat_open_input(&m_pContext, m_urlAnsi.c_str(), nullptr, &options);
    // FFmpeg leaves the options it did not recognise in the dictionary and does not fail over
    // them, so it is freed after success and failure alike.
    m_ff->av_dict_free(&options);
    TracePrint(
        4, m_bLive ? "Omnidemux open live %s return %d \n" : "Omnidemux open file %s return %d \n",
        m_urlAnsi.c_str(), ret);
    if (ret < 0) {
        m_pContext = nullptr;  // freed by the failed open
        PostLiveEvent(omni::OMNI_EVENT_OPEN_LIVE, omni::OMNI_EVENT_OPEN);
        return E_FAIL;
    }
    // Formats without a full header, such as transport streams, reveal codec parameters only once
    // packets are read, and stream choice and media types depend on them. From here on a failure
    // must close the context, as the open succeeded.
    ret = m_ff->avformat_find_stream_info(m_pContext, nullptr);
    if (ret < 0) {
        CloseInput();
        PostLiveEvent(omni::OMNI_EVENT_STREAM_INFO_LIVE, omni::OMNI_EVENT_STREAM_INFO);
        return E_FAIL;
    }
    RebuildSignatures();
    return S_OK;
}

// Needs an open context. The old entries are cleared first, so reopening replaces the record
// rather than adding to it.
void COmnidemux::RebuildSignatures() {
    m_signatures.clear();
    for (unsigned i = 0; i < m_pContext->nb_streams; ++i) {
        const AVStream* st = m_pContext->streams[i];
        m_signatures.push_back({st->index, st->id, static_cast<INT32>(st->codecpar->codec_type),
                                static_cast<INT32>(st->codecpar->codec_id)});
    }
    m_nbStream = static_cast<int>(m_pContext->nb_streams);
    m_nPrograms = static_cast<int>(m_pContext->nb_programs);
}

// Resets the time state, opens the input, notes the container kind, then chooses streams. An empty
// URL returns S_OK with nothing opened, so success alone does not prove that there is a context.
HRESULT COmnidemux::Init() {
    {
        // The URL is copied under its lock and the lock is dropped before the open, which may
        // block for long.
        CAutoLock url(&m_csUrl);
        if (!m_pUrl) return E_POINTER;
        m_urlAnsi = win32::Utf16ToUtf8(m_pUrl);
    }
    if (m_urlAnsi.empty()) return S_OK;
    SetSourceText(&m_primary.url, m_urlAnsi.c_str());
    if (m_szLocalAddr[0]) SetSourceText(&m_primary.localAddr, m_szLocalAddr);
    FreeProgramLists();
    ClearTimeState();
    m_watch.Clear();
    m_bFirstPacket = true;
    HRESULT hr = OpenInput(m_szLocalAddr, true);
    // Taken before the result is checked, so a live open that failed also leaves its time.
    if (m_bLive) m_llInitTime = Ravo_GetTime();
    if (FAILED(hr)) return hr;
    if (m_bLive) m_nSourceInUse = m_nSourceTried = 0;
    // These flags must be set before CreateStreams: FillDesc passes them on and the audio choice
    // depends on m_bIsTS. The match is exact, so "mpegts" is not also taken for "mpeg".
    const char* name = m_pContext->iformat ? m_pContext->iformat->name : "";
    m_bIsTS = std::strcmp(name, "mpegts") == 0;
    m_bIsPS = !m_bIsTS && std::strcmp(name, "mpeg") == 0;
    m_bRtsp = std::strcmp(name, "rtsp") == 0;
    m_bNeedSync = m_bIsTS || m_bIsPS || m_bRtsp;
    hr = CreateStreams();
    if (FAILED(hr)) CloseInput();
    return hr;
}

void COmnidemux::FillDesc(int index, omni::StreamDesc* d) {
    const AVStream* st = m_pContext->streams[index];
    const AVCodecParameters* p = st->codecpar;
    d->codecId = p->codec_id;
    d->codecTag = p->codec_tag;
    d->extradata = p->extradata;
    // The size is forced to zero when there is no extradata, so it never promises bytes that are
    // not there.
    d->extradataSize = p->extradata ? p->extradata_size : 0;
    d->width = p->width;
    d->height = p->height;
    d->sampleAspect = {p->sample_aspect_ratio.num, p->sample_aspect_ratio.den};
    // FFmpeg keeps one format field for both kinds: a pixel format for video, a sample format for
    // audio. It is copied to both members, and only the one that fits the stream's kind has
    // meaning.
    d->pixelFormat = p->format;
    d->rFrameRate = {st->r_frame_rate.num, st->r_frame_rate.den};
    d->avgFrameRate = {st->avg_frame_rate.num, st->avg_frame_rate.den};
    d->bitRate = p->bit_rate;
    d->channels = p->ch_layout.nb_channels;
    d->sampleRate = p->sample_rate;
    d->sampleFormat = p->format;
    d->blockAlign = p->block_align;
    d->bitsPerCodedSample = p->bits_per_coded_sample;
    d->formatName = m_pContext->iformat ? m_pContext->iformat->name : "";
    d->isTransportOrProgram = m_bIsTS || m_bIsPS;
}

HRESULT COmnidemux::BuildType(int index, bool video, CMediaType* mt) {
    // Negative indexes are ruled out before the cast, which would turn -1 into a huge unsigned
    // number.
    if (!m_pContext || index < 0 || static_cast<unsigned>(index) >= m_pContext->nb_streams)
        return E_POINTER;
    omni::StreamDesc desc;
    FillDesc(index, &desc);
    // Read anew each time: a changed map counts from the next set-up.
    omni::CCodecMap map;
    map.LoadMap(omni::ModuleFolder().c_str());
    omni::TypeOptions options;
    options.wvc1UseOurOwnDecoder = m_settings.wvc1UseOurOwnDecoder != 0;
    return video ? omni::BuildVideoType(desc, map, options, mt)
                 : omni::BuildAudioType(desc, map, mt);
}

// In URL-switch mode a pin of the same kind is reused, so its connection can survive the new
// input; otherwise a new pin is made. S_OK does not promise a pin: failing to create one is
// tolerated, and only a type change that is refused on a reused pin returns an error.
HRESULT COmnidemux::TakeStreamOnPin(const CMediaType& mt, int index, OmniStreamKind kind,
                                    LONG buffers, LONG size) {
    const bool video = kind == OmniStreamKind::Video;
    const char16_t* name = video ? u"Video" : u"Audio";
    CAutoLock lock(&m_csPins);
    COmniOutputPin* pin = nullptr;
    if (m_bUrlSwitchMode) {
        for (COmniOutputPin* p : m_pins)
            if (p->Kind() == kind) pin = p;
        if (pin) {
            CMediaType old;
            pin->GetMediaType(0, &old);
            bool same = old.subtype == mt.subtype;
            // Video compares the old format with the new stream's own picture size, so 1920x1080
            // followed by 1280x720 is a mismatch even with an equal subtype. Audio compares
            // channels and sample rate from the two formats. The placeholder's index of -1 never
            // reaches FillDesc, as it comes only with the audio kind.
            if (same && video) {
                omni::StreamDesc a;
                FillDesc(index, &a);
                const auto* h = reinterpret_cast<const VIDEOINFOHEADER2*>(old.pbFormat);
                // The length test comes first so that a missing or short format block is never
                // read through h.
                same = old.cbFormat >= sizeof(VIDEOINFOHEADER2) &&
                       h->bmiHeader.biWidth == a.width && h->bmiHeader.biHeight == a.height;
            } else if (same) {
                const auto* w = reinterpret_cast<const WAVEFORMATEX*>(old.pbFormat);
                const auto* n = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
                same = old.cbFormat >= sizeof(WAVEFORMATEX) &&
                       mt.cbFormat >= sizeof(WAVEFORMATEX) && w->nChannels == n->nChannels &&
                       w->nSamplesPerSec == n->nSamplesPerSec;
            }
            if (!same) {
                TracePrint(3, video ? "MediaType mismatch , Dynamic connect video stream.\n"
                                    : "MediaType mismatch , Dynamic connect Audio stream \n");
                IPin* peer = pin->GetConnected();
                // Anything but S_OK counts as refusal, S_FALSE included. The peer is asked before
                // the pin is touched, so a refusal leaves its old type in place. An unconnected
                // pin takes the new type unasked.
                if (peer && peer->QueryAccept(&mt) != S_OK) return E_FAIL;
                HRESULT hr = pin->ReplaceMediaType(&mt);
                if (FAILED(hr)) return hr;
            }
            // Needed even when the type is unchanged, as the same kind of stream may have another
            // index in the new input.
            pin->SetStreamIndex(index);
            pin->SetBufferWishes(buffers, size);
            return S_OK;
        }
        // No pin of that kind yet: make one as in the first set-up.
    }
    HRESULT hr = S_OK;
    pin = new (std::nothrow) COmniOutputPin(this, &m_csState, &m_csSeeking, &hr, name);
    if (!pin) return S_OK;  // the stream stays without a pin
    // This is the reference that m_pins holds; the failure path below gives it back.
    pin->AddRef();
    if (FAILED(hr) || FAILED(pin->AddMediaType(&mt))) {
        pin->Release();
        return S_OK;
    }
    // Offers a second type built from the codec id beside the first. It is skipped when the type
    // is already of that subtype or when there is no stream to take the id from (index -1), and
    // its failure is ignored because the pin already has a usable type.
    if (mt.subtype != MEDIASUBTYPE_AVCodecId && index >= 0) {
        CMediaType twin;
        if (SUCCEEDED(
                omni::MakeCodecIdTwin(mt, m_pContext->streams[index]->codecpar->codec_id, &twin)))
            pin->AddMediaType(&twin);
    }
    pin->SetStreamIndex(index);
    pin->SetKind(kind);
    pin->SetBufferWishes(buffers, size);
    m_pins.push_back(pin);
    // Makes pin enumerators already handed out notice that the pin list has changed.
    IncrementPinVersion();
    (video ? m_bHasVideoPin : m_bHasAudioPin) = true;
    return S_OK;
}

// Video is settled first because the audio choice depends on its program. Either kind may be
// missing, but not both. Discarding and durations come last, since they need the final stream
// indexes.
HRESULT COmnidemux::CreateStreams() {
    AVFormatContext* ctx = m_pContext;
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        TracePrint(5, "Omnidemux stream %u: id %d, type %d\n", i, ctx->streams[i]->id,
                   static_cast<int>(ctx->streams[i]->codecpar->codec_type));
    for (unsigned i = 0; i < ctx->nb_programs; ++i)
        TracePrint(5, "Omnidemux program %u: id %d, number %d, pmt %d, pcr %d, streams %u\n", i,
                   ctx->programs[i]->id, ctx->programs[i]->program_num, ctx->programs[i]->pmt_pid,
                   ctx->programs[i]->pcr_pid, ctx->programs[i]->nb_stream_indexes);

    // The related program: the ProgramIndex-th one (1-based).
    int related = -1, wantedVideo = -1;
    // ProgramIndex 2 selects programs[1]. Zero, a negative value or one past the last program
    // leaves no preference.
    if (m_settings.programIndex > 0 &&
        static_cast<unsigned>(m_settings.programIndex) <= ctx->nb_programs) {
        const AVProgram* prog = ctx->programs[m_settings.programIndex - 1];
        related = prog->program_num;
        // The loop does not stop at the first match, so with several video streams in the program
        // the last one is wanted.
        for (unsigned k = 0; k < prog->nb_stream_indexes; ++k) {
            const unsigned s = prog->stream_index[k];
            if (s < ctx->nb_streams && ctx->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                wantedVideo = static_cast<int>(s);
        }
    }
    // FFmpeg's related-stream argument is a stream index; the program's
    // streams are found through its video stream.
    const int relatedStream = wantedVideo;
    // A wanted index of -1 lets FFmpeg choose; any other restricts the search to that stream.
    // Failures are negative error codes, folded to -1 below.
    int v =
        m_ff->av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, wantedVideo, relatedStream, nullptr, 0);
    m_nVideoStreamID = v < 0 ? -1 : v;
    if (m_nVideoStreamID >= 0) {
        const AVStream* st = ctx->streams[m_nVideoStreamID];
        m_nVideoPID = st->id;
        CMediaType mt;
        HRESULT hr = BuildType(m_nVideoStreamID, true, &mt);
        if (FAILED(hr)) {
            PostLiveEvent(omni::OMNI_EVENT_TYPE_LIVE, omni::OMNI_EVENT_TYPE);
            return hr;
        }
        // Multiplied in 64 bits, so damaged dimensions cannot overflow before the bounds are
        // applied.
        LONGLONG area = static_cast<LONGLONG>(st->codecpar->width) * st->codecpar->height;
        LONG size, buffers;
        if (m_bLive || m_bUrlSwitchMode) {
            size = area == 0 ? kVideoPinDefault
                             : static_cast<LONG>(area < kVideoPinCap ? area : kVideoPinCap);
            buffers = kLiveBuffers;
        } else {
            // A 1920x1080 file asks for 2073600; 3840x2160 gives 8294400 and is cut to 4194304.
            // Unknown dimensions fall back to the default.
            size = static_cast<LONG>(area <= 0                 ? kVideoPinDefault
                                     : area < kFileVideoPinCap ? area
                                                               : kFileVideoPinCap);
            buffers = kFileVideoBuffers;
        }
        hr = TakeStreamOnPin(mt, m_nVideoStreamID, OmniStreamKind::Video, buffers, size);
        if (FAILED(hr)) return hr;
    }

    // Audio of a transport stream comes from the video's program: its first
    // audio stream that has channels or a sample rate.
    int wantedAudio = -1, counted = 0;
    if (m_bIsTS && m_nVideoStreamID >= 0) {
        if (const AVProgram* prog =
                m_ff->av_find_program_from_stream(ctx, nullptr, m_nVideoStreamID)) {
            for (unsigned k = 0; k < prog->nb_stream_indexes; ++k) {
                const unsigned s = prog->stream_index[k];
                if (s >= ctx->nb_streams || static_cast<int>(s) == m_nVideoStreamID ||
                    ctx->streams[s]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
                    continue;
                // Counts audio streams up to the first usable one. Only zero or not matters later:
                // it separates a program without audio from one whose audio parameters are not
                // known yet.
                ++counted;
                const AVCodecParameters* p = ctx->streams[s]->codecpar;
                if (p->ch_layout.nb_channels != 0 || p->sample_rate != 0) {
                    wantedAudio = static_cast<int>(s);
                    break;
                }
            }
        }
    }
    // With video present, a transport stream never borrows audio from another program. One without
    // video still goes through FFmpeg's choice below.
    if (m_bIsTS && m_nVideoStreamID >= 0 && wantedAudio < 0) {
        m_nAudioStreamID = -1;
    } else {
        int a = m_ff->av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, wantedAudio, relatedStream,
                                          nullptr, 0);
        m_nAudioStreamID = a < 0 ? -1 : a;
    }
    if (m_nAudioStreamID < 0) {
        // The program lists audio but its parameters are unknown, so an audio pin is offered with
        // a placeholder type and no stream (-1). The result is ignored: opening goes on with video
        // alone.
        if (m_bLive && m_nVideoStreamID >= 0 && counted > 0) {
            CMediaType mt;
            if (SUCCEEDED(omni::BuildPlaceholderAudioType(&mt)))
                TakeStreamOnPin(mt, -1, OmniStreamKind::Audio, kLiveBuffers, kAudioPinSize);
        }
    } else {
        const AVStream* st = ctx->streams[m_nAudioStreamID];
        m_nAudioPID = st->id;
        CMediaType mt;
        HRESULT hr = BuildType(m_nAudioStreamID, false, &mt);
        if (FAILED(hr)) {
            PostLiveEvent(omni::OMNI_EVENT_TYPE_LIVE, omni::OMNI_EVENT_TYPE);
            return hr;
        }
        const LONG size =
            st->codecpar->codec_id == AV_CODEC_ID_APE ? kApeAudioPinSize : kAudioPinSize;
        hr = TakeStreamOnPin(mt, m_nAudioStreamID, OmniStreamKind::Audio, kLiveBuffers, size);
        if (FAILED(hr)) return hr;
    }
    if (m_nVideoStreamID < 0 && m_nAudioStreamID < 0) {
        PostLiveEvent(omni::OMNI_EVENT_NO_STREAMS_LIVE, omni::OMNI_EVENT_NO_STREAMS);
        return E_FAIL;
    }
    DiscardUselessStreams();
    ComputeDurations();
    TracePrint(4, "Omnidemux CreateStreams video %d, audio %d, wanted audio %d, related %d\n",
               m_nVideoStreamID, m_nAudioStreamID, wantedAudio, related);
    return S_OK;
}

void COmnidemux::ComputeDurations(bool pinsToo) {
    REFERENCE_TIME video =
        m_nVideoStreamID >= 0 ? StreamDuration(m_pContext->streams[m_nVideoStreamID]) : 0;
    REFERENCE_TIME audio =
        m_nAudioStreamID >= 0 ? StreamDuration(m_pContext->streams[m_nAudioStreamID]) : 0;
    // If either chosen stream lacks a duration, both take the container's. That is in
    // microseconds, so 5000000 becomes 50000000 units of 100 ns; the bound of a tenth of
    // kLargestTime keeps the multiplication in range. Without a usable value the duration is
    // kLargestTime.
    if ((m_nVideoStreamID >= 0 && video <= 0) || (m_nAudioStreamID >= 0 && audio <= 0)) {
        const int64_t d = m_pContext->duration;
        video = audio = d > 0 && d != AV_NOPTS_VALUE && d < COutputPin::kLargestTime / 10
                            ? d * 10
                            : COutputPin::kLargestTime;
    }
    // A live input has no end, whatever its headers say; otherwise the longer track decides.
    m_rtDuration = m_bLive ? COutputPin::kLargestTime : (video > audio ? video : audio);
    // Returns before the seeking lock, which the puller thread must not take.
    if (!pinsToo) return;
    // Seeking before pin list, as the lock order demands. TakeStreamOnPin has released the
    // pin-list lock by the time CreateStreams calls this.
    CAutoLock seeking(&m_csSeeking);
    CAutoLock lock(&m_csPins);
    for (COmniOutputPin* pin : m_pins) {
        // Both stop values go back to "no stop", so one set by an earlier seek does not cut the
        // new input short.
        pin->SetSeekingDuration(m_rtDuration);
        pin->SetRequestedStop(COutputPin::kLargestTime);
        pin->SetStopPosition(COutputPin::kLargestTime);
    }
}
