// Omnidemux -> the outside decoders -> the stand-in renderers: the pictures
// and the sound are ffmpeg's.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dshow/control.h"
#include "omni_graph.h"
#include "testsupport/bytes.h"
#include "testsupport/media.h"
#include "testsupport/media_compare.h"
#include "testsupport/wait.h"

namespace omnitest {
namespace {

using testsupport::FrameChecksums;
using testsupport::WaveData;

LONG WaitForEnd(IMediaEvent* events, int limitMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < until) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        if (events->GetEvent(&code, &p1, &p2, 50) != S_OK) continue;
        events->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) return code;
    }
    return 0;
}

class EndToEnd : public OmniGraphTest, public ::testing::WithParamInterface<const char*> {
protected:
    void Prepare() override {
        wav = root + "/out.wav";
        frames = root + "/frames.txt";
        setenv("RAVO_AUDIO_WAV", wav.c_str(), 1);
        setenv("RAVO_VMR_FRAMELOG", frames.c_str(), 1);
        setenv("RAVO_AUDIO_CLOCKLESS", "1", 1);
    }
    std::vector<std::string> ComServers() const override {
        return {"host_dshow_filters.so", "outside_decoders.so"};
    }
    void TearDown() override {
        OmniGraphTest::TearDown();
        unsetenv("RAVO_AUDIO_WAV");
        unsetenv("RAVO_AUDIO_CLOCKLESS");
        unsetenv("RAVO_VMR_FRAMELOG");
    }
    // The file through the decoders to the renderers.
    void LoadAndRender(const std::string& path) {
        ASSERT_EQ(S_OK, createResult);
        ASSERT_EQ(S_OK, Load(path));
        for (const std::u16string& name : PinNames())
            ASSERT_EQ(S_OK, graph->Render(SplitterPin(name.c_str())));
    }
    std::string wav, frames;
};

TEST_P(EndToEnd, PicturesAndSoundAreFfmpegs) {
    RAVO_MEDIA_OR_SKIP(path, "omni", GetParam());
    ASSERT_NO_FATAL_FAILURE(LoadAndRender(path));
    IMediaFilter* mf = testsupport::QueryAs<IMediaFilter>(graph, IID_IMediaFilter);
    ASSERT_NE(nullptr, mf);
    mf->SetSyncSource(nullptr);  // every picture at once, none late
    mf->Release();
    IMediaEvent* events = testsupport::QueryAs<IMediaEvent>(graph, IID_IMediaEvent);
    ASSERT_NE(nullptr, events);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    EXPECT_EQ(EC_COMPLETE, WaitForEnd(events, 30000));
    events->Release();
    ReleaseGraph();  // the renderer closes its WAV
    EXPECT_EQ(FrameChecksums(testsupport::ReadText(path + ".video.framemd5")),
              FrameChecksums(testsupport::ReadText(frames)));
    auto expected = testsupport::ReadBytes(path + ".s16");
    const auto sound = WaveData(testsupport::ReadBytes(wav));
    // A transport stream counts from its first video time: the sound before
    // it is preroll, which the renderer does not play.
    const Reference ref = LoadReference(path);
    const double lead = std::atof(ref.Field(0, "start_time").c_str()) -
                        std::atof(ref.Field(1, "start_time").c_str());
    const size_t frame = 2 * static_cast<size_t>(ref.Int(1, "channels"));
    const size_t skipped =
        lead > 0 ? static_cast<size_t>(lead * ref.Int(1, "sample_rate") + 0.5) * frame : 0;
    ASSERT_LE(skipped, expected.size());
    expected.erase(expected.begin(), expected.begin() + static_cast<ptrdiff_t>(skipped));
    EXPECT_EQ(expected.size(), sound.size());
    EXPECT_TRUE(expected == sound);
}

INSTANTIATE_TEST_SUITE_P(Omni, EndToEnd, ::testing::Values("clip.mp4", "clip.ts"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param[5] == 'm' ? "mp4" : "ts");
                         });

// Paused, each seek shows ffmpeg's accurate picture first: decoding starts
// at the key frame before it and nothing read before the seek reaches the
// decoder after its flush (a picture decoded from no key frame is damaged).
class PausedSeek : public EndToEnd {};

TEST_P(PausedSeek, ShowsFfmpegsAccuratePictureFirst) {
    RAVO_MEDIA_OR_SKIP(path, "omni", GetParam());
    ASSERT_NO_FATAL_FAILURE(LoadAndRender(path));
    auto shown = [&] { return FrameChecksums(testsupport::ReadText(frames)); };
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !shown().empty(); }, std::chrono::seconds(30)));
    IMediaSeeking* seeking = testsupport::QueryAs<IMediaSeeking>(graph, IID_IMediaSeeking);
    ASSERT_NE(nullptr, seeking);
    // Each seek finds the pins' queues and the decoders full of what the
    // last one read.
    for (const char* at : {"1.28", "0.60", "1.28"}) {
        SCOPED_TRACE(at);
        const std::vector<std::string> want =
            FrameChecksums(testsupport::ReadText(path + ".ss" + at + ".framemd5"));
        ASSERT_EQ(1u, want.size());
        const size_t before = shown().size();
        REFERENCE_TIME t = std::llround(std::atof(at) * 10000000);
        ASSERT_EQ(S_OK, seeking->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr,
                                              AM_SEEKING_NoPositioning));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return shown().size() > before; },
                                           std::chrono::seconds(30)));
        EXPECT_EQ(want[0], shown()[before]);
    }
    seeking->Release();
    ASSERT_TRUE(SUCCEEDED(control->Stop()));
}

INSTANTIATE_TEST_SUITE_P(Omni, PausedSeek, ::testing::Values("clip.avi", "clip.mp4"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param + 5, 3);
                         });

}  // namespace
}  // namespace omnitest
