// The program and stream tables, program switching and the discarding of
// other programs' streams.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "baseclasses/trace.h"
#include "omni_demux.h"
#include "omnicore/omni_events.h"
#include "program_table.h"

using demux::kTrackAudio;
using demux::kTrackVideo;
using demux::ProgramSwitchRequest;
using demux::SplitterProgramInfo;
using demux::SplitterStreamEntry;
using demux::SplitterStreamList;
using demux::SplitterTrackInfo;

namespace {

constexpr LONG kVideoPinCap = 819200;
constexpr LONG kVideoPinDefault = 414720;
constexpr LONG kAudioPinSize = 204800;
constexpr LONG kPinBuffers = 100;

bool IsVideo(const AVStream* st) { return st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO; }
bool IsAudio(const AVStream* st) { return st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO; }

// The frame rate the stream's codec runs at: r_frame_rate, else avg_frame_rate.
AVRational CodecRate(const AVStream* st) {
    return st->r_frame_rate.num > 0 && st->r_frame_rate.den > 0 ? st->r_frame_rate
                                                                : st->avg_frame_rate;
}

// Frames per second times 100, truncated: 30000/1001 gives 2997. The product is taken in 64 bits
// because a large numerator times 100 can exceed 32, and an unset or invalid rate yields 0, which
// BuildStreamList takes as unknown.
INT32 Rate100(AVRational r) {
    return r.num > 0 && r.den > 0 ? static_cast<INT32>(static_cast<int64_t>(r.num) * 100 / r.den)
                                  : 0;
}

}  // namespace

// The pointers are cleared because both build methods begin by freeing whatever list is still
// held; a stale pointer would be freed twice.
void COmnidemux::FreeProgramLists() {
    demux::FreeProgramTable(m_pProgramList);
    demux::FreeStreamTable(m_pStreamList);
    m_pProgramList = nullptr;
    m_pStreamList = nullptr;
}

HRESULT COmnidemux::BuildProgramList() {
    if (!m_pContext) return E_POINTER;
    demux::FreeProgramTable(m_pProgramList);
    m_pProgramList = nullptr;
    const HRESULT hr = omni::BuildProgramTable(*m_pContext, m_ff->av_dict_get, m_nVideoStreamID,
                                               m_nAudioStreamID, &m_pProgramList);
    // A failure here drops the stream table as well as the program table.
    if (FAILED(hr)) FreeProgramLists();
    return hr;
}

