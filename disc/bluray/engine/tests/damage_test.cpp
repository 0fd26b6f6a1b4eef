// Damaged playlists: every written playlist, bit-flipped and cut, opens or
// fails with a code, and every question on it is answered.
#include <gtest/gtest.h>

#include "bdengine/bdnav_test_view.h"
#include "playback_support.h"

using namespace bdtest;

namespace {

// Asks everything the engine can answer about the open playlist.
void AskEverything(BdnavEngine* e) {
    BDNAV_PlayListInfo info{};
    // An image that did not open has nothing to ask about and ends here.
    if (BDNAV_GetPlayListInfo(e, &info) != 0) return;
    BDNAV_TimeInfo ti{};
    // Asks at the start, the middle and the end, then at 2^63 - 1, far past any duration. The call
    // takes the time as two 32-bit halves, low half first.
    for (uint64_t t : {uint64_t{0}, info.duration / 2, info.duration, ~uint64_t{0} >> 1})
        BDNAV_GetTimeInfo(e, static_cast<uint32_t>(t), static_cast<uint32_t>(t >> 32), &ti);
    // The numbers may run past the marks that exist; such questions need an answer as well.
    for (uint16_t kind = 0; kind <= 2; ++kind)
        for (uint16_t n = 0; n < 4; ++n) BDNAV_GetMarkInfo(e, kind, n, &ti);
    PlayItem* item = nullptr;
    // The bound is inclusive, so the last question is for one item beyond the end.
    for (uint16_t i = 0; i <= info.playItems; ++i) BDNAV_GetPlayItem(e, i, &item);
    BDNAV_PlayListMeta meta;
    BDNAV_GetPlayListMeta(e, 0, &meta);
    for (uint16_t p = 0; p < 3; ++p) BDNAV_TestSelectStreams(e, p);
    uint32_t number = 0xFF;
    BDNAV_TestRequestStream(e, 2, &number);
    number = 0xFFF;
    BDNAV_TestRequestStream(e, 4, &number);
}

}  // namespace

TEST(Damage, FlippedAndCutPlayListsAnswerEveryCall) {
    for (const auto& [root, disc] : Discs()) {
        const std::string name = root.substr(root.rfind('/') + 1);
        const std::string copy = CopyDisc(name, "damage_" + name);
        for (const auto& [number, playlist] : (*disc)["playlists"].items()) {
            const std::string file =
                "/BDMV/PLAYLIST/" + number + ((*disc)["avchd"].get<bool>() ? ".MPL" : ".mpls");
            // A playlist written only under BACKUP is damaged there.
            const std::string from = playlist.contains("backup_only")
                                         ? "/BDMV/BACKUP/PLAYLIST/" + number + ".mpls"
                                         : file;
            // The good bytes come from the original disc, since the copy is overwritten with
            // damaged images.
            const std::vector<uint8_t> good = ReadFile(root + from);
            ASSERT_FALSE(good.empty()) << root + file;
            std::vector<std::vector<uint8_t>> images;
            // Every fifth byte has one bit flipped, each in its own image. As 5 and 8 share no
            // factor, the flips go through all eight bits: byte 0 gets bit 0, byte 5 bit 5, byte
            // 10 bit 2.
            for (size_t at = 0; at < good.size(); at += 5) {
                std::vector<uint8_t> flipped = good;
                flipped[at] ^= static_cast<uint8_t>(1u << (at % 8));
                images.push_back(flipped);
            }
            // The first cut leaves an empty file; the following ones are 7 bytes longer each time.
            for (size_t cut = 0; cut < good.size(); cut += 7)
                images.emplace_back(good.begin(), good.begin() + static_cast<long>(cut));
            // One engine opens all the images in turn, so what a failed or damaged playlist leaves
            // behind must not upset the next one.
            EnginePtr e = OpenEngine(copy);
            ASSERT_TRUE(e);
            for (const auto& image : images) {
                WriteFile(copy + file, image);
                // The backup copy must not hide the damage.
                if (!(*disc)["avchd"].get<bool>())
                    WriteFile(copy + "/BDMV/BACKUP/PLAYLIST/" + number + ".mpls", image);
                // The result is ignored because both opening and failing are allowed. The test
                // fails only if a call crashes or does not return.
                BDNAV_OpenPlayList(e.get(), static_cast<uint16_t>(std::stoi(number)));
                AskEverything(e.get());
            }
        }
    }
}

