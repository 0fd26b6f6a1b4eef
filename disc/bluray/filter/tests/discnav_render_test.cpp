// The control's Blu-ray set-up end to end: the component manager, the graph
// manager, Discnav and the stand-ins' decoders and renderers; pictures and
// sound equal what ffmpeg decodes from the playlist's clip.
#include <gtest/gtest.h>

#include <algorithm>

#include "bd_test_support.h"
#include "discnav.h"
#include "testsupport/process.h"
#include "testsupport/render_file_test.h"

namespace {

using testsupport::FrameChecksums;

class DiscnavRender : public testsupport::RenderFileTest {
protected:
    void SetUp() override {
        RenderFileTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(
            SetUpHost({"Discnav.so"}, {"host_dshow_filters.so", "outside_decoders.so"}));
    }

    // A graph set up as the control sets up a disc: the source added by
    // name, the disc opened, the selection made, then each pin rendered.
    IGraphBuilder* BuildGraph(const std::string& disc, uint16_t playlist, uint16_t audio) {
        IGraphBuilder* graph = nullptr;
        EXPECT_EQ(host_.CreateGraph(&graph), S_OK);
        IBaseFilter* source = nullptr;
        EXPECT_EQ(
            host_.Manager()->CreateInstance(CLSID_Discnav, nullptr, nullptr, 0, IID_IBaseFilter,
                                            reinterpret_cast<void**>(&source)),
            S_OK);
        if (!graph || !source) return graph;
        EXPECT_EQ(graph->AddFilter(source, u"BDMV Source Filter"), S_OK);
        IVelBDMVSourceControl* ctrl = nullptr;
        source->QueryInterface(IID_IVelBDMVSourceControl, reinterpret_cast<void**>(&ctrl));
        EXPECT_NE(ctrl, nullptr);
        if (ctrl) {
            EXPECT_EQ(ctrl->InitBDMV(bdtest::Wide(disc).c_str()), S_OK);
            int32_t avchd = -1;
            EXPECT_EQ(ctrl->IsAVCHD(&avchd), S_OK);
            EXPECT_EQ(ctrl->SelectPlaylist(playlist), S_OK);
            EXPECT_EQ(ctrl->ChangePA(audio), S_OK);
            ctrl->Release();
        }
        for (const char16_t* name : {u"Video", u"Audio"}) {
            IPin* pin = nullptr;
            EXPECT_EQ(source->FindPin(name, &pin), S_OK);
            if (pin) {
                EXPECT_TRUE(SUCCEEDED(graph->Render(pin)));
                pin->Release();
            }
        }
        source->Release();
        return graph;
    }
};

std::string Clip(const char* name = "c1") { return bdtest::MediaDir() + "/work/" + name + ".m2ts"; }

std::vector<std::string> FfmpegPictures(const std::string& clip) {
    int status = 0;
    const auto frames = FrameChecksums(testsupport::RunCommand(
        "ffmpeg -v error -i '" + clip +
            "' -map 0:v:0 -pix_fmt yuv420p -fps_mode passthrough -f framemd5 -",
        &status));
    EXPECT_EQ(status, 0);
    return frames;
}

}  // namespace

TEST_F(DiscnavRender, PlaylistPicturesAndChosenTrackEqualFfmpegs) {
    int status = 0;
    const auto frames = FfmpegPictures(Clip());
    ASSERT_FALSE(frames.empty());
    for (uint16_t track : {1, 2}) {
        SCOPED_TRACE(track);
        const std::string pcm =
            testsupport::RunCommand("ffmpeg -v error -i '" + Clip() +
                                        "' -map 0:a:" + std::to_string(track - 1) + " -f s16le -",
                                    &status);
        ASSERT_EQ(status, 0);
        PrepareOutputs();
        IGraphBuilder* graph = BuildGraph(bdtest::MediaDir() + "/bdmv", 1, track);
        ASSERT_NE(graph, nullptr);
        const auto played = PlayGraph(graph);
        EXPECT_EQ(played.end, EC_COMPLETE);
        EXPECT_EQ(FrameChecksums(played.frameLog), frames);
        // The renderer drops the sound before the playlist's IN time, which
        // ffmpeg's decode of the whole clip keeps: the rest is equal.
        ASSERT_LE(played.pcm.size(), pcm.size());
        EXPECT_LE(pcm.size() - played.pcm.size(), 48000u * 2 / 100) << "under 10 ms dropped";
        EXPECT_TRUE(std::equal(pcm.end() - played.pcm.size(), pcm.end(), played.pcm.begin(),
                               [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
    }
}

// Playlist 0 plays the H.264 clip, then the MPEG-2 clip: the pictures the
// decoder still holds when the coding changes are shown, and the MPEG-2
// pieces, cut wherever the packets end, decode as ffmpeg decodes the clip.
TEST_F(DiscnavRender, EveryPictureOfBothCodingsOfAPlaylistIsShown) {
    std::vector<std::string> frames = FfmpegPictures(Clip("c1"));
    const std::vector<std::string> second = FfmpegPictures(Clip("c2"));
    ASSERT_FALSE(frames.empty());
    ASSERT_FALSE(second.empty());
    frames.insert(frames.end(), second.begin(), second.end());
    PrepareOutputs();
    IGraphBuilder* graph = BuildGraph(bdtest::MediaDir() + "/bdmv", 0, 1);
    ASSERT_NE(graph, nullptr);
    const auto played = PlayGraph(graph);
    EXPECT_EQ(played.end, EC_COMPLETE);
    EXPECT_EQ(FrameChecksums(played.frameLog), frames);
}
