// Playback of a real file through the stock-filter stand-ins: the graph is
// built by the graph manager's RenderFile, the test thread is the UI thread
// and a window of its own hands the graph's messages to the engine. The
// renderers log their pictures and write their sound; ffmpeg's listings of
// the same clip are the reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "engine_env.h"
#include "testsupport/bytes.h"
#include "testsupport/media.h"
#include "testsupport/media_compare.h"
#include "testsupport/registered_host.h"
#include "win32/module.h"

using namespace enginetest;

namespace {

constexpr LONGLONG kSecond = 10000000;
constexpr DWORD kPlayLimitMs = 30000;  // the whole clip, free-running, under the sanitizers

int Low(LONGLONG v) { return static_cast<int>(static_cast<DWORD>(v)); }
int High(LONGLONG v) {
    return static_cast<int>(static_cast<DWORD>(static_cast<ULONGLONG>(v) >> 32));
}

// The first filter of the graph that offers the interface; referenced.
template <class I>
I* FindInGraph(IGraphBuilder* graph, REFIID iid) {
    IEnumFilters* filters = nullptr;
    if (!graph || FAILED(graph->EnumFilters(&filters))) return nullptr;
    I* found = nullptr;
    for (IBaseFilter* f = nullptr; !found && filters->Next(1, &f, nullptr) == S_OK; f->Release())
        f->QueryInterface(iid, reinterpret_cast<void**>(&found));
    filters->Release();
    return found;
}

// The whole graph from the file, as the stand-ins offer it; without a
// reference clock when asked, so every picture is shown at once and none late.
class RenderFileAssembly final : public IGraphAssembly {
public:
    HRESULT BuildSourceGraph(DShowPlayer* player, LPCWSTR url, WCHAR*, int, int, IBaseFilter** last,
                             GUID*, GUID*) override {
        *last = nullptr;
        HRESULT hr = player->Builder()->RenderFile(url, nullptr);
        if (FAILED(hr)) return hr;
        IMediaFilter* filter = nullptr;
        if (freeRun && SUCCEEDED(player->Builder()->QueryInterface(
                           IID_IMediaFilter, reinterpret_cast<void**>(&filter)))) {
            filter->SetSyncSource(nullptr);
            filter->Release();
        }
        if (IBasicAudio* audio = FindInGraph<IBasicAudio>(player->Builder(), IID_IBasicAudio)) {
            player->SetHasAudio(true);
            audio->Release();
        }
        return hr;
    }
    HRESULT BuildDecoderGraph(DShowPlayer*, IBaseFilter*, const GUID*, const GUID*) override {
        return S_OK;
    }

    bool freeRun = true;
};

class Playback : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!std::filesystem::exists(BinDir() + "host_dshow_filters.so")) return;
        if (Bind() != S_OK) return;
        // The stand-ins are COM servers: the bridge finds them in the host
        // registry once they have registered themselves.
        // FFmpeg's dependency chain, which the splitter module brings in,
        // leaves process-wide allocations behind when it is unmapped: the
        // program keeps that module loaded, as a host that plays would.
        if (!LoadLibraryW(Wide(BinDir() + "outside_splitters.so").c_str())) return;
        static testsupport::RegisteredHost host;
        for (const char* module :
             {"host_dshow_filters.so", "outside_splitters.so", "outside_decoders.so"})
            if (host.RegisterComServer(module) != S_OK) return;
        s_ready = true;
    }
    void SetUp() override {
        if (!std::filesystem::exists(BinDir() + "host_dshow_filters.so"))
            GTEST_SKIP() << "needs the stock-filter stand-ins (host_dshow_filters.so)";
        ASSERT_TRUE(s_ready) << "binding or registering the stand-ins failed";
        std::string why;
        if (!testsupport::FindMedia("control", "clip.mp4", &clip, &why)) GTEST_SKIP() << why;
        folder = testsupport::FreshFolder("playback");
        frameLog = folder + "/frames.txt";
        setenv("RAVO_VMR_FRAMELOG", frameLog.c_str(), 1);
        setenv("RAVO_AUDIO_CLOCKLESS", "1", 1);
        UseWav("sound.wav");
        player = CUMPlayer::Create(&sink);
        ASSERT_NE(nullptr, player);
        player->SetGraphAssembly(&assembly);
        window.Attach(player);
        player->SetNotifyWindow(window.Handle(), GraphWindow::kMessage);
        player->SetVideoWindow(window.Handle());
    }
    void TearDown() override {
        window.Attach(nullptr);
        if (player) {
            player->SetSink(nullptr);
            player->Release();
        }
        unsetenv("RAVO_VMR_FRAMELOG");
        unsetenv("RAVO_AUDIO_CLOCKLESS");
        unsetenv("RAVO_AUDIO_WAV");
    }

    // Where the audio renderer of the next graph writes its sound.
    void UseWav(const std::string& name) {
        wav = folder + "/" + name;
        setenv("RAVO_AUDIO_WAV", wav.c_str(), 1);
    }
    bool WaitForEvent(LONG code, DWORD limitMs = kPlayLimitMs) {
        return PumpUntil(
            [&] {
                std::vector<LONG> events = sink.Codes(3);
                return std::find(events.begin(), events.end(), code) != events.end();
            },
            limitMs);
    }
    std::vector<std::string> Reference(const std::string& suffix) {
        return testsupport::FrameChecksums(testsupport::ReadText(clip + suffix));
    }
    std::vector<std::string> Shown() {
        return testsupport::FrameChecksums(testsupport::ReadText(frameLog));
    }
    // Pumps until the renderer's last picture is the one given.
    bool WaitForPicture(const std::string& md5) {
        return PumpUntil(
            [&] {
                std::vector<std::string> shown = Shown();
                return !shown.empty() && shown.back() == md5;
            },
            10000);
    }
    HRESULT SeekTo(LONGLONG target, int flags, int* outMs = nullptr) {
        return player->Seek(Low(target), High(target), flags, outMs, kCallerPage);
    }
    HRESULT OpenClip(int startMode) {
        return player->Open(Wide(clip).c_str(), nullptr, 0x00090000, startMode);
    }
    // Plays the open clip to its end and closes it; the sound written.
    std::vector<uint8_t> PlayToEndAndClose() {
        EXPECT_TRUE(WaitForEvent(EC_COMPLETE)) << ::testing::PrintToString(sink.Codes(3));
        EXPECT_EQ(S_OK, player->Close());  // the renderer's WAV is complete once it is gone
        return testsupport::WaveData(testsupport::ReadBytes(wav));
    }

    static inline bool s_ready = false;
    std::string clip, folder, frameLog, wav;
    RecordingSink sink;
    RenderFileAssembly assembly;
    GraphWindow window;
    CUMPlayer* player = nullptr;
};

