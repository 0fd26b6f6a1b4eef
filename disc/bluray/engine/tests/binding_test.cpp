// Stream binding seen from outside: an audio switch, a missing stream file,
// out-of-mux audio, a repeated sub path and preloaded graphics.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "playback_support.h"

using namespace bdtest;

namespace {

// One read as the engine asked for it. The order in the vector is the order of the reads.
struct UnitRead {
    uint32_t clip, spn;
};

// The context is the caller's vector; the data itself is ignored, as only the clip and the first
// packet number matter to the test.
int RecordUnit(void* context, uint8_t*, uint32_t, uint32_t clip, uint32_t firstSpn, int) {
    static_cast<std::vector<UnitRead>*>(context)->push_back({clip, firstSpn});
    return 0;
}

}  // namespace

TEST(Binding, AudioSwitchRebindsOnlyTheAudioSlot) {
    // Declared before the engine so that it is destroyed after it; the callback keeps a pointer to
    // it.
    std::vector<UnitRead> units;
    EnginePtr e = Started(1, MediaDir() + "/bdmv", RecordUnit, &units);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(FetchOnce(e.get()).result, kBlockOk);
    const size_t before = units.size();
    // Without reads before the switch, the forward check at the end would say nothing about what
    // the switch did.
    ASSERT_GT(before, 0u);
    uint8_t number = 2;  // English AC-3 to French E-AC-3 in the same clip
    ASSERT_EQ(BDNAV_ChangePA(e.get(), &number, 0, 0), 0u);
    EXPECT_EQ(number, 2);
    uint8_t same = 2;
    // Asking for the stream that is already selected has its own code, 0x80000107, and is not a
    // success.
    EXPECT_EQ(BDNAV_ChangePA(e.get(), &same, 0, 0), 0x80000107u);
    bool audioSeen = false;
    for (int i = 0; i < 2000 && !audioSeen; ++i) {
        const Fetched f = FetchOnce(e.get());
        ASSERT_EQ(f.result, kBlockOk);
        if (f.size && f.info.kind == kKindPrimaryVideo) {
            // Video packets met on the way must not be marked, which shows that the video slot was
            // not bound again.
            EXPECT_EQ(f.info.discontinuity, 0);
        }
        if (f.size && f.info.kind == kKindPrimaryAudio) {
            audioSeen = true;
            // The first audio packet after the switch carries the mark and the attributes of the
            // new stream. The language code follows the first attribute byte.
            EXPECT_EQ(f.info.discontinuity, 1);
            EXPECT_EQ(f.info.codingType, 0x84);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.info.attributes + 1), 3), "fra");
        }
    }
    EXPECT_TRUE(audioSeen);
    // The main file stayed open: reading went on forward from where it was.
    for (size_t i = 1; i < units.size(); ++i) {
        EXPECT_EQ(units[i].clip, 1u);
        EXPECT_GT(units[i].spn, units[i - 1].spn) << i;
    }
}

TEST(Binding, MissingStreamFileStarvesUntilItAppears) {
    // A copy of the disc is used because the test adds a file to it.
    const std::string root = CopyDisc("bdmv", "missing_stream");
    EnginePtr e = OpenEngine(root);
    ASSERT_EQ(BDNAV_OpenPlayList(e.get(), 6), 0);
    int64_t t = 0;
    // 5 is the internal code for starving, the one that BDNAV_MapBlockResult turns into block
    // result 2.
    EXPECT_EQ(BDNAV_TimeSearch(e.get(), &t), 5u);
    // Repeated fetches must keep starving, without turning into an error or the end of data.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(FetchOnce(e.get()).result, kBlockStarved);
    // Another clip's stream is put in place under the missing name. The next fetch must find it
    // without a new BDNAV_TimeSearch.
    std::filesystem::copy_file(root + "/BDMV/STREAM/00002.m2ts", root + "/BDMV/STREAM/00007.m2ts");
    const Fetched f = FetchOnce(e.get());
    EXPECT_EQ(f.result, kBlockOk);
    EXPECT_EQ(f.info.clip, 7u);
    EXPECT_EQ(Play(e.get()).end, kBlockDataOver);
}

