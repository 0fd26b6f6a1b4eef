// RenderFile of MXF files through the real graph manager, Essencedemux, the
// outside decoders and the stand-in renderers: pictures and sound equal what
// ffmpeg decodes.
#include <gtest/gtest.h>

#include <cmath>

#include "essencedemux/essencedemux.h"

#include "mxf_test_support.h"
#include "testsupport/process.h"
#include "testsupport/render_file_test.h"

namespace {

using mxftest::MediaPath;
using testsupport::FrameChecksums;

class MxfRenderFile : public testsupport::RenderFileTest {
protected:
    void SetUp() override {
        RenderFileTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(
            SetUpHost({"Essencedemux.so"}, {"host_dshow_filters.so", "outside_decoders.so"}));
    }
};

TEST_F(MxfRenderFile, PicturesAndSoundEqualFfmpegs) {
    struct Case {
        const char* file;
        bool sound;
    };
    for (const Case& c : {Case{"op1a_mpeg2.mxf", true}, Case{"h264.mxf", false}}) {
        SCOPED_TRACE(c.file);
        const std::string path = MediaPath(c.file);
        int status = 0;
        // Every decoded picture once: the file's H.264 times collide on the
        // constant-rate grid that ffmpeg's default would drop one on.
        const auto frames = FrameChecksums(
            testsupport::RunCommand("ffmpeg -v error -i '" + path +
                                        "' -map 0:v:0 -pix_fmt yuv420p -fps_mode passthrough "
                                        "-f framemd5 -",
                                    &status));
        ASSERT_EQ(0, status);
        ASSERT_FALSE(frames.empty());
        std::string pcm;
        if (c.sound) {
            pcm = testsupport::RunCommand("ffmpeg -v error -i '" + path + "' -map 0:a:0 -f s16le -",
                                          &status);
            ASSERT_EQ(0, status);
        }
        const auto played = PlayToEnd(path);
        EXPECT_EQ(S_OK, played.render);
        EXPECT_EQ(EC_COMPLETE, played.end);
        EXPECT_EQ(frames, FrameChecksums(played.frameLog));
        EXPECT_EQ(pcm.size(), played.pcm.size());
        EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), played.pcm.begin(), played.pcm.end(),
                               [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
    }
}

// Paused, a seek shows the picture of the time asked. MPEG-2: the one
// ffmpeg's accurate seek shows (the index's temporal offsets give it).
// H.264 in an index without temporal offsets: ffmpeg guesses its times from
// decode order and its seek lands pictures early, so the reference is
// ffmpeg's decoded picture at the time's place in presentation order.
TEST_F(MxfRenderFile, PausedSeeksShowThePictureOfTheTime) {
    struct Row {
        const char* file;
        std::vector<const char16_t*> outputs;
        bool accurateSeek;  // else: the decoded pictures in order
        std::vector<const char*> seconds;
    } const rows[] = {
        {"op1a_mpeg2.mxf", {u"Video", u"Audio"}, true, {"1.28", "0.52"}},
        {"h264_bf2.mxf", {u"Video"}, false, {"1.28", "0.52", "0.96", "0.04", "1.72"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string path = MediaPath(row.file);
        const std::vector<std::string> decoded = FrameChecksums(testsupport::RunCommand(
            "ffmpeg -v error -i '" + path +
            "' -map 0:v:0 -pix_fmt yuv420p -fps_mode passthrough -f framemd5 -"));
        std::vector<std::string> want;
        std::vector<REFERENCE_TIME> times;
        for (const char* t : row.seconds) {
            const double seconds = std::stod(t);
            // 25 pictures a second: the first that starts at or after the time.
            const size_t at = static_cast<size_t>(std::ceil(seconds * 25 - 1e-9));
            ASSERT_LT(at, decoded.size());
            want.push_back(row.accurateSeek ? testsupport::FfmpegPictureAt(path, t) : decoded[at]);
            times.push_back(std::llround(seconds * 10000000));
        }
        EXPECT_EQ(
            want,
            PausedSeekPictures(
                path, {CLSID_VelquinMXFSplitter, u"Velquin MXF Splitter", row.outputs, {}}, times));
    }
}

}  // namespace
