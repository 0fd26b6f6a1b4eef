// An HLS stream played through the chain the control builds for it: the URL
// source, "Velquin Demuxer", the outside decoders and the stand-in
// renderers. Every picture equals ffmpeg's decode of the top variant.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "net_env.h"
#include "outside_splitters/splitter_interfaces.h"
#include "testsupport/bytes.h"
#include "testsupport/process.h"
#include "testsupport/render_file_test.h"
#include "testsupport/wait.h"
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

// The chain the control builds for an HLS playlist.
testsupport::ChainSplitter Demuxer() {
    return {
        CLSID_VelquinDemuxer, u"Velquin Demuxer", {u"Video", u"Audio"}, {}, CLSID_VqUrlSrcFilter};
}

TEST_F(HlsPlayback, PicturesEqualFfmpegsDecodeOfTheTopVariant) {
    int status = 0;
    const auto frames = testsupport::FrameChecksums(testsupport::RunCommand(
        "ffmpeg -v error -i '" + hlsRoot +
            "/v0/index.m3u8' -map 0:v:0 -pix_fmt yuv420p -fps_mode passthrough -f framemd5 -",
        &status));
    ASSERT_EQ(0, status);
    ASSERT_FALSE(frames.empty());
    const std::u16string url = wftest::Url("/files/media/hls/master.m3u8");
    const auto played = PlayChain(std::string(url.begin(), url.end()), Demuxer());
    EXPECT_EQ(S_OK, played.render);
    EXPECT_EQ(EC_COMPLETE, played.end);
    EXPECT_EQ(frames, testsupport::FrameChecksums(played.frameLog));
}

// An on-demand playlist seeks by time: a paused seek starts the stream over
// at the segment holding the time (a key frame before it) and the picture
// shown is ffmpeg's accurate one, forward and back.
TEST_F(HlsPlayback, PausedSeeksShowFfmpegsAccuratePicture) {
    const std::u16string url = wftest::Url("/files/media/hls/v0/index.m3u8");
    HRESULT render = E_FAIL;
    IGraphBuilder* graph = MakeChain(std::string(url.begin(), url.end()), Demuxer(), &render);
    ASSERT_NE(nullptr, graph);
    IMediaControl* control = nullptr;
    IMediaSeeking* seeking = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    EXPECT_EQ(S_OK, render);
    if (SUCCEEDED(render) && control && seeking) {
        ASSERT_TRUE(SUCCEEDED(control->Pause()));
        OAFilterState state = State_Stopped;
        control->GetState(testsupport::kPlayLimitMs, &state);
        EXPECT_EQ(State_Paused, state);
        // Mid-segment ahead, back into an earlier segment, back into the
        // first (ffmpeg's "-ss 0" on a playlist skips a second: not used).
        for (const char* at : {"3.52", "1.28", "0.04"}) {
            SCOPED_TRACE(at);
            int status = 0;
            const auto want = testsupport::FrameChecksums(testsupport::RunCommand(
                std::string("ffmpeg -v error -ss ") + at + " -i '" + hlsRoot +
                    "/v0/index.m3u8' -map 0:v:0 -frames:v 1 -pix_fmt yuv420p -f framemd5 -",
                &status));
            ASSERT_EQ(0, status);
            ASSERT_EQ(1u, want.size());
            REFERENCE_TIME t = std::llround(std::atof(at) * 10000000);
            ASSERT_EQ(S_OK, seeking->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr,
                                                  AM_SEEKING_NoPositioning));
            std::vector<std::string> shown;
            EXPECT_TRUE(testsupport::WaitUntil(
                [&] {
                    shown = testsupport::FrameChecksums(testsupport::ReadText(frames_));
                    return !shown.empty() && shown.back() == want[0];
                },
                std::chrono::milliseconds(testsupport::kPlayLimitMs)))
                << "last shown " << (shown.empty() ? "none" : shown.back());
        }
        control->Stop();
    }
    if (seeking) seeking->Release();
    if (control) control->Release();
    graph->Release();
}

}  // namespace
