// Time-stamp repair: keeps a stream's output times continuous when its time
// stamps wrap, jump forward, step back or drift apart between audio and
// video. The read step asks CheckChangePTS for every timed video or audio
// packet, then computes start = raw - reference + base for its kind.
#pragma once

#include <cstdint>
#include <functional>

#include "win32/types.h"

namespace omni {

using RefTime = int64_t;  // 100 ns

constexpr RefTime kPtsWrap = 954437176888LL;        // 2^33 x 10^7 / 90,000
constexpr RefTime kWrapThreshold = 936000000000LL;  // 26 hours
constexpr RefTime kFileJumpThreshold = 4000000;     // 0.4 s
constexpr RefTime kLiveJumpSlack = 50000000;        // 5 s
constexpr RefTime kOwnValidWindow = 9999999;        // about 1 s
constexpr RefTime kOtherValidWindow = 29999999;     // about 3 s
constexpr int kStreamStateCount = 5;
constexpr int kReverseConfirm = 3;
constexpr int kJumpConfirm = 10;
constexpr int kJumpRecover = 100;

enum StreamSlot : int { kAudioSlot = 0, kVideoSlot = 1 };

// The time state of both kinds, indexed by StreamSlot. The read step sets
// the last raw and start times and wall-clock stamps of accepted packets.
struct TimeState {
    RefTime refCommon = 0;
    RefTime ref[2] = {};
    RefTime base[2] = {};
    RefTime lastRaw[2] = {};
    RefTime latestReceived[2] = {};
    RefTime lastStart[2] = {};
    uint64_t lastClock[2] = {};  // microseconds of the platform clock
    int reverseTimes[2] = {};
    int jumpTimes[2] = {};
    int streamState[2] = {};
    bool firstChange = false;  // one kind re-based; the other must follow
    bool changing = false;
    RefTime delta = 0;  // the wall-clock gap last added
    // The live start: wall clock and output time (milliseconds).
    int64_t startTimeMs = 0;
    int64_t startPtsMs = 0;
};

// What the source is; set at open and after every stream change.
struct TimeRepairSource {
    bool live = false;
    bool transportStream = false;
    bool rtmp = false;
    bool hasVideo = false;
    bool hasAudio = false;
    // A live UDP transport stream outside UDP multi-file play: a packet of
    // one kind without the other kind is invalid.
    bool strictUdpTs = false;
    bool hasTimeSink = false;
    bool wallClockGap = false;  // parameter 9
    int stateCount = kStreamStateCount;
};

// Lock order: none; the puller thread owns it (seeks with the puller paused).
class CTimeRepair {
public:
    struct Hooks {
        std::function<uint64_t()> clock;            // microseconds
        std::function<void(int64_t)> notifyOffset;  // the time sink, when set
        std::function<void(DWORD)> post;            // events
    };
    explicit CTimeRepair(Hooks hooks) : hooks_(std::move(hooks)) {}

    // 0 accept, 1 drop.
    int CheckChangePTS(bool isVideo, RefTime rtPTS);
    bool Valid(bool isVideo, RefTime rtPTS) const;
    // The output start of an accepted packet.
    RefTime StartOf(bool isVideo, RefTime rtPTS) const;
    // The read step keeps an accepted packet's raw and output start times
    // and the wall-clock time it was handled.
    void Accepted(bool isVideo, RefTime rtPTS, RefTime start);
    // Seek, stop and SkipFrames' catch-up: the stream states and latest
    // received times stay.
    void Clear();

    TimeState s;
    TimeRepairSource source;
    // Module-wide milliseconds added to the live base.
    int ptsAddExtraMs = 2000;

private:
    int Decide(bool isVideo, RefTime rtPTS);
    int StreamStateMethod(int own, int other, RefTime rtPTS, bool valid);
    int JumpReverseMethod(int own, int other, RefTime rtPTS);
    void RebaseBoth(int own, RefTime rtPTS);
    void Rebase(int own, int other, RefTime rtPTS, uint64_t now);
    bool Exists(int slot) const { return slot == kVideoSlot ? source.hasVideo : source.hasAudio; }

    Hooks hooks_;
};

}  // namespace omni
