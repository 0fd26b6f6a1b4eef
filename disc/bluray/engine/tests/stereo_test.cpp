// Stereoscopic playlists: the base view read out of the interleaved file,
// the fetch cycle ending at a play-item boundary, and the registers that
// turn stereoscopic playback off.
#include <gtest/gtest.h>

#include <set>

#include "bdengine/bdnav_test_view.h"
#include "playback_support.h"

using namespace bdtest;

namespace {

enum : uint32_t { kBaseClip = 10, kViewClip = 11 };

int RecordClip(void* context, uint8_t*, uint32_t, uint32_t clip, uint32_t, int) {
    static_cast<std::set<uint32_t>*>(context)->insert(clip);
    return 0;
}

struct StereoRun {
    Played played;
    int cycles = 0;  // fetches that ended a stereoscopic cycle
};

// Plays to the end, going on past the ends of stereoscopic fetch cycles.
StereoRun PlayThrough(BdnavEngine* e) {
    StereoRun run;
    for (int round = 0; round < 16; ++round) {
        Played p = Play(e);
        for (const Fetched& f : p.fetches) run.played.fetches.push_back(f);
        for (auto& [kind, bytes] : p.payload) {
            Bytes& b = run.played.payload[kind];
            b.insert(b.end(), bytes.begin(), bytes.end());
        }
        run.played.end = p.end;
        if (p.end != kBlockStereoCycle) break;
        ++run.cycles;
    }
    return run;
}

uint32_t Stereoscopic(BdnavEngine* e) {
    BDNAV_PlayListInfo info{};
    EXPECT_EQ(BDNAV_GetPlayListInfo(e, &info), 0u);
    return info.stereoscopic;
}

const std::string& Disc() {
    static const std::string root = MediaDir() + "/stereo";
    return root;
}

}  // namespace

TEST(Stereo, PlaysTheBaseViewOutOfTheInterleavedFile) {
    std::set<uint32_t> flatClips, stereoClips;
    EnginePtr flat = Started(2, Disc(), RecordClip, &flatClips);
    EXPECT_EQ(Stereoscopic(flat.get()), 0u);
    const StereoRun reference = PlayThrough(flat.get());
    ASSERT_EQ(reference.played.end, kBlockDataOver);
    EXPECT_EQ(reference.cycles, 0);

    EnginePtr stereo = Started(1, Disc(), RecordClip, &stereoClips);
    EXPECT_EQ(Stereoscopic(stereo.get()), 1u);
    const StereoRun run = PlayThrough(stereo.get());
    ASSERT_EQ(run.played.end, kBlockDataOver);
    // One cycle ends where the first play item runs out; the last one ends in data over.
    EXPECT_EQ(run.cycles, 1);
    for (const Fetched& f : run.played.fetches) {
        if (f.result == kBlockStereoCycle) {
            EXPECT_EQ(f.size, 0u);
        }
    }

    // The second view is bound but never delivered: the payloads are the
    // base view's, byte for byte, though extents of the other view lie between.
    ASSERT_FALSE(reference.played.payload.at(kKindPrimaryVideo).empty());
    ASSERT_FALSE(reference.played.payload.at(kKindPrimaryAudio).empty());
    EXPECT_EQ(run.played.payload, reference.played.payload);
    EXPECT_EQ(flatClips, (std::set<uint32_t>{kBaseClip}));
    EXPECT_EQ(stereoClips, (std::set<uint32_t>{kBaseClip, kViewClip}));
}

TEST(Stereo, AnyOfTheThreeRegisterBitsTurnsItOff) {
    const struct {
        int reg;
        uint32_t bit;
    } cases[] = {{22, 1}, {23, 1}, {31, 1u << 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reg);
        std::set<uint32_t> clips;
        EnginePtr e = OpenEngine(Disc(), RecordClip, &clips);
        BDNAV_TestRegisters(e.get())[c.reg] &= ~c.bit;
        ASSERT_EQ(BDNAV_OpenPlayList(e.get(), 1), 0);
        EXPECT_EQ(Stereoscopic(e.get()), 0u);
        int64_t t = 0;
        ASSERT_EQ(BDNAV_TimeSearch(e.get(), &t), 0u);
        const StereoRun run = PlayThrough(e.get());
        EXPECT_EQ(run.played.end, kBlockDataOver);
        EXPECT_EQ(run.cycles, 0);
        EXPECT_EQ(clips, (std::set<uint32_t>{kBaseClip}));
    }
}

TEST(Stereo, TrickPlayStepsThroughTheBaseViewAlone) {
    EnginePtr flat = Started(2, Disc());
    EnginePtr stereo = Started(1, Disc());
    for (BdnavEngine* e : {flat.get(), stereo.get()}) ASSERT_EQ(BDNAV_SetRate(e, 2.0, 0), 0u);
    const StereoRun reference = PlayThrough(flat.get());
    const StereoRun run = PlayThrough(stereo.get());
    EXPECT_EQ(run.played.end, reference.played.end);
    ASSERT_EQ(run.played.payload.size(), 1u);
    EXPECT_EQ(run.played.payload, reference.played.payload);
}
