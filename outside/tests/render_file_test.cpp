// RenderFile through the real graph manager, bridge and stand-ins: the
// audio renderer's WAV holds what ffmpeg decodes; the video renderer's
// frame log holds ffmpeg's pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "test_media.h"
#include "testsupport/net/test_server.h"
#include "testsupport/render_file_test.h"

namespace {

using outside_test::MediaPath;
using outside_test::ReadBytes;
using testsupport::FrameChecksums;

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
        EXPECT_EQ(
            FrameChecksums(outside_test::ReadText(MediaPath(std::string(file) + ".framemd5"))),
            FrameChecksums(played.frameLog));
    }
}

// Sanitized builds decode several times slower: there the clip must still
// never end early, but lateness and drops say nothing about the filters.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A 5 s clip on the Audio Renderer's clock: it ends on time, and the frames
// shown came on time with few dropped.
TEST_F(RenderFile, FiveSecondsOnTheAudioClockTakeFiveSeconds) {
    const auto expected = FrameChecksums(outside_test::ReadText(MediaPath("clip5.mp4.framemd5")));
    ASSERT_FALSE(expected.empty());
    const auto played = PlayToEnd(MediaPath("clip5.mp4"), false, 15000);
    ASSERT_EQ(S_OK, played.render);
    ASSERT_EQ(EC_COMPLETE, played.end);
    EXPECT_GE(played.seconds, 5.0 - 0.15);
    if (kSanitized) return;
    EXPECT_LE(played.seconds, 5.0 + 0.15);
    std::istringstream log(played.frameLog);
    size_t shown = 0;
    for (std::string line; std::getline(log, line); ++shown) {
        long long start = 0, stop = 0, late = 0;
        ASSERT_EQ(3, std::sscanf(line.c_str(), "%lld, %lld, %lld", &start, &stop, &late)) << line;
        EXPECT_LE(late, 60 * 10000) << "frame at " << start;
    }
    EXPECT_LE(shown, expected.size());
    EXPECT_LT(static_cast<double>(expected.size() - shown), 0.05 * expected.size());
}

TEST_F(RenderFile, Mp4OverHttpPlaysAsFromTheFile) {
    nettest::TestServer server;
    const std::string folder = MediaPath("");
    ASSERT_TRUE(server.Start(folder.substr(0, folder.size() - 1)));
    const auto played = PlayToEnd(server.Url("/files/h264_aac.mp4"));
    EXPECT_EQ(S_OK, played.render);
    EXPECT_EQ(EC_COMPLETE, played.end);
    EXPECT_TRUE(ReadBytes(MediaPath("h264_aac.mp4.s16")) == played.pcm);
    EXPECT_EQ(FrameChecksums(outside_test::ReadText(MediaPath("h264_aac.mp4.framemd5"))),
              FrameChecksums(played.frameLog));
}
#endif

}  // namespace
