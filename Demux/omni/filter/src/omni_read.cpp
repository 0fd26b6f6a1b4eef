// The read step, its errors and seeking.
#include <cerrno>

#include "baseclasses/trace.h"
#include "ravobase/runtime.h"
#include "omni_demux.h"
#include "omnicore/omni_events.h"
#include "sourcecommon/trace_sink.h"

using demux::packet::COutputPin;

namespace {

// Half a second in 100 ns units. A stream is taken as ended once a start time passes the stop by
// more than this.
constexpr REFERENCE_TIME kEndMargin = 5000000;
// Stands in for a read result when there is no open input, so that case goes through ReadError
// like a failed read.
constexpr int kNoInput = -5;

// value x num x 10,000,000 / den, truncated toward zero.
REFERENCE_TIME ToReferenceTime(int64_t value, AVRational tb) {
    // 3003 ticks at 1/90000 give 333666. Floating point keeps the product from overflowing 64 bits
    // before the division; the caller must rule out a zero denominator.
    return static_cast<REFERENCE_TIME>(static_cast<long double>(value) * tb.num * 10000000.0L /
                                       tb.den);
}

}  // namespace

// Setting startTimeMs to zero matters to Receive, which records a new stable starting point only
// while it is zero.
void COmnidemux::ClearTimeState() {
    m_repair.Clear();
    m_repair.s.lastClock[omni::kVideoSlot] = m_repair.s.lastClock[omni::kAudioSlot] = 0;
    m_repair.s.startTimeMs = m_repair.s.startPtsMs = 0;
}

// Copies the filter's present state into the repair object. Receive does this before judging a
// timed audio or video packet, so a switched stream or changed setting takes effect with the next
// such packet.
void COmnidemux::UpdateRepairSource() {
    omni::TimeRepairSource& src = m_repair.source;
    src.live = m_bLive != 0;
    src.transportStream = m_bIsTS;
    src.rtmp = m_bRtmp;
    src.hasVideo = m_nVideoStreamID >= 0;
    src.hasAudio = m_nAudioStreamID >= 0;
    src.strictUdpTs = m_bLive && m_bIsTS && UrlBegins("udp:") && !m_settings.udpMultiFilePlay;
    src.hasTimeSink = m_pTimeSink != nullptr;
    src.wallClockGap = m_nWallClockGap != 0;
    src.stateCount = omni::kStreamStateCount;
    m_repair.ptsAddExtraMs = omni::g_ptsAddExtra.load();
}