HRESULT COmnidemux::BuildStreamList() {
    if (!m_pContext) return E_POINTER;
    demux::FreeStreamTable(m_pStreamList);
    m_pStreamList = nullptr;
    // Goes false as soon as one node or entry can't be appended. The whole table is then freed at
    // the end, so m_pStreamList is either complete or null.
    bool complete = true;
    const AVFormatContext* ctx = m_pContext;
    const char* format = ctx->iformat ? ctx->iformat->name : "";
    const bool flv = std::strcmp(format, "flv") == 0 || std::strcmp(format, "live_flv") == 0;
    // Duration in milliseconds, or -1 when it is live, unknown, zero or too large for the field. A
    // stream duration of 900000 at 1/90000 is 10 seconds and gives 10000. The container's duration
    // stands in only when the stream has no usable time base, not when its own duration is
    // missing.
    auto durationMs = [&](const AVStream* st) -> INT32 {
        if (m_bLive) return -1;
        long double seconds = 0;
        if (st->time_base.den > 0)
            seconds = st->duration == AV_NOPTS_VALUE ? 0
                                                     : static_cast<long double>(st->duration) *
                                                           st->time_base.num / st->time_base.den;
        else if (ctx->duration != AV_NOPTS_VALUE)
            seconds = static_cast<long double>(ctx->duration) / 1000000;
        const long double ms = seconds * 1000;
        return ms > 0 && ms < 0x7FFFFFFF ? static_cast<INT32>(ms) : -1;
    };
    // Appends the audio and video streams of one program to its node. Without an index array the
    // counter itself is the stream index, which is how a container without programs lists all its
    // streams.
    auto addEntries = [&](SplitterStreamList* node, const unsigned* indexes, unsigned count) {
        if (!node) {
            complete = false;
            return;
        }
        for (unsigned k = 0; k < count; ++k) {
            const unsigned i = indexes ? indexes[k] : k;
            if (i >= ctx->nb_streams) continue;
            const AVStream* st = ctx->streams[i];
            const AVCodecParameters* p = st->codecpar;
            const INT32 rate =
                p->bit_rate > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<INT32>(p->bit_rate);
            if (IsVideo(st)) {
                INT32 fps100;
                // Transport and program streams prefer r_frame_rate; other formats report the
                // average rate, and of those only FLV falls back to r_frame_rate when the average
                // is unknown.
                if (m_bIsTS || m_bIsPS) {
                    fps100 = Rate100(CodecRate(st));
                } else {
                    fps100 = Rate100(st->avg_frame_rate);
                    if (fps100 == 0 && flv) fps100 = Rate100(CodecRate(st));
                }
                // Display aspect ratio from the frame size and the pixel shape. 720x576 with 16:15
                // pixels gives 11520:8640, and dividing by the common divisor 2880 leaves 4:3. The
                // divisor is 0 when both sides are 0, so the division is guarded.
                int64_t ax = p->width, ay = p->height;
                if (p->sample_aspect_ratio.num > 0 && p->sample_aspect_ratio.den > 0) {
                    ax *= p->sample_aspect_ratio.num;
                    ay *= p->sample_aspect_ratio.den;
                }
                const int64_t g = std::gcd(ax, ay);
                if (g > 0) {
                    ax /= g;
                    ay /= g;
                }
                complete &= demux::AppendVideo(
                    node, {st->id, static_cast<INT32>(p->codec_id), durationMs(st), rate, fps100,
                           p->width, p->height, static_cast<INT32>(ax), static_cast<INT32>(ay)});
            } else if (IsAudio(st)) {
                INT32 bits = 16;
                if (p->format == AV_SAMPLE_FMT_U8 || p->format == AV_SAMPLE_FMT_U8P) bits = 8;
                if (p->format == AV_SAMPLE_FMT_S32 || p->format == AV_SAMPLE_FMT_S32P) bits = 32;
                complete &= demux::AppendAudio(
                    node, {st->id, static_cast<INT32>(p->codec_id), durationMs(st), rate,
                           p->ch_layout.nb_channels, p->sample_rate, bits});
            }
        }
    };
    // A container without programs gets a single node numbered -1 holding all streams.
    if (ctx->nb_programs == 0)
        addEntries(demux::AppendStreamProgram(&m_pStreamList, -1, format), nullptr,
                   ctx->nb_streams);
    bool first = true;
    for (unsigned p = 0; p < ctx->nb_programs; ++p) {
        const AVProgram* prog = ctx->programs[p];
        // Programs that are empty or have no positive number are left out, so the format name goes
        // to the first program listed, which need not be the first in the container.
        if (prog->nb_stream_indexes == 0 || prog->program_num <= 0) continue;
        addEntries(
            demux::AppendStreamProgram(&m_pStreamList, prog->program_num, first ? format : nullptr),
            prog->stream_index, prog->nb_stream_indexes);
        first = false;
    }
    if (complete) return S_OK;
    demux::FreeStreamTable(m_pStreamList);
    m_pStreamList = nullptr;
    return E_OUTOFMEMORY;
}

