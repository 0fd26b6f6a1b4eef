// The control's chain by hand: File Source (Async.) and Wmdemux added by
// CLSID through the manager, their pins connected, the outputs rendered
// through the outside decoders to the stand-in renderers. The pictures and
// the sound equal what ffmpeg decodes.
#include <gtest/gtest.h>

#include <cmath>

#include "asf_graph.h"
#include "testsupport/bytes.h"
#include "testsupport/media_compare.h"
#include "testsupport/process.h"
#include "testsupport/render_file_test.h"

namespace {

using testsupport::FrameChecksums;

class WmdemuxPlayback : public testsupport::RenderFileTest {
protected:
    void SetUp() override {
        RenderFileTest::SetUp();
        SetUpHost({}, {"host_dshow_filters.so", "Wmdemux.so", "outside_decoders.so"});
    }
};

TEST_F(WmdemuxPlayback, ControlChainPlaysFfmpegsPicturesAndSound) {
    const std::string file = asftest::MediaPath("wmv2_wmav2.asf");
    const testsupport::PlayedFile played =
        PlayChain(file, {CLSID_VelWmdemux, u"Velquin Asf Splitter", {u"Video", u"Audio"}, {}});
    ASSERT_EQ(played.render, S_OK);
    EXPECT_EQ(played.end, EC_COMPLETE);

    const std::string pictures = testsupport::RunCommand(
        "ffmpeg -nostdin -v error -i '" + file + "' -map 0:v -pix_fmt yuv420p -f framemd5 -");
    const std::vector<std::string> want = FrameChecksums(pictures);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(FrameChecksums(played.frameLog), want);
    const std::string pcm = root + "/ref.s16";
    testsupport::RunCommand("ffmpeg -nostdin -v error -y -i '" + file + "' -map 0:a -f s16le '" +
                            pcm + "'");
    const std::vector<uint8_t>& sound = played.pcm;
    const std::vector<uint8_t> ref = testsupport::ReadWholeFile(pcm);
    EXPECT_EQ(sound.size(), ref.size());
    EXPECT_TRUE(sound == ref);
}

// Paused, a seek shows the picture ffmpeg's accurate seek shows: decoding
// starts at the key frame before the time and the pictures before it are
// not shown (mid-GOP and on a key frame; with and without sound).
TEST_F(WmdemuxPlayback, PausedSeeksShowFfmpegsAccuratePicture) {
    struct Row {
        const char* file;
        std::vector<const char16_t*> outputs;
        std::vector<const char*> seconds;
    } const rows[] = {
        {"wmv2_wmav2.asf", {u"Video", u"Audio"}, {"1.28", "3.30", "2.046", "0.52"}},
        {"wmv1_sar.asf", {u"Video"}, {"1.28"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string file = asftest::MediaPath(row.file);
        std::vector<std::string> want;
        std::vector<REFERENCE_TIME> times;
        for (const char* t : row.seconds) {
            want.push_back(testsupport::FfmpegPictureAt(file, t));
            ASSERT_FALSE(want.back().empty()) << t;
            times.push_back(std::llround(std::stod(t) * 10000000));
        }
        EXPECT_EQ(want,
                  PausedSeekPictures(
                      file, {CLSID_VelWmdemux, u"Velquin Asf Splitter", row.outputs, {}}, times));
    }
}

}  // namespace