// Reads one packet, finds its pin, works out its start time and delivers it. 0 lets reading go on
// and 1 reports the end; read errors and resets return their own result. Each way out after a
// successful read has to free the packet.
int COmnidemux::Receive() {
    if (m_bUrlSwitchMode && !m_bUrlSet) {
        Sleep(2);
        return 0;
    }
    if (UdpMultiFileChanged()) return 0;
    const int ret = m_pContext ? m_ff->av_read_frame(m_pContext, m_pPacket) : kNoInput;
    if (ret < 0) {
        m_ff->av_free_packet(m_pPacket);
        return ReadError(ret);
    }
    // One good read ends a run of failures, so the next failure is timed from its own beginning.
    m_llFirstFailMs = m_llLastCutoffMs = 0;
    m_bCutoffSent = false;
    const bool watching =
        m_bLive && UrlBegins("udp:") && m_settings.backupSwitchInfiniteMode && !m_backups.empty();
    if (watching && m_watch.ProgramTimedOut(static_cast<int64_t>(Ravo_GetTime() / 1000), m_nTimeOut,
                                            m_bHasVideoPin, m_bHasAudioPin)) {
        m_ff->av_free_packet(m_pPacket);
        TracePrint(3,
                   "Omnidemux BackupSwitchInfiniteMode Video or Audio timeout Reset "
                   "Engine.currentTime = %lld, m_llProgramVideoTimeout = %lld,"
                   "m_llProgramAudioTimeout = %lld!\n",
                   static_cast<long long>(Ravo_GetTime() / 1000),
                   static_cast<long long>(m_watch.programVideoMs),
                   static_cast<long long>(m_watch.programAudioMs));
        return ResetOntoNext(nullptr);
    }
    AVPacket* pkt = m_pPacket;
    COmniOutputPin* pin = nullptr;
    {
        CAutoLock lock(&m_csPins);
        // The reference is taken under the lock because the pin is used long after the lock is
        // released. Both ways on from here, the early return and the delivery, have to release it.
        pin = PinForStream(pkt->stream_index);
        if (pin) pin->AddRef();
    }
    if (!pin || !pin->IsConnected() || pkt->stream_index < 0 ||
        static_cast<unsigned>(pkt->stream_index) >= m_pContext->nb_streams) {
        TracePrint(5,
                   "Omnidemux read a frame is not in the selected program, stream_index is %d.\n",
                   pkt->stream_index);
        if (pin) pin->Release();
        m_ff->av_free_packet(pkt);
        return 0;
    }
    const AVRational tb = m_pContext->streams[pkt->stream_index]->time_base;
    bool hasTime = false;
    REFERENCE_TIME rtPTS = 0;
    // The presentation time comes first. Decoding time replaces it only outside transport and
    // program streams, whose packets otherwise stay untimed. The live case also admits a zero
    // denominator and then takes the value as whole multiples of the numerator in seconds,
    // avoiding a division by zero.
    if (pkt->pts != AV_NOPTS_VALUE && tb.den > 0) {
        rtPTS = ToReferenceTime(pkt->pts, tb);
        hasTime = true;
    } else if (!m_bLive && !m_bIsTS && !m_bIsPS && pkt->dts != AV_NOPTS_VALUE && tb.den > 0) {
        rtPTS = ToReferenceTime(pkt->dts, tb);
        hasTime = true;
    } else if (m_bLive && !m_bIsTS && !m_bIsPS && pkt->dts != AV_NOPTS_VALUE && tb.den >= 0) {
        rtPTS = tb.den == 0 ? pkt->dts * 10000000LL * tb.num : ToReferenceTime(pkt->dts, tb);
        hasTime = true;
    }

    omni::TimeState& ts = m_repair.s;
    if (m_bFirstPacket && m_bNeedSync && hasTime) {
        // Video and audio get the same reference, whichever arrives first, so the distance between
        // the two streams is kept.
        ts.refCommon = ts.ref[omni::kVideoSlot] = ts.ref[omni::kAudioSlot] = rtPTS;
        if (m_bLive) ts.lastRaw[omni::kVideoSlot] = ts.lastRaw[omni::kAudioSlot] = rtPTS;
        if (m_pTimeSink) m_pTimeSink->NotifyTimeOffset(rtPTS);
        m_bFirstPacket = false;
    }

    REFERENCE_TIME rtStart = 0, duration = 0;
    const bool isVideo = pkt->stream_index == m_nVideoStreamID;
    const bool isAudio = pkt->stream_index == m_nAudioStreamID;
    bool drop = false;
    if (hasTime && pkt->duration > 0 && tb.den > 0) duration = ToReferenceTime(pkt->duration, tb);
    if ((isVideo || isAudio) && hasTime) UpdateRepairSource();
    if (isVideo && hasTime) {
        m_watch.programVideoMs = 0;
        if (m_repair.CheckChangePTS(true, rtPTS) != 0) {
            TracePrint(4, "Omnidemux Receive Video reverse PTS = %lld, dropped!\n",
                       static_cast<long long>(rtPTS));
            drop = true;
        } else {
            rtStart = m_repair.StartOf(true, rtPTS);
            // Video sent before the first audio packet carries no offset. When the offset is
            // known, the samples still queued are corrected once, before this packet joins them.
            // With an offset of 2000000, a video start of 2400000 becomes 400000.
            if (m_bAudioBased && !m_bLive && m_bAudioOffsetTaken && !m_bAudioOffsetApplied) {
                pin->ApplyAudioOffset(m_rtAudioOffset);
                m_bAudioOffsetApplied = true;
            }
            rtStart -= m_rtAudioOffset;
            if (rtStart > m_rtVStop + kEndMargin) m_bVEnd = true;
            m_repair.Accepted(true, rtPTS, rtStart);
            // Taken once, when video has run for stableTime milliseconds: a setting of 500 waits
            // for a start of 5000000. It pairs the wall clock with the stream time in
            // milliseconds.
            if (ts.startTimeMs == 0 &&
                rtStart >= static_cast<REFERENCE_TIME>(m_settings.stableTime) * 10000) {
                ts.startTimeMs = static_cast<int64_t>(ts.lastClock[omni::kVideoSlot] / 1000);
                ts.startPtsMs = rtStart / 10000;
                TracePrint(4, "init m_tStartTime=%lld ms, m_tStartPTS = %lld ms\n",
                           static_cast<long long>(ts.startTimeMs),
                           static_cast<long long>(ts.startPtsMs));
            }
        }
    } else if (isAudio && hasTime) {
        m_watch.programAudioMs = 0;
        if (m_repair.CheckChangePTS(false, rtPTS) != 0) {
            TracePrint(4, "Omnidemux Receive Audio reverse PTS = %lld, dropped!\n",
                       static_cast<long long>(rtPTS));
            drop = true;
        } else {
            rtStart = m_repair.StartOf(false, rtPTS);
            if (m_bAudioBased && !m_bLive && !m_bAudioOffsetTaken) {
                // The first audio start becomes the offset, so that packet itself starts at 0.
                // Audio that then lands below 0 is dropped, but unlike a reversed PTS it still
                // reaches Accepted.
                m_rtAudioOffset = rtStart;
                m_bAudioOffsetTaken = true;
            }
            rtStart -= m_rtAudioOffset;
            if (m_bAudioBased && !m_bLive && rtStart < 0) {
                TracePrint(4,
                           "Omnidemux Receive Audio reverse happened skip rtStart = %lld, "
                           "m_rtBaseAPTS = %lld\n",
                           static_cast<long long>(rtStart),
                           static_cast<long long>(ts.base[omni::kAudioSlot]));
                drop = true;
            }
            if (rtStart > m_rtAStop + kEndMargin) m_bAEnd = true;
            m_repair.Accepted(false, rtPTS, rtStart);
        }
    }
    if (!drop && m_bLive && !m_settings.udpMultiFilePlay && !isVideo && !isAudio &&
        pkt->stream_index != m_nSubtitleStreamID) {
        TracePrint(5,
                   "Omnidemux skip pkt. pkt stream_index = %d ,m_nVideoStreamID = %d, "
                   "m_nAudioStreamID = %d.\n",
                   pkt->stream_index, m_nVideoStreamID, m_nAudioStreamID);
        drop = true;
    }
    if (!drop && SkipFrames(hasTime, rtStart)) drop = true;
    // A live pin whose kind has no chosen stream holds back delivery for the other kind too.
    const bool placeholder = m_bLive && ((m_bHasVideoPin && m_nVideoStreamID < 0) ||
                                         (m_bHasAudioPin && m_nAudioStreamID < 0));
    const bool delivered = !drop && !placeholder;
    if (delivered) DeliverOnPin(pin, hasTime, rtStart, duration);
    pin->Release();
    if (watching && delivered) {
        const int64_t nowMs = static_cast<int64_t>(Ravo_GetTime() / 1000);
        (isVideo ? m_watch.sendVideoMs : m_watch.sendAudioMs) = nowMs;
        if (m_watch.SendTimedOut(nowMs, m_nTimeOut, m_bHasVideoPin, m_bHasAudioPin)) {
            m_ff->av_free_packet(pkt);
            TracePrint(3,
                       "Omnidemux backupInfiniteMode send Video or Audio timeout Reset "
                       "Engine.currentTime = %lld, m_llSendVideoTimeout = %lld,"
                       "m_llSendAudioTimeout = %lld!\n",
                       static_cast<long long>(nowMs), static_cast<long long>(m_watch.sendVideoMs),
                       static_cast<long long>(m_watch.sendAudioMs));
            return ResetOntoNext(nullptr);
        }
        // Untimed packets and starts at or below zero are left out of the duplicate count.
        if (hasTime && rtStart > 0 &&
            m_watch.DuplicatedPts(isVideo, rtStart,
                                  isVideo ? m_settings.videoPtsDuplicatedCount
                                          : m_settings.audioPtsDuplicatedCount)) {
            m_ff->av_free_packet(pkt);
            return ResetOntoNext(
                "Omnidemux backupInfiniteMode Video or Audio PTS Duplicated and data error Reset "
                "Engine.");
        }
    }
    m_ff->av_free_packet(pkt);
    return m_bVEnd && m_bAEnd ? 1 : 0;
}