// Moves one kind, video or audio, to another stream: builds its media type, records the stream as
// chosen, then brings the matching pin's types, stream index and buffer wishes into line. The
// choice is a reference to the filter's member, so it stays changed even when there is no such pin
// or a later step fails.
HRESULT COmnidemux::SwitchKind(bool video, int index, int programNumber, bool fromEngine) {
    int& chosen = video ? m_nVideoStreamID : m_nAudioStreamID;
    if (index == chosen) return S_OK;  // an unchanged stream is kept
    const int found = m_ff->av_find_best_stream(
        m_pContext, video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO, index, -1, nullptr, 0);
    (void)programNumber;  // FFmpeg relates streams by stream index, not program
    // No usable stream counts as success and leaves the current one in place. A type that can't be
    // built is an error, but it too returns before the choice is touched.
    if (found < 0) return S_OK;
    CMediaType mt;
    HRESULT hr = BuildType(found, video, &mt);
    if (FAILED(hr)) return hr;
    chosen = found;
    const AVStream* st = m_pContext->streams[found];
    (video ? m_nVideoPID : m_nAudioPID) = st->id;
    CAutoLock lock(&m_csPins);
    COmniOutputPin* pin = FindPinByName(video ? u"Video" : u"Audio");
    if (!pin) return S_OK;
    CMediaType old;
    pin->GetMediaType(0, &old);
    // Tells whether the connected side would notice a change. Video compares subtype, width and
    // height; audio compares subtype, channels and sample rate. The format block sizes are tested
    // first in each condition, so a missing or short block is not read and counts as different.
    bool same = old.subtype == mt.subtype;
    if (same && video) {
        const auto* a = reinterpret_cast<const VIDEOINFOHEADER2*>(old.pbFormat);
        const auto* b = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
        same = old.cbFormat >= sizeof(VIDEOINFOHEADER2) &&
               mt.cbFormat >= sizeof(VIDEOINFOHEADER2) &&
               a->bmiHeader.biWidth == b->bmiHeader.biWidth &&
               a->bmiHeader.biHeight == b->bmiHeader.biHeight;
    } else if (same) {
        const auto* a = reinterpret_cast<const WAVEFORMATEX*>(old.pbFormat);
        const auto* b = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
        same = old.cbFormat >= sizeof(WAVEFORMATEX) && mt.cbFormat >= sizeof(WAVEFORMATEX) &&
               a->nChannels == b->nChannels && a->nSamplesPerSec == b->nSamplesPerSec;
    }
    IPin* peer = pin->GetConnected();
    // A changed audio type is always put to the connected pin, a changed video type only in
    // multi-file UDP play. When nobody is asked, the answer stays S_FALSE and the type list is
    // rebuilt below instead.
    const bool ask = !video || m_settings.udpMultiFilePlay;
    HRESULT accepted = S_FALSE;
    if (!same && ask && peer) {
        accepted = peer->QueryAccept(&mt);
        TracePrint(4,
                   video ? "Dynamic connect Video stream hr = %lld\n"
                         : "Dynamic connect Audio stream hr = %lld\n",
                   static_cast<long long>(accepted));
    }
    // An accepted type replaces the pin's type directly, as does a request from outside the engine
    // on an unconnected pin. Otherwise the old types are cleared first, so a later connection
    // can't pick the previous stream's format, and an engine switch on a connected pin marks a
    // discontinuity.
    if (accepted == S_OK || (!peer && !fromEngine)) {
        hr = pin->ReplaceMediaType(&mt);
        if (FAILED(hr)) return hr;
    } else {
        pin->ClearMediaTypes();
        pin->AddMediaType(&mt);
        if (fromEngine && peer) pin->MarkDiscontinuity();
    }
    // Offers the same stream a second time by codec id, after the preferred type. A twin that
    // can't be made is skipped without failing the switch.
    if (mt.subtype != MEDIASUBTYPE_AVCodecId) {
        CMediaType twin;
        if (SUCCEEDED(omni::MakeCodecIdTwin(mt, st->codecpar->codec_id, &twin)))
            pin->AddMediaType(&twin);
    }
    pin->SetStreamIndex(found);
    if (video) {
        // The picture area serves as buffer size up to a cap: 640x480 asks for 307200 bytes,
        // 1920x1080 would be 2073600 and is held at 819200, and an unknown size takes the default.
        // The 64-bit product keeps large dimensions from overflowing.
        const LONGLONG area = static_cast<LONGLONG>(st->codecpar->width) * st->codecpar->height;
        pin->SetBufferWishes(
            kPinBuffers, area <= 0 ? kVideoPinDefault
                                   : static_cast<LONG>(area < kVideoPinCap ? area : kVideoPinCap));
    } else {
        pin->SetBufferWishes(kPinBuffers, kAudioPinSize);
    }
    return S_OK;
}

