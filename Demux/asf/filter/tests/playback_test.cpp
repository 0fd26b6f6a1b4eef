// The control's chain by hand: File Source (Async.) and Wmdemux added by
// CLSID through the manager, their pins connected, the outputs rendered
// through the outside decoders to the stand-in renderers. The pictures and
// the sound equal what ffmpeg decodes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "asf_graph.h"
#include "dshow/control.h"
#include "testsupport/bytes.h"
#include "testsupport/media_compare.h"
#include "testsupport/process.h"

namespace {

using testsupport::FrameChecksums;
using testsupport::WaveData;

class WmdemuxPlayback : public testsupport::HostRootTest {};

TEST_F(WmdemuxPlayback, ControlChainPlaysFfmpegsPicturesAndSound) {
    const std::string file = asftest::MediaPath("wmv2_wmav2.asf");
    const std::string wav = root + "/out.wav", frames = root + "/frames.txt";
    setenv("RAVO_AUDIO_WAV", wav.c_str(), 1);
    setenv("RAVO_VMR_FRAMELOG", frames.c_str(), 1);
    setenv("RAVO_AUDIO_CLOCKLESS", "1", 1);
    {
        testsupport::RegisteredHost host;
        ASSERT_EQ(S_OK,
                  host.Setup({}, {"host_dshow_filters.so", "Wmdemux.so", "outside_decoders.so"}));
        IGraphBuilder* graph = nullptr;
        ASSERT_EQ(S_OK, host.CreateGraph(&graph));
        IBaseFilter* source = nullptr;
        IBaseFilter* splitter = nullptr;
        ASSERT_EQ(S_OK, host.Manager()->CreateInstance(CLSID_AsyncReader, nullptr, nullptr, 1,
                                                       IID_IBaseFilter,
                                                       reinterpret_cast<void**>(&source)));
        ASSERT_EQ(S_OK, host.Manager()->CreateInstance(CLSID_VelWmdemux, nullptr, nullptr, 1,
                                                       IID_IBaseFilter,
                                                       reinterpret_cast<void**>(&splitter)));
        auto* load = testsupport::QueryAs<IFileSourceFilter>(source, IID_IFileSourceFilter);
        ASSERT_NE(load, nullptr);
        const std::u16string path(file.begin(), file.end());
        ASSERT_EQ(S_OK, load->Load(path.c_str(), nullptr));
        load->Release();
        ASSERT_EQ(S_OK, graph->AddFilter(source, u"Source"));
        ASSERT_EQ(S_OK, graph->AddFilter(splitter, u"Velquin Asf Splitter"));
        IPin* out = nullptr;
        IPin* in = nullptr;
        ASSERT_EQ(S_OK, source->FindPin(u"Output", &out));
        ASSERT_EQ(S_OK, splitter->FindPin(u"Input", &in));
        ASSERT_EQ(S_OK, graph->ConnectDirect(out, in, nullptr));
        out->Release();
        in->Release();
        for (const char16_t* name : {u"Video", u"Audio"}) {
            IPin* pin = nullptr;
            ASSERT_EQ(S_OK, splitter->FindPin(name, &pin));
            EXPECT_EQ(S_OK, graph->Render(pin));
            pin->Release();
        }
        auto* filter = testsupport::QueryAs<IMediaFilter>(graph, IID_IMediaFilter);
        if (filter) {
            filter->SetSyncSource(nullptr);  // every picture at once, none late
            filter->Release();
        }
        auto* control = testsupport::QueryAs<IMediaControl>(graph, IID_IMediaControl);
        auto* events = testsupport::QueryAs<IMediaEvent>(graph, IID_IMediaEvent);
        ASSERT_TRUE(control && events);
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        LONG code = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (code != EC_COMPLETE && code != EC_ERRORABORT &&
               std::chrono::steady_clock::now() < until) {
            LONG_PTR p1 = 0, p2 = 0;
            if (events->GetEvent(&code, &p1, &p2, 50) == S_OK)
                events->FreeEventParams(code, p1, p2);
        }
        EXPECT_EQ(code, EC_COMPLETE);
        control->Stop();
        events->Release();
        control->Release();
        source->Release();
        splitter->Release();
        graph->Release();  // the renderer closes its WAV
    }
    unsetenv("RAVO_AUDIO_WAV");
    unsetenv("RAVO_VMR_FRAMELOG");
    unsetenv("RAVO_AUDIO_CLOCKLESS");

    const std::string pictures = testsupport::RunCommand(
        "ffmpeg -nostdin -v error -i '" + file + "' -map 0:v -pix_fmt yuv420p -f framemd5 -");
    const std::vector<std::string> want = FrameChecksums(pictures);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(FrameChecksums(testsupport::RunCommand("cat '" + frames + "'")), want);
    const std::string pcm = root + "/ref.s16";
    testsupport::RunCommand("ffmpeg -nostdin -v error -y -i '" + file + "' -map 0:a -f s16le '" +
                            pcm + "'");
    const std::vector<BYTE> sound = WaveData(testsupport::ReadWholeFile(wav));
    const std::vector<BYTE> ref = testsupport::ReadWholeFile(pcm);
    EXPECT_EQ(sound.size(), ref.size());
    EXPECT_TRUE(sound == ref);
}

}  // namespace
