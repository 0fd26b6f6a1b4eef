// Event records per fetch at the ends of play items: still, a sub path that
// outlasts the last play item, a boundary the video-only mode may not cross,
// a non-seamless connection and reverse play at the start.
#include <gtest/gtest.h>

#include <cstring>

#include "playback_support.h"

using namespace bdtest;

namespace {

const Fetched& Last(const Played& p) { return p.fetches.back(); }

}  // namespace

TEST(Events, StillAtTheEndOfAPlayItem) {
    EnginePtr e = Started(3);
    const Played p = Play(e.get());
    ASSERT_EQ(p.end, kBlockDataOver);
    const BDNAV_Event& ev = Last(p).event;
    EXPECT_EQ(ev.mask, kMaskStill | kMaskItemOverDone);
    EXPECT_EQ(ev.stillMode, 2);
    EXPECT_EQ(ev.stillTime, 0);
    EXPECT_EQ(ev.nextPlayItem, 1);
    // The still holds: every further fetch is data over, without events.
    for (int i = 0; i < 3; ++i) {
        const Fetched f = FetchOnce(e.get());
        EXPECT_EQ(f.result, kBlockDataOver);
        EXPECT_EQ(f.event.mask, 0u);
        EXPECT_EQ(f.size, 0u);
    }
}

TEST(Events, LastPlayItemWithAnOutOfMuxSubPathOpen) {
    // Playlist 4: the 3 s audio of its type-5 sub path outlasts the 2 s play item.
    EnginePtr e = Started(4);
    const Played p = Play(e.get());
    ASSERT_EQ(p.end, kBlockDataOver);
    // Sub path over (a reset without a seamless connection), play item over,
    // then playlist over: all in the one fetch that reports data over.
    EXPECT_EQ(Last(p).event.mask, kMaskItemOverDone | kMaskReset);
    for (uint8_t flag : Last(p).event.reset) EXPECT_EQ(flag, 1);
    EXPECT_EQ(FetchOnce(e.get()).result, kBlockDataOver);
}

TEST(Events, VideoOnlyStopsBeforeARandomAccessPlayItem) {
    EnginePtr e = Started(5);
    ASSERT_EQ(BDNAV_SetRate(e.get(), 1.0, 1), 0u);
    const Played p = Play(e.get());
    ASSERT_EQ(p.end, kBlockBoundaryStop);
    const BDNAV_Event& ev = Last(p).event;
    EXPECT_EQ(ev.mask & kMaskRateStop, kMaskRateStop);
    EXPECT_EQ(ev.rateStopAlways1, 1);
    EXPECT_EQ(ev.rateStopPlayItem, 1);
    // Only video is delivered; every other block answers "skipped".
    size_t skipped = 0;
    for (const Fetched& f : p.fetches) {
        if (f.result == kBlockOk && f.size) {
            EXPECT_EQ(f.info.kind, kKindPrimaryVideo);
        }
        skipped += f.result == kBlockSkipped;
    }
    EXPECT_GT(skipped, 0u);
    // Stopped at the boundary: fetches fail until the filter moves on.
    EXPECT_EQ(FetchOnce(e.get()).result, kBlockError);
}

TEST(Events, NonSeamlessNextPlayItemResetsEverything) {
    EnginePtr e = Started(0);
    const Played p = Play(e.get());
    ASSERT_EQ(p.end, kBlockDataOver);
    int changes = 0;
    for (const Fetched& f : p.fetches) {
        if (!(f.event.mask & kMaskPlayItem)) continue;
        ++changes;
        if (f.event.playItem != 1) continue;
        EXPECT_EQ(f.event.mask & (kMaskReset | kMaskItemOverDone), kMaskReset | kMaskItemOverDone);
        EXPECT_EQ(f.event.seamless, 0);
        const uint8_t expected[5] = {1, 1, 1, 1, 1};
        EXPECT_EQ(std::memcmp(f.event.reset, expected, 5), 0);
        EXPECT_EQ(f.event.playItemStart,
                  BdmvPlayList(0)["play_items"][0]["out"].get<uint64_t>() -
                      BdmvPlayList(0)["play_items"][0]["in"].get<uint64_t>());
    }
    EXPECT_EQ(changes, 2);
}

TEST(Events, ReverseRateAtTheFirstPlayItemEndsInDataOver) {
    EnginePtr e = Started(0);
    ASSERT_EQ(BDNAV_SetRate(e.get(), -1.0, 0), 0u);
    const Played p = Play(e.get(), 1000);
    EXPECT_EQ(p.end, kBlockDataOver);
    EXPECT_LT(p.fetches.size(), 1000u);
}

TEST(Events, ConnectionConditionDecidesDiscontinuities) {
    // Playlist 0 connects its second play item with condition 1, playlist 12 with 5.
    const struct {
        int playlist;
        uint8_t seamless;
        uint32_t reset;
        uint8_t discontinuity;
    } cases[] = {{0, 0, kMaskReset, 1}, {12, 1, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.playlist);
        EnginePtr e = Started(c.playlist);
        const Played p = Play(e.get());
        ASSERT_EQ(p.end, kBlockDataOver);
        bool second = false;
        int videoBlocks = 0;
        for (const Fetched& f : p.fetches) {
            if ((f.event.mask & kMaskPlayItem) && f.event.playItem == 1) {
                second = true;
                EXPECT_EQ(f.event.seamless, c.seamless);
                EXPECT_EQ(f.event.mask & kMaskReset, c.reset);
            }
            // The first video block of the second play item.
            if (second && f.size && f.info.kind == kKindPrimaryVideo && videoBlocks++ == 0) {
                EXPECT_EQ(f.info.discontinuity, c.discontinuity);
            }
        }
        EXPECT_TRUE(second);
    }
}