// Resolves the request to stream indexes through the program list, then switches at most one
// stream of each kind. In the request an id of -1 accepts any track and -2 leaves that kind alone.
// Callers other than the engine must have the filter stopped. S_FALSE means that nothing was asked
// for.
HRESULT COmnidemux::SwitchProg(const demux::ProgramSwitchRequest* request, bool fromEngine) {
    if (!request || !m_pContext) return E_POINTER;
    const ProgramSwitchRequest r = *request;
    TracePrint(5,
               "Omnidemux SwitchProg nIndex = %d, dwProgramID = %d, video %d, audio %d, sub %d\n",
               r.programNumber, r.programId, r.videoId, r.audioId, r.otherId);
    if (!fromEngine && m_State != State_Stopped) {
        TracePrint(3, "bChangeStream is FALSE. m_state is not state_stoped!\n");
        PostLiveEvent(omni::OMNI_EVENT_TYPE_LIVE, omni::OMNI_EVENT_TYPE);
        return E_NOTIMPL;
    }
    // A program is named by its number, or by its position in the program
    // list with a negative number (the player's index marker).
    const bool pidsAny = r.videoId < 0 && r.audioId < 0 && r.otherId < 0;
    // Number -1 with id 2 picks the third entry of the list, as positions count from 0.
    const bool byPosition = r.programNumber < 0 && r.programId >= 0;
    // A reset reopens with nothing chosen: "nothing asked" then means any stream.
    const bool mayBeNothing =
        pidsAny && r.programNumber <= 0 && !m_settings.udpMultiFilePlay && !fromEngine;
    // A request by position can't be judged empty yet, because only the list shows whether that
    // position exists; the same test is repeated once the list has been searched.
    if (mayBeNothing && !byPosition) return S_FALSE;
    if (!m_pProgramList && FAILED(BuildProgramList())) {
        PostLiveEvent(omni::OMNI_EVENT_STREAM_INFO_LIVE, omni::OMNI_EVENT_STREAM_INFO);
        return E_FAIL;
    }
    const SplitterProgramInfo* target = nullptr;
    int position = 0;
    for (const SplitterProgramInfo* p = m_pProgramList; p && !target; p = p->next, ++position)
        if (byPosition ? position == r.programId : p->programNumber == r.programNumber) target = p;
    if (mayBeNothing && !target) return S_FALSE;
    // Requests from the engine itself don't overwrite the remembered one, so m_primary keeps what
    // the outside caller last asked for.
    if (!fromEngine) {
        m_primary.nIndex = r.programNumber;
        m_primary.dwProgramID = r.programId;
        m_primary.videoPid = r.videoId;
        m_primary.audioPid = r.audioId;
        m_primary.subtitlePid = r.otherId;
    }
    // Resolve the PIDs in the program asked for, or across all programs when
    // none is, the first fitting track of each kind.
    int videoIndex = -1, audioIndex = -1;
    const int resolvedProgram = target ? target->programNumber : 0;
    for (const SplitterProgramInfo* p = target ? target : m_pProgramList; p;
         p = target ? nullptr : p->next) {
        for (SplitterTrackInfo* t = p->firstTrack; t; t = t->next) {
            // The index test keeps the first fitting track; later ones with the same id are passed
            // over.
            if (t->kind == kTrackVideo && videoIndex < 0 &&
                (r.videoId == -1 || t->streamId == r.videoId))
                videoIndex = t->streamIndex;
            if (t->kind == kTrackAudio && audioIndex < 0 &&
                (r.audioId == -1 || t->streamId == r.audioId))
                audioIndex = t->streamIndex;
        }
    }
    // A missing video track is tolerated as long as an audio track was found. Audio is stricter:
    // any audio id from -1 up needs a fitting track, even if video was found. Both checks come
    // before the first SwitchKind, so a refusal leaves the streams in use unchanged.
    if (r.videoId != -2 && videoIndex < 0 && audioIndex < 0) {
        PostLiveEvent(omni::OMNI_EVENT_NO_PID_LIVE, omni::OMNI_EVENT_NO_VIDEO_PID);
        return E_FAIL;
    }
    if (r.audioId >= -1 && audioIndex < 0) {
        PostLiveEvent(omni::OMNI_EVENT_NO_PID_LIVE, omni::OMNI_EVENT_NO_AUDIO_PID);
        return E_FAIL;
    }
    // Switch within the resolved program (every stream when it is 0).
    std::vector<unsigned> walk;
    // The loop is skipped when no program was resolved. The walk then stays empty and is filled
    // with all streams below, as it is for a program that lists none.
    for (unsigned p = 0; p < m_pContext->nb_programs && resolvedProgram != 0; ++p) {
        const AVProgram* prog = m_pContext->programs[p];
        if (prog->program_num != resolvedProgram) continue;
        walk.assign(prog->stream_index, prog->stream_index + prog->nb_stream_indexes);
        break;
    }
    if (walk.empty())
        for (unsigned i = 0; i < m_pContext->nb_streams; ++i) walk.push_back(i);
    // "Any stream" keeps the current one when the program holds it.
    auto holds = [&](int index) {
        return index >= 0 &&
               std::find(walk.begin(), walk.end(), static_cast<unsigned>(index)) != walk.end();
    };
    // With video stream 0 in use and id -1, a program holding streams 0 and 1 leaves video closed,
    // while one holding 4 and 5 opens it for a switch.
    bool videoOpen = r.videoId != -2 && !(r.videoId == -1 && holds(m_nVideoStreamID));
    bool audioOpen = r.audioId != -2 && !(r.audioId == -1 && holds(m_nAudioStreamID));
    HRESULT hr = S_OK;
    for (unsigned i : walk) {
        if (i >= m_pContext->nb_streams) continue;
        const AVStream* st = m_pContext->streams[i];
        // A kind is closed after its first attempt, even a failed one, so no second stream is
        // tried. The failure is kept in hr while the other kind and the marking that follows still
        // go ahead.
        if (audioOpen && IsAudio(st) && !omni::DatalessAudio(st->codecpar) &&
            (r.audioId == -1 || static_cast<int>(i) == audioIndex)) {
            HRESULT h = SwitchKind(false, static_cast<int>(i), resolvedProgram, fromEngine);
            if (FAILED(h)) hr = h;
            audioOpen = false;
        } else if (videoOpen && IsVideo(st) &&
                   (r.videoId == -1 || static_cast<int>(i) == videoIndex)) {
            HRESULT h = SwitchKind(true, static_cast<int>(i), resolvedProgram, fromEngine);
            if (FAILED(h)) hr = h;
            videoOpen = false;
        }
        if (!videoOpen && !audioOpen) break;
    }
    // Without a program named, the one holding both chosen tracks is current.
    MarkPrograms(target ? resolvedProgram : -1);
    // Has to follow the switches, since it works from the stream ids they have just chosen.
    DiscardUselessStreams();
    ComputeDurations(!fromEngine);
    TracePrint(4, "Omnidemux m_nVideoStreamID is %d, m_nAudioStreamID is %d, selectProgram = %d \n",
               m_nVideoStreamID, m_nAudioStreamID, r.programNumber);
    return hr;
}