TEST_F(Playback, AnMp4PlaysToItsEndWithFfmpegsPicturesAndSound) {
    ASSERT_EQ(S_OK, OpenClip(1));
    EXPECT_EQ(kStateRunning, player->State());
    int shown = 0, graph = 0;
    player->GetDurations(&shown, &graph);
    EXPECT_NEAR(5000, graph, 100);
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE)) << ::testing::PrintToString(sink.Codes(3));
    IQualProp* quality = FindInGraph<IQualProp>(player->Builder(), IID_IQualProp);
    ASSERT_NE(nullptr, quality);
    int dropped = -1, drawn = -1;
    quality->get_FramesDroppedInRenderer(&dropped);
    quality->get_FramesDrawn(&drawn);
    quality->Release();
    EXPECT_EQ(S_OK, player->Close());

    std::vector<SinkEntry> entries = sink.Take();
    ASSERT_GE(entries.size(), 6u);
    EXPECT_EQ(Event(kEventOpenProgress, 3), entries[0]);
    std::vector<SinkEntry> notes;
    for (const SinkEntry& e : entries)
        if (e.kind == 1) notes.push_back(e);
    EXPECT_EQ((std::vector<SinkEntry>{Notify(kNotifyOpenStarted), Notify(kNotifyOpened),
                                      Notify(kNotifyPlayStateDone, kCallerControl),
                                      Notify(kNotifyClosed)}),
              notes);
    EXPECT_EQ(Event(kEventCloseStarted), entries[entries.size() - 2]);

    // Without a clock nothing is late: every picture shows, in ffmpeg's order.
    std::vector<std::string> expected = Reference(".framemd5"), pictures = Shown();
    ASSERT_GE(expected.size(), 50u);
    ASSERT_GE(pictures.size(), 50u);
    EXPECT_EQ(0, dropped);
    EXPECT_EQ(static_cast<int>(pictures.size()), drawn);
    EXPECT_EQ(std::vector<std::string>(expected.begin(), expected.begin() + 50),
              std::vector<std::string>(pictures.begin(), pictures.begin() + 50));
    EXPECT_EQ(expected.size(), pictures.size());
    std::vector<uint8_t> sound = testsupport::WaveData(testsupport::ReadBytes(wav));
    std::vector<uint8_t> reference = testsupport::ReadBytes(clip + ".s16");
    EXPECT_EQ(reference.size(), sound.size());
    EXPECT_TRUE(reference == sound);
}

