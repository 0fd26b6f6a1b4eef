// The control's chain by hand: File Source (Async.) and Wmdemux added by
// CLSID through the manager, their pins connected, the outputs rendered
// through the outside decoders to the stand-in renderers. The pictures and
// the sound equal what ffmpeg decodes.
#include <gtest/gtest.h>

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

}  // namespace
