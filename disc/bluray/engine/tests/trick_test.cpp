// Trick play through the EP map, pausing at rate 0, and marks into a play
// item that forbids random access.
#include <gtest/gtest.h>

#include <set>

#include "playback_support.h"

using namespace bdtest;

TEST(Trick, DoubleRateStepsOneSecondThroughTheEpMap) {
    EnginePtr e = Started(1);
    ASSERT_EQ(BDNAV_SetRate(e.get(), 2.0, 0), 0u);
    const Played p = Play(e.get(), 5000);
    ASSERT_EQ(p.end, kBlockDataOver);
    std::set<int64_t> pictures;
    for (const Fetched& f : p.fetches) {
        if (!f.size) continue;
        EXPECT_EQ(f.info.kind, kKindPrimaryVideo);
        if (f.info.pts >= 0) pictures.insert(f.info.pts);
    }
    // Key frames every 0.4 s: each 1 s step lands on the entry at or before it.
    ASSERT_GE(pictures.size(), 2u);
    for (auto it = std::next(pictures.begin()); it != pictures.end(); ++it) {
        const int64_t step = *it - *std::prev(it);
        EXPECT_GT(step, 90000 - 36000 - 1) << *it;
        EXPECT_LE(step, 90000) << *it;
    }
    EXPECT_LT(p.payload.at(kKindPrimaryVideo).size(), 68200u / 2);
}

TEST(Trick, RateZeroPausesTheFetch) {
    EnginePtr e = Started(1);
    ASSERT_EQ(BDNAV_SetRate(e.get(), 0.0, 0), 0u);
    for (int i = 0; i < 3; ++i) {
        const Fetched f = FetchOnce(e.get());
        EXPECT_EQ(f.result, kBlockOk);
        EXPECT_EQ(f.size, 0u);
    }
    ASSERT_EQ(BDNAV_SetRate(e.get(), 1.0, 0), 0u);
    EXPECT_EQ(Play(e.get()).end, kBlockDataOver);
    EXPECT_EQ(BDNAV_SetRate(e.get(), std::nan(""), 0), 0x80000002u);
}

TEST(Trick, MarkIntoARandomAccessPlayItemStartsAtItsBeginning) {
    // Playlist 5: the second play item forbids random access; mark 4 lies in its middle.
    const json& playlist = BdmvPlayList(5);
    const auto& first = playlist["play_items"][0];
    const int64_t start = first["out"].get<int64_t>() - first["in"].get<int64_t>();
    EnginePtr e = OpenEngine(MediaDir() + "/bdmv");
    ASSERT_EQ(BDNAV_OpenPlayList(e.get(), 5), 0);
    int64_t t = 0;
    ASSERT_EQ(BDNAV_PlayMK(e.get(), kMarkAny, 4, &t), 0u);
    EXPECT_EQ(t, 2 * start);
    // Inside the play item it plays now, the same mark is taken as it is.
    t = 0;
    ASSERT_EQ(BDNAV_PlayMK(e.get(), kMarkAny, 4, &t), 0u);
    const auto& mark = playlist["marks"][4];
    EXPECT_EQ(t, 2 * (start + mark["time"].get<int64_t>() -
                      playlist["play_items"][1]["in"].get<int64_t>()));
}
