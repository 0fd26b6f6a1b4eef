// Time-stamp repair against a fake clock: streams of 40 ms video and 20 ms
// audio packets whose time stamps break once, fed the way the read step
// feeds them.
#include <gtest/gtest.h>

#include <vector>

#include "omnicore/omni_events.h"
#include "omnicore/time_repair.h"

namespace omni {
namespace {

constexpr RefTime kMs = 10000;

struct Fed {
    bool video;
    RefTime raw;
    bool dropped;
    RefTime start;
};

class Repair : public ::testing::Test {
protected:
    Repair()
        : repair({[this] { return clockUs; }, [this](int64_t v) { offsets.push_back(v); },
                  [this](DWORD e) { events.push_back(e); }}) {}

    // Every 20 ms an audio packet, every 40 ms a video packet, from `from`
    // for `count` steps; raw times are the wall clock plus `shift`.
    void Play(int from, int count, RefTime shift) {
        for (int i = from; i < from + count; ++i) {
            clockUs = static_cast<uint64_t>(i) * 20000 + 1000000;
            const RefTime t = static_cast<RefTime>(i) * 20 * kMs + shift;
            if (repair.source.hasVideo && i % 2 == 0) Feed(true, t);
            if (repair.source.hasAudio) Feed(false, t);
        }
    }
    void Feed(bool video, RefTime raw) {
        Fed f{video, raw, repair.CheckChangePTS(video, raw) != 0, 0};
        if (!f.dropped) {
            f.start = repair.StartOf(video, raw);
            repair.Accepted(video, raw, f.start);
        }
        fed.push_back(f);
    }
    int Dropped(bool video) const {
        int n = 0;
        for (const Fed& f : fed) n += f.video == video && f.dropped;
        return n;
    }
    // Accepted starts of a kind never fall by more than a video frame (the
    // kind that follows a re-basing takes the other's base).
    void ExpectRising(bool video) const {
        RefTime last = -1;
        for (const Fed& f : fed) {
            if (f.video != video || f.dropped) continue;
            EXPECT_GE(f.start, last - 40 * kMs) << (video ? "video " : "audio ") << f.raw;
            last = f.start;
        }
    }

