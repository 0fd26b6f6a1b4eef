// An HLS stream played through the chain the control builds for it: the URL
// source, "Velquin Demuxer", the outside decoders and the stand-in
// renderers. Every picture equals ffmpeg's decode of the top variant.
#include <gtest/gtest.h>

#include <filesystem>

#include "net_env.h"
#include "outside_splitters/splitter_interfaces.h"
#include "testsupport/process.h"
#include "testsupport/render_file_test.h"
#include "webfetch/webfetch.h"

namespace {

class HlsPlayback : public testsupport::RenderFileTest {
protected:
    void SetUp() override {
        RenderFileTest::SetUp();
        hlsRoot = wftest::Env().root + "/media/hls";
        if (!std::filesystem::exists(hlsRoot + "/master.m3u8")) GTEST_SKIP() << "no HLS media";
        ASSERT_NO_FATAL_FAILURE(
            SetUpHost({"Webfetch.so"},
                      {"host_dshow_filters.so", "outside_splitters.so", "outside_decoders.so"}));
    }

    std::string hlsRoot;
};

TEST_F(HlsPlayback, PicturesEqualFfmpegsDecodeOfTheTopVariant) {
    int status = 0;
    const auto frames = testsupport::FrameChecksums(testsupport::RunCommand(
        "ffmpeg -v error -i '" + hlsRoot +
            "/v0/index.m3u8' -map 0:v:0 -pix_fmt yuv420p -fps_mode passthrough -f framemd5 -",
        &status));
    ASSERT_EQ(0, status);
    ASSERT_FALSE(frames.empty());
    const std::u16string url = wftest::Url("/files/media/hls/master.m3u8");
    testsupport::ChainSplitter demuxer{
        CLSID_VelquinDemuxer, u"Velquin Demuxer", {u"Video", u"Audio"}, {}, CLSID_VqUrlSrcFilter};
    const auto played = PlayChain(std::string(url.begin(), url.end()), demuxer);
    EXPECT_EQ(S_OK, played.render);
    EXPECT_EQ(EC_COMPLETE, played.end);
    EXPECT_EQ(frames, testsupport::FrameChecksums(played.frameLog));
}

}  // namespace
