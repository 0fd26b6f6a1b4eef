// RenderFile through the real graph manager, bridge and stand-ins: the
// audio renderer's WAV holds what ffmpeg decodes; the video renderer's
// frame log holds ffmpeg's pictures.
#include <gtest/gtest.h>

#include <string>

#include "test_media.h"
#include "testsupport/render_file_test.h"

namespace {

using outside_test::MediaPath;
using outside_test::ReadBytes;
using testsupport::LastFields;

class RenderFile : public testsupport::RenderFileTest {
protected:
    void SetUp() override {
        RenderFileTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(SetUpHost(
            {}, {"host_dshow_filters.so", "outside_splitters.so", "outside_decoders.so"}));
    }
};

TEST_F(RenderFile, AudioClipsSoundAsFfmpegDecodesThem) {
    for (const char* file : {"tone.mp3", "tone.wav"}) {
        SCOPED_TRACE(file);
        const auto expected = ReadBytes(MediaPath(std::string(file) + ".s16"));
        const auto played = PlayToEnd(MediaPath(file));
        EXPECT_EQ(S_OK, played.render);
        EXPECT_EQ(EC_COMPLETE, played.end);
        EXPECT_EQ(expected.size(), played.pcm.size());
        EXPECT_TRUE(expected == played.pcm);
    }
}

#ifdef OUTSIDE_TEST_VIDEO_RENDERER
TEST_F(RenderFile, VideoClipsShowFfmpegsPicturesAndSound) {
    for (const char* file : {"h264_aac.mp4", "mpeg4_vorbis.mkv"}) {
        SCOPED_TRACE(file);
        const auto expected = ReadBytes(MediaPath(std::string(file) + ".s16"));
        const auto played = PlayToEnd(MediaPath(file));
        EXPECT_EQ(S_OK, played.render);
        EXPECT_EQ(EC_COMPLETE, played.end);
        EXPECT_TRUE(expected == played.pcm);
        EXPECT_EQ(LastFields(outside_test::ReadText(MediaPath(std::string(file) + ".framemd5"))),
                  LastFields(played.frameLog));
    }
}
#endif

}  // namespace
