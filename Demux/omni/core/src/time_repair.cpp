/*
 * Keeps output times continuous when the incoming PTS wraps, jumps or runs backwards. Each
 * packet's PTS goes through CheckChangePTS, which may move the ref and base of a track; StartOf
 * then maps the PTS to a start time, and Accepted records both as the reference for the next
 * packet. Two methods share this state: one counts steady packets before moving both tracks
 * together, the other confirms a jump or reverse and moves the tracks one after the other. RefTime
 * values are in 100 ns units and the clock in microseconds.
 */
#include "omnicore/time_repair.h"

#include "baseclasses/trace.h"
#include "omnicore/omni_events.h"

namespace omni {

namespace {

RefTime Abs(RefTime v) { return v < 0 ? -v : v; }
const char* KindName(int slot) { return slot == kVideoSlot ? "Video" : "Audio"; }
long long LL(int64_t v) { return static_cast<long long>(v); }

}  // namespace

// A stamp is valid when it lies close to the last one received on its own track and, if the other
// track exists, close to that one too. With strictUdpTs and no other track, nothing is valid.
bool CTimeRepair::Valid(bool isVideo, RefTime rtPTS) const {
    const int own = isVideo ? kVideoSlot : kAudioSlot;
    const int other = 1 - own;
    RefTime otherGap = 0;
    if (Exists(other))
        otherGap = Abs(rtPTS - s.latestReceived[other]);
    else if (source.strictUdpTs)
        return false;
    return Abs(rtPTS - s.latestReceived[own]) <= kOwnValidWindow && otherGap <= kOtherValidWindow;
}

// Returns 0 when the packet's time can be used and 1 while a break is still being judged.
int CTimeRepair::CheckChangePTS(bool isVideo, RefTime rtPTS) {
    const int answer = Decide(isVideo, rtPTS);
    // Must follow Decide, which compares the new stamp with the previous one; stored earlier, the
    // own-track gap would be 0 every time.
    s.latestReceived[isVideo ? kVideoSlot : kAudioSlot] = rtPTS;
    TracePrint(5, "COmnidemux::CheckChangePTS update lastV or lastA receivedPTS to rtPTS, %lld\n",
               LL(rtPTS));
    return answer;
}

int CTimeRepair::Decide(bool isVideo, RefTime rtPTS) {
    const int own = isVideo ? kVideoSlot : kAudioSlot;
    const int other = 1 - own;
    const bool both = source.hasVideo && source.hasAudio;
    // Counting steady packets needs both tracks, and is used for live RTMP and for transport
    // streams that are live or have a time sink.
    if ((source.live && source.rtmp && both) ||
        ((source.live || source.hasTimeSink) && source.transportStream && both))
        return StreamStateMethod(own, other, rtPTS, Valid(isVideo, rtPTS));
    if (!source.live) {
        // A large fall in a file is taken as the PTS counter wrapping. Adding one full wrap to the
        // base keeps the start times rising, with no confirmation needed.
        if (s.lastRaw[own] != 0 && s.lastRaw[own] - rtPTS > kWrapThreshold) {
            s.base[own] += kPtsWrap;
            return 0;
        }
        if (!source.transportStream) return 0;
    }
    return JumpReverseMethod(own, other, rtPTS);
}

// streamState is a countdown per track, where 0 means steady. With stateCount 3, a bad stamp sets
// 3 and returns 1, the next two valid stamps also return 1, and the third rebases, provided the
// other track is steady. Any bad stamp in between starts the count again.
int CTimeRepair::StreamStateMethod(int own, int other, RefTime rtPTS, bool valid) {
    int& mine = s.streamState[own];
    const int theirs = s.streamState[other];
    const int n = source.stateCount;
    if (mine == 0 && theirs == 0) {
        if (valid) return 0;
        mine = n;
        TracePrint(5, "Omnidemux NotifyPTS warning %s rtPTS = %lld\n", KindName(own), LL(rtPTS));
        return 1;
    }
    if (theirs == 0) {
        if (!valid) {
            mine = n;
            return 1;
        }
        if (--mine > 0) return 1;
        RebaseBoth(own, rtPTS);
        TracePrint(4, "Omnidemux %s resume to normal rtPTS = %lld\n", KindName(own), LL(rtPTS));
        return 0;
    }
    // The other track is still unsettled, so this one may count down to 0 but not rebase.
    // Whichever track settles last does that for both.
    if (!valid)
        mine = n;
    else if (mine > 0)
        --mine;
    return 1;
}

void CTimeRepair::RebaseBoth(int own, RefTime rtPTS) {
    s.refCommon = s.ref[kVideoSlot] = s.ref[kAudioSlot] = rtPTS;
    const RefTime oldBase = s.base[kVideoSlot];
    // With ref at rtPTS and base at the last start, StartOf gives this packet the same start as
    // the previous one on its track, so output resumes without a gap.
    s.base[kVideoSlot] = s.base[kAudioSlot] = s.lastStart[own];
    if (hooks_.notifyOffset) hooks_.notifyOffset(rtPTS - s.base[own]);
    // Only live sources with a known start time go on to take their base from the wall clock.
    if (!source.live || s.startTimeMs == 0) return;
    const int64_t nowMs = static_cast<int64_t>(hooks_.clock() / 1000);
    RefTime base;
    if (!source.rtmp) {
        // With 60000 ms elapsed, 2000 ms extra and a start PTS of 500 ms, the base is 62500 ms, or
        // 625000000 units.
        base = (nowMs + ptsAddExtraMs - s.startTimeMs + s.startPtsMs) * 10000;
    } else {
        const RefTime t = (nowMs - s.startTimeMs + s.startPtsMs) * 10000;
        if (t < oldBase)
            TracePrint(3,
                       "Omnidemux rtmp reverse pts. nTranscodeTime = %lld, m_rtBaseVPTS = %lld\n",
                       LL(t), LL(oldBase));
        // RTMP adds no extra delay, but its base is held at or above the last start. A base below
        // the old one is merely traced.
        base = t > s.lastStart[own] ? t : s.lastStart[own];
    }
    if (base < oldBase) TracePrint(3, "Delta m_rtBaseVPTS reverse %lld\n", LL(oldBase - base));
    s.base[kVideoSlot] = s.base[kAudioSlot] = base;
    TracePrint(
        4,
        "m_rtBaseVPTS(%lld ms) =  timeNow(%lld ms) -m_tStartTime(%lld ms) + m_tStartPTS(%lld "
        "ms) \n",
        LL(base / 10000), LL(nowMs), LL(s.startTimeMs), LL(s.startPtsMs));
}

int CTimeRepair::JumpReverseMethod(int own, int other, RefTime rtPTS) {
    const uint64_t now = hooks_.clock ? hooks_.clock() : 0;
    const RefTime last = s.lastRaw[own];
    const bool video = own == kVideoSlot;
    bool reverse = false, jump = false;
    // A last stamp of 0 means nothing has been accepted yet, so there is nothing to compare with.
    if (last != 0) {
        // Video may step back by up to kFileJumpThreshold without being counted; for audio any
        // backward step counts.
        reverse = video ? last - rtPTS >= kFileJumpThreshold + 1 : rtPTS < last;
        if (!reverse) {
            const RefTime slack =
                source.live ? static_cast<RefTime>(now - s.lastClock[own]) + kLiveJumpSlack
                            : kFileJumpThreshold;
            jump = rtPTS - last > slack;
        }
    }
    if (!reverse && !jump) {
        // While one track has moved and the other hasn't, the counters must survive normal
        // packets, or the second track would have to be confirmed all over again.
        if (!s.changing) {
            s.reverseTimes[own] = s.jumpTimes[own] = 0;
            s.firstChange = false;
            s.delta = 0;
        }
        return 0;
    }
    const bool valid = Valid(video, rtPTS);
    // Jump and reverse exclude each other, so counting one clears the other. A stamp far from the
    // last received one restarts the count at 1: only neighbouring stamps confirm a new position.
    int& counter = reverse ? s.reverseTimes[own] : s.jumpTimes[own];
    (reverse ? s.jumpTimes[own] : s.reverseTimes[own]) = 0;
    counter = valid ? counter + 1 : 1;
    TracePrint(
        3,
        "Omnidemux Receive %s %s happened m_bFirstChange = %d, rtPTS(%lld) - LastRawPTS(%lld) "
        "= %lld, LatestReceivedPTS=%lld, bValidChange=%d, times = %d\n",
        KindName(own), reverse ? "reverse" : "jump", s.firstChange ? 1 : 0, LL(rtPTS), LL(last),
        LL(rtPTS - last), LL(s.latestReceived[own]), valid ? 1 : 0, counter);

    const int rv = s.reverseTimes[kVideoSlot], ra = s.reverseTimes[kAudioSlot];
    const int jv = s.jumpTimes[kVideoSlot], ja = s.jumpTimes[kAudioSlot];
    const bool hasV = source.hasVideo, hasA = source.hasAudio;
    // A change is confirmed once each track that exists has reached the threshold, so one track's
    // glitch can't move the timeline.
    const bool reverseConfirmed = (rv >= kReverseConfirm && (!hasA || ra >= kReverseConfirm)) ||
                                  (ra >= kReverseConfirm && (!hasV || rv >= kReverseConfirm));
    const bool jumpConfirmed = (jv >= kJumpConfirm && (!hasA || ja >= kJumpConfirm)) ||
                               (ja >= kJumpConfirm && (!hasV || jv >= kJumpConfirm));
    if (!reverseConfirmed && !jumpConfirmed) {
        const bool recoverable = source.live || (source.transportStream && hasV && hasA);
        // One track has jumped for long while the other shows too little sign of it. Waiting
        // further would block the stream, so the counts are dropped and the packet passes without
        // a rebase.
        if (recoverable && ((jv >= kJumpRecover && ja < kJumpConfirm) ||
                            (ja >= kJumpRecover && jv < kJumpConfirm))) {
            s.reverseTimes[0] = s.reverseTimes[1] = s.jumpTimes[0] = s.jumpTimes[1] = 0;
            TracePrint(3, "CheckChangePTS Recover\n");
            return 0;
        }
        return 1;
    }
    Rebase(own, other, rtPTS, now);
    return 0;
}

// Works in two steps. The first track to arrive sets a new mapping and, if the other exists,
// raises firstChange; the second then copies that mapping, so both shift by the same amount and
// stay in step.
void CTimeRepair::Rebase(int own, int other, RefTime rtPTS, uint64_t now) {
    s.changing = true;
    if (s.firstChange) {
        s.ref[own] = s.ref[other];
        s.base[own] = s.base[other];
        s.lastClock[own] = now;
        s.delta = 0;
        s.firstChange = false;
        s.lastRaw[own] = rtPTS;
    } else {
        // With a last start of 50000000 and rtPTS 900000000, this packet starts at 50000000 and
        // one stamped 900400000 at 50400000.
        s.base[own] = s.lastStart[own];
        s.ref[own] = s.refCommon = rtPTS;
        if (hooks_.notifyOffset) hooks_.notifyOffset(rtPTS - s.base[own]);
        s.lastRaw[own] = rtPTS;
        if (source.wallClockGap && source.live) {
            // Adds the real time that passed since the last accepted packet: 2 seconds are 2000000
            // microseconds, or 20000000 units. It must be read before lastClock is overwritten
            // below.
            const RefTime gap = static_cast<RefTime>(now - s.lastClock[own]) * 10;
            s.base[own] += gap;
            s.delta = gap;
        }
        s.lastClock[own] = now;
        if (Exists(other)) s.firstChange = true;
        if (!source.live && hooks_.post) hooks_.post(OMNI_EVENT_REBASED);
    }
    // Reached with no second track pending, so the change is complete and counting starts afresh.
    if (!s.firstChange) {
        s.changing = false;
        s.reverseTimes[0] = s.reverseTimes[1] = s.jumpTimes[0] = s.jumpTimes[1] = 0;
    }
}

RefTime CTimeRepair::StartOf(bool isVideo, RefTime rtPTS) const {
    const int own = isVideo ? kVideoSlot : kAudioSlot;
    return rtPTS - s.ref[own] + s.base[own];
}

// Call this after StartOf with its result; later jump checks and rebases build on these values.
void CTimeRepair::Accepted(bool isVideo, RefTime rtPTS, RefTime start) {
    const int own = isVideo ? kVideoSlot : kAudioSlot;
    s.lastRaw[own] = rtPTS;
    s.lastStart[own] = start;
    s.lastClock[own] = hooks_.clock ? hooks_.clock() : 0;
}

// Forgets the mapping and the jump counters, but leaves latestReceived, streamState and lastClock
// as they are.
void CTimeRepair::Clear() {
    s.refCommon = 0;
    for (int i = 0; i < 2; ++i) {
        s.ref[i] = s.base[i] = s.lastRaw[i] = s.lastStart[i] = 0;
        s.reverseTimes[i] = s.jumpTimes[i] = 0;
    }
    s.firstChange = s.changing = false;
    s.delta = 0;
}

}  // namespace omni
