// VobSub and XSUB files made by spumux, mkvextract and ffmpeg: the engine
// indexes the same pictures at the same times as ffmpeg, and hands none out as text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../engine/engine.h"
#include "ffmpeg_reference.h"
#include "subtitle/timed_text.h"
#include "testsupport/media.h"

namespace {

std::string Image(const char* name) {
    return testsupport::MediaPath("subtitle", std::string("image/") + name);
}

struct ImageCase {
    // The two names differ for VobSub because the engine is handed the .sub and ffmpeg the .idx
    // that belongs to it.
    const char* file;
    const char* reference;
    uint32_t sourceType;
    bool hasEnds;  // XSUB chunks carry their end; VobSub entries end at the next one
};

class ImageSubtitles : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImageSubtitles, IndexMatchesFfmpegAndDeliversNoText) {
    const ImageCase& c = GetParam();
    const std::string path = Image(c.file);
    // The type is judged from the name here, and .avi alone does not tell that XSUB is inside. The
    // opened track must still report the real type below.
    EXPECT_EQ(TimedText_GetFileType(path.c_str()),
              c.sourceType == TT_SOURCE_XSUB ? TT_SOURCE_ANY : c.sourceType);
    TimedTextHandle h = nullptr;
    ASSERT_EQ(TimedText_Open(path.c_str(), path.c_str(), TT_SOURCE_ANY, &h), 0);
    uint32_t tracks = 0;
    ASSERT_EQ(TimedText_GetTrackCount(h, &tracks), 0);
    ASSERT_EQ(tracks, 1u);
    TimedTextTrackInfo info{};
    ASSERT_EQ(TimedText_GetTrackInfo(h, 0, &info), 0);
    EXPECT_EQ(info.word[2], c.sourceType);
    EXPECT_EQ(info.word[5], 0x626D7038u);
    ASSERT_EQ(TimedText_SelectTrack(h, 0, 0, 0, nullptr), 0);

    const std::vector<RefEntry> want = ReadWithFfmpeg(Image(c.reference));
    // The test reaches past the TimedText_ calls into the engine's own array, because picture
    // entries cannot be checked through returned text. Slot 0 of the array is no file entry, hence
    // Count() - 1 here and i + 1 in the loop.
    CTimedDataArray* track = h->current->GetSelected();
    ASSERT_EQ(size_t(track->Count() - 1), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const CTimedData* e = track->At(int32_t(i + 1));
        EXPECT_EQ(e->kind, TIMED_IMAGE);
        EXPECT_EQ(int64_t(e->GetStart()), want[i].startMs) << i;
        if (c.hasEnds) {
            // The engine stores an absolute end, ffmpeg's entry a length, so the start is added
            // before comparing.
            EXPECT_EQ(int64_t(e->GetEnd()), want[i].startMs + want[i].durationMs) << i;
        }
        uint32_t start = 0, duration = 0;
        char buf[64];
        // Status 3 marks an entry that exists but has no text to give, unlike the status for an
        // index past the end.
        EXPECT_EQ(TimedText_GetEntry(h, int32_t(i + 1), &start, &duration, buf, sizeof buf), 3);
    }
    TimedText_Close(h);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ImageSubtitles,
    ::testing::Values(ImageCase{"vobsub.sub", "vobsub.idx", TT_SOURCE_VOBSUB, false},
                      ImageCase{"xsub.avi", "xsub.avi", TT_SOURCE_XSUB, true}));

}  // namespace