TEST_F(Playback, SeeksStopsAndStepsShowFfmpegsAccuratePictures) {
    const std::vector<std::string> all = Reference(".framemd5");
    const std::string at130 = Reference(".ss1.30.framemd5").at(0);
    const std::string at230 = Reference(".ss2.30.framemd5").at(0);
    assembly.freeRun = false;  // positions come from the clock
    ASSERT_EQ(S_OK, OpenClip(0));
    EXPECT_EQ(kStateStopped, player->State());

    // A stop at a position shows the picture there.
    EXPECT_EQ(S_OK, player->Stop(Low(23 * kSecond / 10), High(23 * kSecond / 10), kCallerPage));
    EXPECT_EQ(kStateStopped, player->State());
    EXPECT_TRUE(WaitForPicture(at230)) << ::testing::PrintToString(Shown());

    EXPECT_TRUE(SUCCEEDED(player->SetPlayState(kStatePaused, kCallerPage)));
    EXPECT_EQ(E_FAIL, player->CanStep(1));  // paused, not yet seeked
    EXPECT_EQ(S_OK, SeekTo(13 * kSecond / 10, AM_SEEKING_AbsolutePositioning));
    EXPECT_TRUE(WaitForPicture(at130)) << ::testing::PrintToString(Shown());

    // One step shows the next picture and pauses again.
    auto next = std::find(all.begin(), all.end(), at130);
    ASSERT_TRUE(next != all.end() && next + 1 != all.end());
    EXPECT_EQ(S_OK, player->CanStep(1));
    EXPECT_EQ(S_OK, player->Step(1));
    EXPECT_TRUE(WaitForPicture(*(next + 1))) << ::testing::PrintToString(Shown());
    EXPECT_TRUE(WaitForEvent(EC_STEP_COMPLETE, 10000));

    // The seek table on the real graph (paused, so the position stands).
    int graph = 0;
    player->GetDurations(nullptr, &graph);
    int here = -1;
    ASSERT_EQ(S_OK, player->GetPositionMs(&here));
    struct Row {
        LONGLONG target;
        int flags;
        int wantMs;
    } rows[] = {
        {-kSecond, AM_SEEKING_AbsolutePositioning, here},  // a negative target stays put
        {-10 * kSecond, AM_SEEKING_RelativePositioning, 0},
        {9 * kSecond, AM_SEEKING_AbsolutePositioning, graph},
        {2 * kSecond, kSeekInternal | AM_SEEKING_AbsolutePositioning, 2000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target);
        int out = -2;
        EXPECT_EQ(S_OK, SeekTo(row.target, row.flags, &out));
        EXPECT_EQ(row.wantMs, out);
    }

    // Toggling from paused runs; the clip plays on to its end.
    EXPECT_EQ(S_OK, player->SetPlayState(-1, kCallerPage));
    EXPECT_EQ(kStateRunning, player->State());
    EXPECT_TRUE(WaitForEvent(EC_COMPLETE)) << ::testing::PrintToString(sink.Codes(3));
}

TEST_F(Playback, VolumeAndMuteReachTheSound) {
    const std::vector<uint8_t> reference = testsupport::ReadBytes(clip + ".s16");
    auto level = [](const std::vector<uint8_t>& pcm) {
        double sum = 0;
        for (size_t i = 0; i + 1 < pcm.size(); i += 2)
            sum += std::abs(static_cast<int16_t>(pcm[i] | pcm[i + 1] << 8));
        return sum;
    };
    struct Row {
        int percent, mute;
        LONG units;
        double gain;
    } rows[] = {{50, 0, -99, std::pow(10.0, -99 / 2000.0)}, {0, 0, -10000, 0}, {100, 1, 0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.percent);
        UseWav("volume" + std::to_string(row.percent) + ".wav");
        sink.Take();  // each run waits for its own completion
        EXPECT_EQ(S_OK, player->SetVolume(row.percent));
        EXPECT_EQ(S_OK, player->SetMute(row.mute));
        ASSERT_EQ(S_OK, OpenClip(1));
        IBasicAudio* audio = FindInGraph<IBasicAudio>(player->Builder(), IID_IBasicAudio);
        ASSERT_NE(nullptr, audio);
        LONG units = 1;
        audio->get_Volume(&units);
        audio->Release();
        EXPECT_EQ(row.mute ? -10000 : row.units, units);
        std::vector<uint8_t> sound = PlayToEndAndClose();
        ASSERT_EQ(reference.size(), sound.size());
        EXPECT_NEAR(row.gain, level(sound) / level(reference), 0.005);
    }
}

TEST_F(Playback, AFailedOpenLeavesNothingAndTheNextOpenPlays) {
    std::string cut = folder + "/cut.mp4";
    std::vector<uint8_t> bytes = testsupport::ReadBytes(clip);
    bytes.resize(4096);
    ASSERT_TRUE(testsupport::WriteBytes(cut, bytes));
    for (const std::string& bad : {folder + "/missing.mp4", cut}) {
        SCOPED_TRACE(bad);
        HRESULT hr = player->Open(Wide(bad).c_str(), nullptr, 0x00090000, 1);
        EXPECT_TRUE(FAILED(hr));
        EXPECT_EQ(hr, player->LastFailure());
        EXPECT_EQ(kStateClosed, player->State());
        std::vector<LONG> notes = sink.Codes(1);
        EXPECT_EQ((std::vector<LONG>{kNotifyOpenStarted, kNotifyOpenFailed}), notes);
        EXPECT_EQ(E_UNEXPECTED, player->PumpGraphEvents());
        sink.Take();
    }
    ASSERT_EQ(S_OK, OpenClip(1));
    EXPECT_EQ(S_OK, player->LastFailure());
    EXPECT_FALSE(PlayToEndAndClose().empty());
}

}  // namespace