void COmnidemux::DeliverOnPin(COmniOutputPin* pin, bool hasTime, REFERENCE_TIME rtStart,
                              REFERENCE_TIME duration) {
    demux::packet::SampleStamp stamp;
    stamp.hasTime = hasTime;
    // Without a duration the stop is one unit after the start, so 400000 gives 400001 and the
    // sample is never empty. A negative start marks preroll.
    stamp.start = rtStart;
    // The stop follows the start it belongs to, not the requested start.
    stamp.stop = rtStart + duration + (duration > 0 ? 0 : 1);
    stamp.preroll = hasTime && rtStart < 0;
    // A decoder starting after a seek or flush needs a key frame.
    stamp.keyFrame = (m_pPacket->flags & AV_PKT_FLAG_KEY) != 0;
    HRESULT hr = pin->DeliverPacket(m_pPacket->data, m_pPacket->size, nullptr, 0, stamp);
    if (FAILED(hr))
        TracePrint(3, "Omnidemux deliver failed 0x%x, stream %d\n", static_cast<unsigned>(hr),
                   pin->StreamIndex());
}

// Decides whether a live packet is skipped at the start. RTMP drops starts from 0 up to the
// configured milliseconds and lets negative ones pass. Other sources drop what covers the time
// between m_llInitTime and m_llRunTime: 1000000 and 1500000 microseconds give a delay of 5000000.
bool COmnidemux::SkipFrames(bool hasTime, REFERENCE_TIME rtStart) {
    if (!m_bLive || (UrlBegins("udp:") && !m_settings.udpSkipFrame)) return false;
    if (m_bRtmp) {
        const bool skip =
            rtStart >= 0 &&
            rtStart < static_cast<REFERENCE_TIME>(m_settings.rtmpFirstSkipTime) * 10000;
        if (skip)
            TracePrint(5, "Omnidemux SkipFrames rtStart = %lld\n", static_cast<long long>(rtStart));
        return skip;
    }
    if (m_llRunTime <= m_llInitTime) return false;
    const REFERENCE_TIME delay = static_cast<REFERENCE_TIME>(m_llRunTime - m_llInitTime) * 10;
    // The packet that reaches the delay is still dropped, but both times are now 0, so the next
    // call skips nothing and the next timed packet can set a new reference. Until then untimed
    // packets are dropped too.
    if (hasTime && rtStart >= delay) {
        m_bFirstPacket = true;
        m_llRunTime = m_llInitTime = 0;
        ClearTimeState();
    }
    return true;
}