TEST(Binding, OutOfMuxAudioInterleavesByPlayListTime) {
    EnginePtr e = Started(4);
    const Played p = Play(e.get());
    ASSERT_EQ(p.end, kBlockDataOver);
    int64_t video = -1, audio = -1;
    size_t audioBlocks = 0;
    for (const Fetched& f : p.fetches) {
        // Fetches without data or without a playlist time cannot be compared and are passed over.
        if (!f.size || f.info.playlistTime == kBdnavNoTime) continue;
        if (f.info.kind == kKindPrimaryAudio) {
            EXPECT_EQ(f.info.clip, 6u);
            audio = f.info.playlistTime;
            ++audioBlocks;
        } else if (f.info.kind == kKindPrimaryVideo) {
            EXPECT_EQ(f.info.clip, 1u);
            video = f.info.playlistTime;
        }
        // Neither file runs ahead of the other by more than a few frames.
        if (video >= 0 && audio >= 0) {
            EXPECT_LT(std::abs(video - audio), 45000) << f.info.kind;
        }
    }
    // Keeps the test from passing when audio is hardly read at all, since the loop would then have
    // little to compare.
    EXPECT_GE(audioBlocks, 10u);
}

TEST(Binding, RepeatedSubPathKeepsTimesRising) {
    // Playlist 9: a 1 s audio clip repeats under a 2 s play item.
    EnginePtr e = Started(9);
    const Played p = Play(e.get());
    ASSERT_EQ(p.end, kBlockDataOver);
    // Starting from -1 lets a first packet at time 0 pass the strict comparison.
    int64_t last = -1, first = -1;
    for (const Fetched& f : p.fetches) {
        if (!f.size || f.info.kind != kKindPrimaryAudio || f.info.playlistTime == kBdnavNoTime)
            continue;
        if (first < 0) first = f.info.playlistTime;
        // If a repetition started again from the clip's own times, its first packet would fall
        // behind the last one and fail here.
        EXPECT_GT(f.info.playlistTime, last);
        last = f.info.playlistTime;
    }
    // Past the end of one repetition.
    EXPECT_GT(last - first, 90000);
}

TEST(Binding, PreloadedGraphicsAreReadFirst) {
    const struct {
        int playlist;
        int pending;
        uint32_t kind;
    } cases[] = {{10, kBlockReadPreloadIg, kKindInteractive},
                 {11, kBlockReadPreloadPg, kKindGraphics}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.playlist);
        EnginePtr e = Started(c.playlist);
        uint8_t buffer[192];
        uint32_t size = 0;
        BDNAV_BlockInfo info{};
        int packets = 0;
        // The limit only stops a preload that never drains; normally the loop ends at
        // kBlockDataOver.
        for (int i = 0; i < 10000; ++i) {
            // While graphics are waiting, an ordinary fetch answers with the pending code each
            // time and so sends the caller to the preload call.
            EXPECT_EQ(FetchOnce(e.get()).result, c.pending);
            const int r = c.pending == kBlockReadPreloadIg
                              ? BDNAV_GetPreloadIG(e.get(), buffer, &size, &info)
                              : BDNAV_GetPreloadPG(e.get(), buffer, &size, &info);
            if (r != kBlockOk) {
                EXPECT_EQ(r, kBlockDataOver);
                break;
            }
            EXPECT_EQ(size, 192u);
            EXPECT_EQ(info.kind, c.kind);
            EXPECT_EQ(info.clip, 0u);
            // Only the first preloaded packet starts a new stream; a mark on a later one would
            // make the decoder start over.
            EXPECT_EQ(info.discontinuity, packets == 0 ? 1 : 0);
            ++packets;
        }
        // The exact count shows that no packet is lost or repeated: 16 packets of 192 bytes, 3072
        // bytes in all.
        EXPECT_EQ(packets, 16);
        // Drained: the main path plays.
        const Played rest = Play(e.get());
        EXPECT_EQ(rest.end, kBlockDataOver);
        EXPECT_FALSE(rest.payload.at(kKindPrimaryVideo).empty());
    }
}

TEST(Binding, LosslessSwitchMarksTheAudioSlotAgain) {
    EnginePtr e = Started(1);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(FetchOnce(e.get()).result, kBlockOk);
    // No stream number changes here, yet the audio slot has to announce itself again because the
    // coding type may differ.
    BDNAV_SetLosslessAudio(e.get(), 0);
    for (int i = 0; i < 2000; ++i) {
        const Fetched f = FetchOnce(e.get());
        ASSERT_EQ(f.result, kBlockOk);
        if (!f.size || f.info.kind != kKindPrimaryAudio) continue;
        // The next audio packet carries the stream's attributes again.
        EXPECT_EQ(f.info.discontinuity, 1);
        EXPECT_EQ(f.info.codingType, 0x81);
        EXPECT_GE(f.info.pts, 0);
        // Only the first audio packet after the switch is judged. Leaving the loop without one is
        // reported as a failure below.
        return;
    }
    ADD_FAILURE() << "no audio after the switch";
}
