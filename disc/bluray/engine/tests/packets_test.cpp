// Delivered payloads against bd_splice's output of the same playlist, from
// the start and from an entry mark.
#include <gtest/gtest.h>

#include "playback_support.h"

using namespace bdtest;

namespace {

enum : uint16_t { kVideoPid = 0x1011, kAudioPid = 0x1100, kPgPid = 0x1200 };

const std::map<uint16_t, uint8_t> kCodings = {{kVideoPid, 0x1B}, {kAudioPid, 0x81}, {kPgPid, 0x90}};

// The engine's audio without the PES packets that bd_splice nulls: those
// whose time stamp lies before their play item's IN time.
Bytes AudioSpliceKeeps(const Played& p, const json& playlist) {
    Bytes kept;
    std::map<uint32_t, int64_t> in;
    for (const auto& it : playlist["play_items"])
        in[static_cast<uint32_t>(std::stoi(it["clip"].get<std::string>()))] =
            2 * it["in"].get<int64_t>();
    bool drop = false;
    size_t at = 0;
    const Bytes& audio = p.payload.at(kKindPrimaryAudio);
    for (const Fetched& f : p.fetches) {
        if (!f.size || f.info.kind != kKindPrimaryAudio) continue;
        if (f.info.pts >= 0) drop = f.info.pts < in[f.info.clip];
        if (!drop) kept.insert(kept.end(), audio.begin() + at, audio.begin() + at + f.size);
        at += f.size;
    }
    return kept;
}

}  // namespace

TEST(Packets, PayloadsEqualSplicedPlayList) {
    const std::string root = MediaDir() + "/bdmv";
    for (int number : {0, 1, 3}) {
        SCOPED_TRACE("playlist " + std::to_string(number));
        EnginePtr e = OpenEngine(root);
        ASSERT_EQ(BDNAV_OpenPlayList(e.get(), static_cast<uint16_t>(number)), 0);
        int64_t t = 0;
        ASSERT_EQ(BDNAV_TimeSearch(e.get(), &t), 0u);
        // Playlist 3 holds a still at the end of its first play item; the
        // splice stops there as well.
        Played p = Play(e.get());
        EXPECT_EQ(p.end, kBlockDataOver);
        auto splice = SplicePayloads(root, number, 0, kCodings);
        ASSERT_FALSE(splice[kVideoPid].empty());
        EXPECT_TRUE(p.payload[kKindPrimaryVideo] == splice[kVideoPid]);
        EXPECT_TRUE(p.payload[kKindGraphics] == splice[kPgPid]);
        EXPECT_TRUE(AudioSpliceKeeps(p, BdmvPlayList(number)) == splice[kAudioPid]);
        EXPECT_LT(splice[kAudioPid].size(), p.payload[kKindPrimaryAudio].size());
    }
}

TEST(Packets, EntryMarkBeginsAsSplicedChapter) {
    const std::string root = MediaDir() + "/bdmv";
    const json& playlist = BdmvPlayList(0);
    int entry = 0;
    for (size_t k = 0; k < playlist["marks"].size(); ++k) {
        if (playlist["marks"][k]["type"] != 1) continue;
        SCOPED_TRACE("entry mark " + std::to_string(entry));
        EnginePtr e = OpenEngine(root);
        ASSERT_EQ(BDNAV_OpenPlayList(e.get(), 0), 0);
        int64_t t = 0;
        ASSERT_EQ(BDNAV_PlayMK(e.get(), kMarkEntry, static_cast<uint16_t>(entry), &t), 0u);
        Played p = Play(e.get());
        auto splice = SplicePayloads(root, 0, entry + 1, kCodings);
        for (auto [kind, pid] :
             {std::pair{kKindPrimaryVideo, kVideoPid}, {kKindGraphics, kPgPid}}) {
            const Bytes& got = p.payload[kind];
            // The second play item's clip carries no graphics.
            if (kind == kKindGraphics && entry == 2) continue;
            ASSERT_FALSE(splice[pid].empty());
            ASSERT_GE(got.size(), splice[pid].size());
            EXPECT_TRUE(std::equal(splice[pid].begin(), splice[pid].end(), got.begin())) << kind;
        }
        ++entry;
    }
    EXPECT_EQ(entry, 3);
}
