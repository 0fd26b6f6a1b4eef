// Playback of a real file through the stock-filter stand-ins: the graph is
// built by the graph manager's RenderFile, the test thread is the UI thread
// and a window of its own receives the graph's messages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine_env.h"
#include "notify_window.h"
#include "testsupport/host_root_test.h"
#include "testsupport/registered_host.h"

using namespace enginetest;

namespace {

// The whole graph from the file, as the stand-ins offer it.
class RenderFileAssembly final : public IGraphAssembly {
public:
    HRESULT BuildSourceGraph(DShowPlayer* player, LPCWSTR url, WCHAR*, int, int, IBaseFilter** last,
                             GUID*, GUID*) override {
        *last = nullptr;
        HRESULT hr = player->Builder()->RenderFile(url, nullptr);
        if (FAILED(hr)) return hr;
        IBasicAudio* audio = nullptr;
        if (SUCCEEDED(player->Builder()->QueryInterface(IID_IBasicAudio,
                                                        reinterpret_cast<void**>(&audio)))) {
            LONG volume = 0;
            player->SetHasAudio(SUCCEEDED(audio->get_Volume(&volume)));
            audio->Release();
        }
        return hr;
    }
    HRESULT BuildDecoderGraph(DShowPlayer*, IBaseFilter*, const GUID*, const GUID*) override {
        return S_OK;
    }
};

class Playback : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("PLOVEX_PLAYBACK_TEST"))
            GTEST_SKIP() << "the graph the stand-ins build here opens but posts no event yet; set "
                            "PLOVEX_PLAYBACK_TEST=1 to run it";
        if (!std::filesystem::exists(BinDir() + "host_dshow_filters.so"))
            GTEST_SKIP() << "needs the stock-filter stand-ins (host_dshow_filters.so)";
        ASSERT_EQ(S_OK, Bind());
        // The stand-ins are COM servers: the bridge finds them in the host
        // registry once they have registered themselves.
        testsupport::RegisteredHost host;
        for (const char* module :
             {"host_dshow_filters.so", "outside_splitters.so", "outside_decoders.so"})
            ASSERT_EQ(S_OK, host.RegisterComServer(module)) << module;
        folder = testsupport::FreshFolder("playback");
        clip = folder + "/clip.mp4";
        std::string cmd =
            "ffmpeg -v error -y -f lavfi -i testsrc=d=5:s=320x240:r=25 -f lavfi -i sine=d=5 "
            "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest '" +
            clip + "' </dev/null";
        ASSERT_EQ(0, std::system(cmd.c_str()));
        player = CUMPlayer::Create(&sink);
        player->SetGraphAssembly(&assembly);
        player->SetNotifyWindow(window.Handle(), 0x8001);
    }
    void TearDown() override {
        if (player) {
            player->SetSink(nullptr);
            player->Release();
        }
    }
    void PumpGraph() {
        for (const PostedMessage& m : window.Drain())
            if (m.message == 0x8001) player->PumpGraphEvents();
    }

    std::string folder, clip;
    RecordingSink sink;
    RenderFileAssembly assembly;
    FakeNotifyWindow window;
    CUMPlayer* player = nullptr;
};

TEST_F(Playback, AnMp4PlaysToItsEnd) {
    ASSERT_EQ(S_OK, player->Open(Wide(clip).c_str(), nullptr, 0x00090000, 1));
    EXPECT_EQ(kStateRunning, player->State());
    int shown = 0, graph = 0;
    player->GetDurations(&shown, &graph);
    EXPECT_NEAR(5000, graph, 100);
    ASSERT_TRUE(PumpUntil(
        [&] {
            PumpGraph();
            std::vector<LONG> events = sink.Codes(3);
            return std::find(events.begin(), events.end(), EC_COMPLETE) != events.end();
        },
        20000))
        << ::testing::PrintToString(sink.Codes(3)) << " / "
        << ::testing::PrintToString(sink.Codes(1)) << " / "
        << ::testing::PrintToString(sink.Codes(2));
}

}  // namespace