int COmnidemux::ReadError(int ret) {
    // A read given up for a command of the puller ends nothing.
    if (m_bInterrupt.load()) return 0;
    if (ret == AVERROR_EOF && !m_bLive) {
        TracePrint(4, "Omnidemux Receive EOF!\n");
        return 1;
    }
    if (ret == AVERROR(EAGAIN)) {
        if (m_bLive && m_bRtmp) return RtmpReset();
        Sleep(1);
        return 0;
    }
    if (ret == AVERROR(ETIMEDOUT) && m_settings.noTimeout) {
        TracePrint(3, "Omnidemux AVERROR(ETIMEDOUT)!\n");
        Sleep(1);
        return 0;
    }
    AVIOContext* pb = m_pContext ? m_pContext->pb : nullptr;
    // For a file any remaining error ends the stream. The error event is left out when the input
    // had reached its end, except for an unseekable source of unknown length, where nothing shows
    // whether that end is the real one.
    if (!m_bLive) {
        const bool unknownLength =
            m_pContext && (m_pContext->duration == AV_NOPTS_VALUE || m_pContext->duration <= 0);
        if (pb && !pb->seekable && unknownLength) {
            TracePrint(3, "Omnidemux eof_reached %d\n", pb->eof_reached);
            WriteDump(ret);
            TracePostEvent(omni::OMNI_EVENT_READ_ERROR);
        } else if (!pb || !pb->eof_reached) {
            TracePostEvent(omni::OMNI_EVENT_READ_ERROR);
        }
        TracePrint(4, "Omnidemux return S_FALSE, EOS!\n");
        return 1;
    }
    return LiveReadError(ret);
}