    uint64_t clockUs = 1000000;
    std::vector<int64_t> offsets;
    std::vector<DWORD> events;
    std::vector<Fed> fed;
    CTimeRepair repair;
};

TEST_F(Repair, WrapOfATransportStreamFileStaysContinuous) {
    repair.source = {false, true, false, true, true};
    // 90 kHz stamps from 0.4 s before 2^33 ticks to 0.4 s after.
    const int64_t wrap = 1LL << 33;
    for (int k = 0; k < 40; ++k) {
        const int64_t ticks = (wrap - 36000 + k * 1800) % wrap;
        const RefTime raw = ticks * 10000000 / 90000;
        if (k % 2 == 0) Feed(true, raw);
        Feed(false, raw);
    }
    EXPECT_EQ(0, Dropped(true));
    EXPECT_EQ(0, Dropped(false));
    EXPECT_TRUE(events.empty());
    for (bool video : {true, false}) {
        RefTime last = -1;
        for (const Fed& f : fed) {
            if (f.video != video) continue;
            if (last >= 0) {
                EXPECT_NEAR(f.start - last, video ? 400000 : 200000, 2);
            }
            last = f.start;
        }
    }
}

struct BreakCase {
    const char* name;
    bool live;
    bool ts;
    bool hasAudio;
    RefTime shift;  // from step 20 on
    int videoDropped;
    int audioDropped;
    int rebasedEvents;
};

class Breaks : public Repair, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(Breaks, DropUntilConfirmedThenContinue) {
    const BreakCase& c = GetParam();
    repair.source = {c.live, c.ts, false, true, c.hasAudio};
    Play(0, 20, 0);
    Play(20, 40, c.shift);
    EXPECT_EQ(c.videoDropped, Dropped(true));
    EXPECT_EQ(c.audioDropped, Dropped(false));
    EXPECT_EQ(static_cast<size_t>(c.rebasedEvents), events.size());
    for (DWORD e : events) EXPECT_EQ(OMNI_EVENT_REBASED, e);
    ExpectRising(true);
    if (c.hasAudio) ExpectRising(false);
}

INSTANTIATE_TEST_SUITE_P(Omni, Breaks,
                         ::testing::Values(
                             // Three reversed packets of each kind: audio reaches three first and
                             // waits for video's third, which re-bases; audio follows.
                             BreakCase{"live_reverse", true, false, true, -20000000, 2, 4, 0},
                             // A file's transport stream: the same, posting once per break.
                             BreakCase{"ts_file_reverse", false, true, true, -20000000, 2, 4, 1},
                             // Video alone, 10 s ahead on a live source: re-based on the tenth.
                             BreakCase{"live_video_jump", true, false, false, 100000000, 9, 0, 0},
                             BreakCase{"ts_file_jump", false, true, true, 100000000, 9, 18, 1},
                             // A file that is no transport stream keeps its raw times.
                             BreakCase{"mp4_file_jump", false, false, true, 100000000, 0, 0, 0}),
                         [](const ::testing::TestParamInfo<BreakCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Repair, HalfASecondBackIsDroppedOnALiveSource) {
    repair.source = {true, false, false, true, true};
    Play(0, 20, 0);
    Feed(true, 20 * 20 * kMs - 5000000);
    EXPECT_TRUE(fed.back().dropped);
    EXPECT_EQ(1, repair.s.reverseTimes[kVideoSlot]);
}

TEST_F(Repair, JumpCountersRecoverAtAHundred) {
    repair.source = {true, false, false, true, true};
    Play(0, 10, 0);
    for (int jumps : {99, 5}) {
        SCOPED_TRACE(jumps);
        repair.s.jumpTimes[kVideoSlot] = jumps;
        repair.s.jumpTimes[kAudioSlot] = 0;
        const RefTime raw = repair.s.lastRaw[kVideoSlot] + 200000000;
        repair.s.latestReceived[kVideoSlot] = repair.s.latestReceived[kAudioSlot] = raw;
        const bool recovers = jumps + 1 >= kJumpRecover;
        EXPECT_EQ(recovers ? 0 : 1, repair.CheckChangePTS(true, raw));
        EXPECT_EQ(recovers ? 0 : jumps + 1, repair.s.jumpTimes[kVideoSlot]);
    }
}

// The stream-state method (a live transport stream with both kinds): after
// a break on both, each kind counts five valid packets down; the kind that
// ends its count last re-bases both on the wall clock.
TEST_F(Repair, StreamStatesNeedFiveValidPackets) {
    repair.source = {true, true, false, true, true};
    repair.ptsAddExtraMs = 2000;
    Play(0, 20, 0);
    repair.s.startTimeMs = 1000;
    repair.s.startPtsMs = 300;
    const RefTime lastVideoStart = repair.s.lastStart[kVideoSlot];
    Play(20, 12, 200000000);
    // Video: the break and four valid packets; its fifth (step 30) re-bases.
    EXPECT_EQ(5, Dropped(true));
    EXPECT_EQ(10, Dropped(false));
    const uint64_t rebasedAt = 30 * 20000 + 1000000;
    const RefTime base = (static_cast<RefTime>(rebasedAt / 1000) + 2000 - 1000 + 300) * kMs;
    EXPECT_EQ(base, repair.s.base[kVideoSlot]);
    EXPECT_EQ(base, repair.s.base[kAudioSlot]);
    ASSERT_EQ(1u, offsets.size());
    EXPECT_EQ(30 * 20 * kMs + 200000000 - lastVideoStart, offsets[0]);
    EXPECT_EQ(0, repair.s.streamState[0]);
    EXPECT_EQ(0, repair.s.streamState[1]);
    EXPECT_FALSE(fed.back().dropped);
}

TEST_F(Repair, ClearKeepsStatesAndLatestTimes) {
    repair.source = {true, true, false, true, true};
    Play(0, 5, 0);
    repair.s.streamState[kVideoSlot] = 3;
    repair.s.reverseTimes[kAudioSlot] = 2;
    repair.s.firstChange = repair.s.changing = true;
    repair.s.delta = 7;
    const RefTime latest = repair.s.latestReceived[kVideoSlot];
    repair.Clear();
    EXPECT_EQ(3, repair.s.streamState[kVideoSlot]);
    EXPECT_EQ(latest, repair.s.latestReceived[kVideoSlot]);
    EXPECT_EQ(0, repair.s.reverseTimes[kAudioSlot]);
    EXPECT_EQ(0, repair.s.lastRaw[kVideoSlot]);
    EXPECT_EQ(0, repair.s.base[kAudioSlot]);
    EXPECT_FALSE(repair.s.firstChange || repair.s.changing);
    EXPECT_EQ(0, repair.s.delta);
}

}  // namespace
}  // namespace omni