// Clears all marks, then selects a single program and its chosen tracks. A negative number means
// the first program holding both: with video 0 and audio 2 chosen, programs of streams 0, 1 and 0,
// 2 mark the second.
void COmnidemux::MarkPrograms(int programNumber) {
    for (SplitterProgramInfo* p = m_pProgramList; p; p = p->next) {
        p->selected = 0;
        for (SplitterTrackInfo* t = p->firstTrack; t; t = t->next) t->selected = 0;
    }
    for (SplitterProgramInfo* p = m_pProgramList; p; p = p->next) {
        bool hasVideo = false, hasAudio = false;
        for (SplitterTrackInfo* t = p->firstTrack; t; t = t->next) {
            hasVideo |= t->streamIndex == m_nVideoStreamID;
            hasAudio |= t->streamIndex == m_nAudioStreamID;
        }
        const bool marked =
            programNumber < 0 ? hasVideo && hasAudio : p->programNumber == programNumber;
        if (!marked) continue;
        p->selected = 1;
        bool videoDone = false, audioDone = false;
        for (SplitterTrackInfo* t = p->firstTrack; t; t = t->next) {
            if (!videoDone && t->kind == kTrackVideo && t->streamIndex == m_nVideoStreamID)
                t->selected = videoDone = true;
            if (!audioDone && t->kind == kTrackAudio && t->streamIndex == m_nAudioStreamID)
                t->selected = audioDone = true;
        }
        break;
    }
}

// Tells FFmpeg to discard the streams of all programs but the one containing the chosen video, or
// the chosen audio when there is no video. Streams outside any program keep their setting.
void COmnidemux::DiscardUselessStreams() {
    if (!m_settings.discardUselessStreams || !m_pContext) return;
    const int chosen = m_nVideoStreamID >= 0 ? m_nVideoStreamID : m_nAudioStreamID;
    if (chosen < 0) return;
    AVProgram* keep = m_ff->av_find_program_from_stream(m_pContext, nullptr, chosen);
    if (!keep) return;
    auto mark = [&](AVProgram* prog, AVDiscard d) {
        prog->discard = d;
        for (unsigned k = 0; k < prog->nb_stream_indexes; ++k)
            if (prog->stream_index[k] < m_pContext->nb_streams)
                m_pContext->streams[prog->stream_index[k]]->discard = d;
    };
    for (unsigned p = 0; p < m_pContext->nb_programs; ++p)
        if (m_pContext->programs[p] != keep) mark(m_pContext->programs[p], AVDISCARD_ALL);
    // The kept program is marked last because programs can share streams; a shared one was just
    // set to discard by its other program and has to be restored.
    mark(keep, AVDISCARD_DEFAULT);
}