// Serves both changes of the seeking range. A new start repositions the input and resets all
// timing; a new stop only moves the limits. The puller is paused before the read-loop lock is
// taken, and restarted if it was running, even when the seek failed.
HRESULT COmnidemux::Seek(REFERENCE_TIME start, REFERENCE_TIME stop, int streamIndex,
                         bool startChanged) {
    if (!m_pContext || !m_pPuller) return E_POINTER;
    if (streamIndex < 0 || (streamIndex != m_nVideoStreamID && streamIndex != m_nAudioStreamID))
        return E_FAIL;
    const bool wasRunning = m_pPuller->State() == demux::packet::CPullPin::CmdRun;
    m_pPuller->Pause();
    HRESULT hr = S_OK;
    {
        CAutoLock loop(&m_csReadLoop);
        if (startChanged) {
            // The video stream leads even when the audio pin asks, and the target has to be in
            // that stream's time base.
            const int stream = m_nVideoStreamID >= 0 ? m_nVideoStreamID : streamIndex;
            const AVStream* st = m_pContext->streams[stream];
            const int64_t first = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
            const int64_t us =
                static_cast<int64_t>(static_cast<long double>(start) / 10000000.0L * 1000000.0L);
            // A start of 100000000 is 10 seconds, or 900000 ticks at 1/90000; a stream beginning
            // at 126000 is sought at 1026000.
            const int64_t ts =
                m_ff->av_rescale_q(us, AVRational{1, 1000000}, st->time_base) + first;
            if (!m_bLive) {
                hr = ts != 0 ? m_ff->av_seek_frame(m_pContext, stream, ts, AVSEEK_FLAG_BACKWARD)
                             : m_ff->av_seek_frame(m_pContext, stream, 0, AVSEEK_FLAG_FRAME);
            }
            ClearTimeState();
            m_watch.Clear();
            omni::TimeState& t = m_repair.s;
            // The reference is the requested position, not the packet found there: a backward seek
            // may land earlier. Clearing m_bFirstPacket keeps Receive from replacing it with that
            // earlier packet's time.
            t.refCommon = t.ref[omni::kVideoSlot] = t.ref[omni::kAudioSlot] =
                m_ff->av_rescale_q(ts, st->time_base, AVRational{1, 1000000}) * 10;
            m_bFirstPacket = false;
            m_rtAudioOffset = 0;
            m_bAudioOffsetTaken = m_bAudioOffsetApplied = false;
            CAutoLock pins(&m_csPins);
            for (COmniOutputPin* pin : m_pins) {
                pin->SetNewSegmentStart(start);
                pin->ClearAudioOffset();
            }
        } else {
            // A stop of -1 means no limit. The end limits are relative to the start, as are the
            // times Receive compares with them: from 10 to 25 seconds leaves 15.
            const REFERENCE_TIME end = stop == -1 ? COutputPin::kLargestTime : stop;
            m_rtVStop = m_rtAStop = end - start;
            CAutoLock pins(&m_csPins);
            for (COmniOutputPin* pin : m_pins) {
                pin->SetSeekingDuration(m_rtDuration);
                pin->SetStopPosition(end);
            }
        }
    }
    if (wasRunning) m_pPuller->Start();
    return hr;
}