TEST(Damage, FlippedAndCutClipsEndInBoundedTime) {
    const std::string copy = CopyDisc("bdmv", "damage_clips");
    const std::string clip = copy + "/BDMV/CLIPINF/00001.clpi";
    const std::string stream = copy + "/BDMV/STREAM/00001.m2ts";
    const Bytes goodClip = ReadFile(clip);
    const Bytes goodStream = ReadFile(stream);
    ASSERT_FALSE(goodClip.empty());
    ASSERT_FALSE(goodStream.empty());
    std::vector<std::pair<Bytes, Bytes>> cases;  // clip information, stream file
    // Stepping by 4 makes the flipped bit alternate between bit 0 and bit 4. The stream file stays
    // good in these cases, so only the clip information is damaged.
    for (size_t at = 0; at < goodClip.size(); at += 4) {
        Bytes flipped = goodClip;
        flipped[at] ^= static_cast<uint8_t>(1u << (at % 8));
        cases.emplace_back(flipped, goodStream);
    }
    for (size_t cut = 0; cut < goodClip.size(); cut += 11)
        cases.emplace_back(Bytes(goodClip.begin(), goodClip.begin() + static_cast<long>(cut)),
                           goodStream);
    // Stream files: cut anywhere, and packet headers and PES starts hit.
    for (size_t cut : {size_t{0}, size_t{100}, goodStream.size() / 3, goodStream.size() - 97})
        cases.emplace_back(goodClip,
                           Bytes(goodStream.begin(), goodStream.begin() + static_cast<long>(cut)));
    for (int seed = 1; seed <= 6; ++seed) {
        Bytes flipped = goodStream;
        // Seed 1 hits bytes 7, 1004, 2001 and so on with 0x56; seed 6 starts at 42, steps by 5982
        // and uses 0x5B. 997 is not a multiple of the packet size, so the hits move through
        // headers and payloads.
        for (size_t at = static_cast<size_t>(seed) * 7; at < flipped.size(); at += 997 * seed)
            flipped[at] ^= static_cast<uint8_t>(0x55 + seed);
        cases.emplace_back(goodClip, flipped);
    }
    // The backup copy must not hide the damage.
    const std::string backup = copy + "/BDMV/BACKUP/CLIPINF/00001.clpi";
    // Remembers which stream contents are on disk, so the large file is written only when they
    // change. The fresh copy already holds the good stream. The pointer later refers into cases,
    // which must not be altered during the loop.
    const Bytes* written = &goodStream;
    for (const auto& [info, file] : cases) {
        WriteFile(clip, info);
        WriteFile(backup, info);
        if (file != *written) WriteFile(stream, file);
        written = &file;
        // A new engine for each case, so nothing read from an earlier image can hide the damage.
        EnginePtr e = OpenEngine(copy);
        // A refusal to open or to seek is a valid answer to damage. Only cases that start playing
        // must also come to an end.
        if (BDNAV_OpenPlayList(e.get(), 0) != 0) continue;
        int64_t t = 0;
        if (BDNAV_TimeSearch(e.get(), &t) != 0) continue;
        // At most 20000 fetches are made. Any end state is accepted, whether the end of data or an
        // error, but -1 means that the limit was reached first.
        const Played p = Play(e.get(), 20000);
        EXPECT_NE(p.end, -1) << "no end within the fetch limit";
    }
}
