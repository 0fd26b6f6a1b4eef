// The control's chain by hand: File Source (Async.) and Speechdemux added by
// CLSID through the manager, the "Audio" pin rendered through the outside
// audio decoder to the Audio Renderer, whose WAV equals what ffmpeg
// decodes. Then corrupted AMR files through the filter, bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "speech_graph.h"
#include "testsupport/media_compare.h"
#include "testsupport/process.h"
#include "testsupport/registered_host.h"
#include "testsupport/render_file_test.h"

namespace {

using namespace speechtest;

class SpeechPlayback : public testsupport::HostRootTest {
protected:
    // Plays the file through the chain; the WAV's data.
    std::vector<BYTE> PlayChain(const std::string& file, const AmrPcmFormat* lpcm) {
        const std::string wav = root + "/out.wav";
        setenv("RAVO_AUDIO_WAV", wav.c_str(), 1);
        setenv("RAVO_AUDIO_CLOCKLESS", "1", 1);
        PlayIn(file, lpcm);
        unsetenv("RAVO_AUDIO_WAV");
        unsetenv("RAVO_AUDIO_CLOCKLESS");
        return testsupport::WaveData(testsupport::ReadWholeFile(wav));
    }

private:
    void PlayIn(const std::string& file, const AmrPcmFormat* lpcm) {
        testsupport::RegisteredHost host;
        ASSERT_EQ(S_OK, host.Setup({}, {"host_dshow_filters.so", "Speechdemux.so",
                                        "outside_decoders.so"}));
        IGraphBuilder* graph = nullptr;
        ASSERT_EQ(S_OK, host.CreateGraph(&graph));
        IBaseFilter* source = nullptr;
        IBaseFilter* splitter = nullptr;
        ASSERT_EQ(S_OK, host.Manager()->CreateInstance(CLSID_AsyncReader, nullptr, nullptr, 1,
                                                       IID_IBaseFilter,
                                                       reinterpret_cast<void**>(&source)));
        ASSERT_EQ(S_OK, host.Manager()->CreateInstance(CLSID_VelAmrPcmSplitter, nullptr, nullptr, 1,
                                                       IID_IBaseFilter,
                                                       reinterpret_cast<void**>(&splitter)));
        auto* load = testsupport::QueryAs<IFileSourceFilter>(source, IID_IFileSourceFilter);
        ASSERT_NE(load, nullptr);
        const std::u16string path(file.begin(), file.end());
        ASSERT_EQ(S_OK, load->Load(path.c_str(), nullptr));
        load->Release();
        if (lpcm) {
            auto* params = testsupport::QueryAs<IAmrPcmSplitter>(splitter, IID_IAmrPcmSplitter);
            ASSERT_NE(params, nullptr);
            ASSERT_EQ(S_OK, params->SetMode(
                                kAmrPcmModeLpcm, lpcm,
                                static_cast<LONGLONG>(testsupport::ReadWholeFile(file).size())));
            params->Release();
        }
        ASSERT_EQ(S_OK, graph->AddFilter(source, u"Source"));
        ASSERT_EQ(S_OK, graph->AddFilter(splitter,
                                         lpcm ? u"Velquin PCM Splitter" : u"Velquin AMR Splitter"));
        IPin* out = nullptr;
        IPin* in = nullptr;
        ASSERT_EQ(S_OK, source->FindPin(u"Output", &out));
        ASSERT_EQ(S_OK, splitter->FindPin(u"Input", &in));
        ASSERT_EQ(S_OK, graph->ConnectDirect(out, in, nullptr));
        out->Release();
        in->Release();
        IPin* audio = nullptr;
        ASSERT_EQ(S_OK, splitter->FindPin(u"Audio", &audio));
        EXPECT_EQ(S_OK, graph->Render(audio));
        audio->Release();
        auto* control = testsupport::QueryAs<IMediaControl>(graph, IID_IMediaControl);
        auto* events = testsupport::QueryAs<IMediaEvent>(graph, IID_IMediaEvent);
        ASSERT_TRUE(control && events);
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        EXPECT_EQ(testsupport::WaitForGraphEnd(events, 30000), EC_COMPLETE);
        control->Stop();
        events->Release();
        control->Release();
        source->Release();
        splitter->Release();
        graph->Release();  // the renderer closes its WAV
    }
};

TEST_F(SpeechPlayback, AmrSoundsAsFfmpegDecodesIt) {
    const std::string file = MediaPath("mode7.amr");
    const std::vector<BYTE> sound = PlayChain(file, nullptr);
    const std::string ref = testsupport::RunCommand("ffmpeg -nostdin -v error -i '" + file +
                                                    "' -f s16le -ar 8000 -ac 1 -");
    EXPECT_EQ(sound.size(), ref.size());
    EXPECT_TRUE(sound == std::vector<BYTE>(ref.begin(), ref.end()));
}

TEST_F(SpeechPlayback, LpcmSoundsAsTheSwappedInput) {
    const std::string file = MediaPath("s16be_2ch.pcm");
    const AmrPcmFormat stereo{2, 16, 48000};
    const std::vector<BYTE> sound = PlayChain(file, &stereo);
    std::vector<BYTE> want = testsupport::ReadWholeFile(file);
    for (size_t i = 0; i + 1 < want.size(); i += 2) std::swap(want[i], want[i + 1]);
    EXPECT_EQ(sound.size(), want.size());
    EXPECT_TRUE(sound == want);
}

class SpeechCorruption : public SpeechGraphTest {};

TEST_F(SpeechCorruption, TruncatedAndFlippedAmrNeverCrashesOrHangs) {
    PlayCorrupted(testsupport::ReadWholeFile(MediaPath("long7.amr")));
}

}  // namespace
