// Truncated and bit-flipped copies of real subtitle files open or fail
// cleanly; every entry of whatever opens can be read.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "test_files.h"
#include "testsupport/bytes.h"
#include "testsupport/media.h"

namespace {

std::string Media(const std::string& rel) { return testsupport::MediaPath("subtitle", rel); }

std::string Load(const std::string& path) { return testsupport::ReadText(path); }

// Opens, reads every entry of every track and looks a few times up.
void Exercise(const std::string& path) {
    // A refused open has to leave the handle null, so this path returns with nothing to close.
    // After a successful open the statuses of the track calls are ignored, because a damaged file
    // may report anything as long as the calls return.
    TimedTextHandle h = nullptr;
    if (TimedText_Open(path.c_str(), path.c_str(), TT_SOURCE_ANY, &h) != 0) {
        EXPECT_EQ(h, nullptr);
        return;
    }
    uint32_t tracks = 0;
    TimedText_GetTrackCount(h, &tracks);
    for (uint32_t t = 0; t < tracks; ++t) {
        TimedTextTrackInfo info{};
        TimedText_GetTrackInfo(h, t, &info);
        TimedText_SelectTrack(h, t, 0, 0, SubtitleTextToUtf16);
        // The last value lies 16 ms below the top of the 32-bit range, where an addition inside
        // the lookup could wrap round.
        for (uint32_t ms : {0u, 1500u, 7000u, 0xFFFFFFF0u}) {
            int32_t index = 0;
            TimedText_FindEntry(h, ms, &index);
        }
        WCHAR buf[512];
        // Entries count from 1, and the fixed upper bound keeps the loop finite whatever a damaged
        // file claims to hold.
        for (int32_t i = 1; i < 400; ++i) {
            uint32_t start = 0, duration = 0;
            const int s = TimedText_GetEntry(h, i, &start, &duration, buf, sizeof buf);
            // Status 3 is what picture entries give, so the loop goes on past it to reach every
            // entry of the VobSub and XSUB files. Other failures, such as the one past the last
            // entry, end the track.
            if (s != 0 && s != 3) break;
        }
    }
    TimedText_Close(h);
}

struct Source {
    std::string rel;        // file under the media folder
    std::string companion;  // a file that must lie beside it (VobSub index)
};

TEST(Corruption, TruncatedAndFlippedFilesNeverCrash) {
    const Source sources[] = {
        {"en/UTF-8/a.srt", ""},
        {"zh_CN/GB2312/a.ass", ""},
        {"ja/SHIFT_JIS/a.ssa", ""},
        {"ru/KOI8-R/a.lrc", ""},
        {"ko/EUC-KR/a.smi", ""},
        {"en/UTF-16LE/sv/a.sub", ""},
        {"zh_TW/BIG5/mdvd-ff/a.sub", ""},
        {"en/UTF-16BE/a.srt", ""},
        {"image/xsub.avi", ""},
        {"image/vobsub.sub", "image/vobsub.idx"},
        {"image/vobsub.idx", "image/vobsub.sub"},
    };
    // The fixed seed makes each run damage the same bytes. The generator is shared by all sources,
    // so adding or moving a source changes the damage done to those after it.
    std::mt19937 rng(99);
    const std::string dir = TestDir("corruption");
    for (const Source& src : sources) {
        SCOPED_TRACE(src.rel);
        const std::string original = Load(Media(src.rel));
        ASSERT_FALSE(original.empty());
        const std::string ext = std::filesystem::path(src.rel).extension().string();
        // The real extension is kept because the file type is chosen by name. A .sub with an .idx
        // of the same stem counts as VobSub, so the text .sub sources must stay ahead of the rows
        // that write c.idx.
        std::string target = dir + "c" + ext;
        if (!src.companion.empty()) {
            const std::string cext = std::filesystem::path(src.companion).extension().string();
            WriteBytes(dir + "c" + cext, Load(Media(src.companion)));
        }
        // The smallest cuts fall in and around a byte-order mark, and 0 gives an empty file. The
        // check for an empty original above keeps size() - 1 from wrapping.
        std::vector<size_t> cuts = {
            0, 1, 3, 4, 17, original.size() / 3, original.size() / 2, original.size() - 1};
        for (size_t cut : cuts) {
            WriteBytes(target, original.substr(0, std::min(cut, original.size())));
            Exercise(target);
        }
        for (int round = 0; round < 40; ++round) {
            std::string bytes = original;
            const int flips = 1 + int(rng() % 16);
            for (int f = 0; f < flips; ++f) {
                const size_t at = rng() % bytes.size();
                // Ten of the 40 rounds overwrite whole bytes with random values; the other thirty
                // flip one bit at each chosen place.
                bytes[at] = round % 4 == 0 ? char(rng()) : char(bytes[at] ^ (1 << (rng() % 8)));
            }
            WriteBytes(target, bytes);
            Exercise(target);
        }
    }
}

}  // namespace
