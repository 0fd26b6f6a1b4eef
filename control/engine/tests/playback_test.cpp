// Playback of a real file through the stock-filter stand-ins: the graph is
// built by the graph manager's RenderFile, the test thread is the UI thread
// and a window of its own hands the graph's messages to the engine. The
// renderers log their pictures and write their sound; ffmpeg's listings of
// the same clip are the reference.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "dshow/vmr9.h"
#include "engine_env.h"
#include "free_running_chain.h"
#include "plovexengine/assembly.h"
#include "loopback_server.h"
#include "snapshot_check.h"
#include "testsupport/bytes.h"
#include "testsupport/media.h"
#include "testsupport/media_compare.h"
#include "testsupport/net/test_server.h"
#include "testsupport/registered_host.h"
#include "ui/gdi.h"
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

class Playback : public RealModulesTest {
protected:
    void SetUp() override {
        RequireModules();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string why;
        if (!testsupport::FindMedia("control", "clip.mp4", &clip, &why)) GTEST_SKIP() << why;
        folder = testsupport::FreshFolder("playback");
        frameLog = folder + "/frames.txt";
        setenv("RAVO_VMR_FRAMELOG", frameLog.c_str(), 1);
        setenv("RAVO_AUDIO_CLOCKLESS", "1", 1);
        UseWav("sound.wav");
        player = MakeWindowedPlayer(&sink, &window, &assembly);
        ASSERT_NE(nullptr, player);
    }
    void TearDown() override {
        DropWindowedPlayer(player, &window, false);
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
            kPlayLimitMs);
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
        // A negative target stays put (within the medium: a loaded machine
        // may read the clock past the end).
        {-kSecond, AM_SEEKING_AbsolutePositioning, std::min(here, graph)},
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

namespace {

struct ChainRow {
    const char* name;
    const char* file;                // in the control media: the reference
    std::vector<std::string> chain;  // the graph's filters
    bool sound;                      // the sound equals ffmpeg's
    std::string url = {};            // where it is played from; empty: the file itself
    bool streamJob = true;           // the stream job reports its start
    size_t compared = 50;            // the pictures compared from the first
    // Where a paused seek goes ("1.28" s: ffmpeg's "<file>.ss1.28.*" hold its
    // picture); null: no picture (sound only).
    const char* seekAt = "1.28";
    bool live = false;             // pictures from the first key frame on, no seeks
    const char* soundOf = ".s16";  // the sound's reference: the file's name and this
};

class PlayerChain : public Playback {
protected:
    void SetUp() override {
        Playback::SetUp();
        if (player) player->SetGraphAssembly(&chain);
    }

    void PlayRow(const ChainRow& row) {
        SCOPED_TRACE(row.name);
        std::string media, why;
        if (!testsupport::FindMedia("control", row.file, &media, &why)) {
            ADD_FAILURE() << why;
            return;
        }
        const std::string run = "row" + std::to_string(++m_rows);
        frameLog = folder + "/" + run + ".frames.txt";
        setenv("RAVO_VMR_FRAMELOG", frameLog.c_str(), 1);
        UseWav(run + ".wav");
        sink.Take();
        const std::string url = row.url.empty() ? media : row.url;
        ASSERT_EQ(S_OK, player->Open(Wide(url).c_str(), nullptr, -1, 1));
        std::vector<std::string> filters = row.chain;
        std::sort(filters.begin(), filters.end());
        EXPECT_EQ(filters, chain.names);
        std::vector<std::string> expected =
            testsupport::FrameChecksums(testsupport::ReadText(media + ".framemd5"));
        // Rows with pictures have ffmpeg's list to compare with.
        if (row.seekAt) {
            ASSERT_FALSE(expected.empty()) << media << ".framemd5";
        }
        size_t skipped = 0;
        if (row.live) {
            auto aborted = [&] {
                std::vector<LONG> events = sink.Codes(3);
                return std::find(events.begin(), events.end(), EC_ERRORABORT) != events.end();
            };
            // A late joiner: ffmpeg's pictures from a key frame on, the
            // first picture shown being that key frame. A session that ends
            // before its first picture fails at once.
            size_t at = 0;
            PumpUntil(
                [&] {
                    return FindLiveRun(expected, Shown(), row.compared, &skipped, &at) ||
                           (Shown().empty() && aborted());
                },
                kPlayLimitMs);
            ASSERT_TRUE(FindLiveRun(expected, Shown(), row.compared, &skipped, &at))
                << ::testing::PrintToString(Shown()) << " events "
                << ::testing::PrintToString(sink.Take());
            expected.erase(expected.begin(), expected.begin() + static_cast<long>(at));
            EXPECT_EQ(0u, skipped) << "pictures unlike ffmpeg's before the key frame's run";
        } else {
            ASSERT_TRUE(WaitForEvent(EC_COMPLETE)) << ::testing::PrintToString(sink.Codes(3));
        }
        int dropped = -1, drawn = -1;
        if (IQualProp* quality = FindInGraph<IQualProp>(player->Builder(), IID_IQualProp)) {
            quality->get_FramesDroppedInRenderer(&dropped);
            quality->get_FramesDrawn(&drawn);
            quality->Release();
        }
        std::vector<std::string> pictures = Shown();
        pictures.erase(pictures.begin(), pictures.begin() + static_cast<long>(skipped));
        std::vector<SinkEntry> entries = sink.Take();
        SeekAndSnapshots(row, media);
        EXPECT_EQ(S_OK, player->Stop(0, 0, kCallerPage));
        std::vector<SinkEntry> later = sink.Take();
        EXPECT_EQ(S_OK, player->Close());
        for (const SinkEntry& e : sink.Take()) later.push_back(e);

        std::vector<SinkEntry> seen;
        for (const SinkEntry& e : entries)
            if (e.kind == 1 || e.code == kEventOpenProgress || (e.code == EC_COMPLETE && !row.live))
                seen.push_back(e);
        std::vector<SinkEntry> wanted = {Event(kEventOpenProgress, 3),
                                         Notify(kNotifyOpenStarted),
                                         Event(kEventOpenProgress, 2),
                                         Notify(kNotifyOpened),
                                         Notify(kNotifyPlayStateDone, kCallerControl),
                                         Event(EC_COMPLETE, S_OK)};
        if (row.live) wanted.pop_back();
        if (!row.streamJob) wanted.erase(wanted.begin() + 2);
        EXPECT_EQ(wanted, seen);
        // After the play: one 2 per pause or play, 3 for the stop, then the
        // close (a second completion of the replay may come or not).
        std::vector<SinkEntry> closing;
        for (const SinkEntry& e : later)
            if ((e.kind == 1 && e.code != kNotifyDurationChanged) || e.code == kEventCloseStarted)
                closing.push_back(e);
        wanted = {Notify(kNotifyPlayStateDone, kCallerPage), Notify(kNotifyStopDone, kCallerPage),
                  Event(kEventCloseStarted), Notify(kNotifyClosed)};
        if (row.seekAt) wanted.insert(wanted.begin(), Notify(kNotifyPlayStateDone, kCallerPage));
        EXPECT_EQ(wanted, closing);

        if (!expected.empty()) {
            const size_t n = std::min(row.compared, expected.size());
            ASSERT_GE(pictures.size(), n);
            const auto differ =
                std::mismatch(expected.begin(), expected.begin() + n, pictures.begin());
            EXPECT_EQ(n, static_cast<size_t>(differ.first - expected.begin()))
                << "the first picture unlike ffmpeg's; shown " << pictures.size() << " of "
                << expected.size() << ": " << ::testing::PrintToString(pictures);
            EXPECT_EQ(0, dropped);
            if (!row.live && !skipped) {
                EXPECT_EQ(static_cast<int>(pictures.size()), drawn);
            }
        }
        if (row.sound) {
            // The play to the end; the seek's replay follows it.
            const std::vector<uint8_t> reference = testsupport::ReadBytes(media + row.soundOf);
            ASSERT_FALSE(reference.empty()) << media << row.soundOf;
            std::vector<uint8_t> sound = testsupport::WaveData(testsupport::ReadBytes(wav));
            ASSERT_GE(sound.size(), reference.size());
            sound.resize(reference.size());
            EXPECT_TRUE(reference == sound);
        }
    }

    // After the play: paused, a seek shows ffmpeg's accurate picture and
    // holds; snapshots of it (BMP, JPEG) are that picture; a snapshot while
    // running leaves the graph running. Live rows refuse the seek.
    void SeekAndSnapshots(const ChainRow& row, const std::string& media) {
        ASSERT_TRUE(SUCCEEDED(player->SetPlayState(kStatePaused, kCallerPage)));
        if (row.live) {
            EXPECT_EQ(0, player->IsSeekable());
            EXPECT_EQ(E_UNEXPECTED, SeekTo(kSecond, AM_SEEKING_AbsolutePositioning));
        } else {
            const LONGLONG target =
                std::llround(std::stod(row.seekAt ? row.seekAt : "1") * kSecond);
            EXPECT_EQ(S_OK, SeekTo(target, AM_SEEKING_AbsolutePositioning));
        }
        if (!row.seekAt) {
            EXPECT_EQ(E_NOTIMPL, player->SaveSnapshot(Wide(folder + "/none.bmp").c_str(), 1, 0, 0));
            return;
        }
        // A whole multiple of the picture's size: the renderer's stretch
        // repeats each pixel. Small pictures twice (JPEG's halved colour
        // planes then lose nothing), large ones as they are.
        int width = 0, height = 0;
        std::sscanf(testsupport::ReadText(media + ".size").c_str(), "%d,%d", &width, &height);
        ASSERT_GT(width, 0);
        const int times = width <= 360 ? 2 : 1;
        MoveWindow(window.Handle(), 0, 0, times * width, times * height, FALSE);
        player->LayoutVideo(nullptr, 1);
        Picture reference;
        if (!row.live) {
            const std::string at = media + ".ss" + row.seekAt;
            const std::vector<std::string> want =
                testsupport::FrameChecksums(testsupport::ReadText(at + ".framemd5"));
            ASSERT_EQ(1u, want.size()) << at;
            EXPECT_TRUE(WaitForPicture(want[0]))
                << "last shown " << (Shown().empty() ? "none" : Shown().back());
            reference = RawPicture(testsupport::ReadBytes(at + ".bgra"), width, height);
            ASSERT_FALSE(reference.Empty()) << at;
        }
        const size_t shown = Shown().size();

        // The BMP: the 14-byte header, then the renderer's DIB as it is.
        BYTE* dib = nullptr;
        ASSERT_NE(nullptr, player->Windowless());
        ASSERT_EQ(S_OK, player->Windowless()->GetCurrentImage(&dib));
        const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
        std::vector<uint8_t> fromRenderer(dib, dib + header->biSize + header->biSizeImage);
        CoTaskMemFree(dib);
        std::vector<uint8_t> bmp = Snapshot(DShowPlayer::kSnapshotBmp);
        ASSERT_EQ(fromRenderer.size() + 14, bmp.size());
        EXPECT_TRUE(std::equal(fromRenderer.begin(), fromRenderer.end(), bmp.begin() + 14));
        const Picture picture = BmpPicture(bmp);
        ASSERT_FALSE(picture.Empty());
        if (!reference.Empty()) {
            // The renderer stretches the picture to the window unfiltered.
            reference = Scaled(reference, picture.width, picture.height);
            EXPECT_LE(LargestDifference(picture, reference), 1);
        } else {
            reference = picture;
        }
        EXPECT_LT(MeanError(JpegPicture(Snapshot(DShowPlayer::kSnapshotJpeg)), reference), 0.01);
        // Still paused, still the same picture.
        EXPECT_EQ(kStatePaused, player->State());
        EXPECT_EQ(shown, Shown().size());

        // Running, the capture pauses the graph and runs it again.
        ASSERT_TRUE(SUCCEEDED(player->SetPlayState(kStateRunning, kCallerPage)));
        EXPECT_FALSE(Snapshot(DShowPlayer::kSnapshotBmp).empty());
        EXPECT_EQ(kStateRunning, player->State());
        IMediaControl* control = nullptr;
        ASSERT_EQ(S_OK, player->Builder()->QueryInterface(IID_IMediaControl,
                                                          reinterpret_cast<void**>(&control)));
        OAFilterState state = State_Stopped;
        control->GetState(0, &state);
        control->Release();
        EXPECT_EQ(State_Running, state);
        MoveWindow(window.Handle(), 0, 0, 320, 240, FALSE);
    }
    std::vector<uint8_t> Snapshot(int format) {
        void* data = nullptr;
        int size = 0;
        EXPECT_EQ(S_OK, player->GetSnapshotData(&data, &size, format, 0, 0));
        std::vector<uint8_t> out;
        if (data) out.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        std::free(data);
        return out;
    }

    // The first run of n shown pictures equal to ffmpeg's from a key frame
    // (every 12th); *skipped: the shown ones before it, *at: its first in
    // ffmpeg's list.
    static bool FindLiveRun(const std::vector<std::string>& expected,
                            const std::vector<std::string>& shown, size_t n, size_t* skipped,
                            size_t* at) {
        for (size_t s = 0; s + n <= shown.size(); ++s) {
            const auto key = std::find(expected.begin(), expected.end(), shown[s]);
            const size_t k = static_cast<size_t>(key - expected.begin());
            if (key == expected.end() || k % 12 != 0 || k + n > expected.size()) continue;
            if (std::equal(shown.begin() + static_cast<long>(s),
                           shown.begin() + static_cast<long>(s + n), key)) {
                *skipped = s;
                *at = k;
                return true;
            }
        }
        return false;
    }

    static std::string Media(const std::string& name) {
        std::string path, why;
        testsupport::FindMedia("control", name, &path, &why);
        return path;
    }

    FreeRunningChain chain;
    int m_rows = 0;
};

TEST_F(PlayerChain, LocalFilesPlayThroughThePlayersOwnChain) {
    const std::string source = "Velquin URL Source Filter", renderer = "Video Mixing Renderer",
                      sound = "Audio Renderer", video = "Velquin Video Decoder",
                      audio = "Velquin Audio Decoder";
    // Pictures and sound through the default decoders, behind the URL
    // stream source and the splitter named.
    auto both = [&](const std::string& splitter) {
        return std::vector<std::string>{sound, splitter, audio, source, video, renderer};
    };
    const ChainRow rows[] = {
        {"MP4", "clip.mp4", both("Velquin MP4 Splitter"), true},
        {"MKV", "clip.mkv", both("Velquin Matroska Splitter"), true},
        {"ASF", "clip.asf", both("Velquin Asf Splitter"), true},
        {"MXF MPEG-2", "clip_mpeg2.mxf", both("Velquin MXF Splitter"), true},
        // The file's index gives no reordering: the reference is the picture
        // of the time in showing order (ffmpeg's own seek lands two early).
        {"MXF H.264", "clip_h264.mxf", {"Velquin MXF Splitter", source, video, renderer}, false},
        {"AVI", "clip.avi", both("Velquin Omnidemux"), true},
        {"FLV", "clip.flv", both("Velquin FLV Splitter"), true},
        {"TS", "clip.ts", both("Velquin Demuxer"), true},
        {"H.265", "clip.hevc", {"H265 Source Filter", source, "Video Decoder", renderer}, false},
        {"MP3",
         "clip.mp3",
         {"Audio Decoder", sound, source, "Windows Mpeg1 Splitter"},
         true,
         {},
         true,
         50,
         nullptr},
        {"WAV",
         "clip.wav",
         {sound, audio, source, "Windows Wave Parser"},
         true,
         {},
         true,
         50,
         nullptr},
        {"AMR",
         "clip.amr",
         {sound, "Velquin AMR Splitter", audio, source},
         true,
         {},
         true,
         50,
         nullptr},
        // The title plays from its first picture, its sound too.
        {"DVD-Video folder",
         "title.mpg",
         // Network type -1 wants subtitles: the disc's decoder joins the mixer.
         {sound, "DVD Source Filter", audio, video, renderer, "Velquin Subpicture Decoder"},
         true,
         Media("dvd"),
         false,
         50,
         "0.52"},
    };
    for (const ChainRow& row : rows) PlayRow(row);
}

// The written Blu-ray folder's first playlist through the player's chain.
ChainRow BluRayFolderRow(const char* name, std::string folder) {
    return {name,
            "bluray/bdmv/BDMV/STREAM/00001.m2ts",
            {"Audio Renderer", "BDMV Source Filter", "Velquin Audio Decoder",
             "Velquin Video Decoder", "Video Mixing Renderer", "Velquin PG Decoder"},
            true,
            std::move(folder),
            false};
}

// The disc's audio is mono though its pin was offered as stereo: the WAV
// declares the format its samples came in.
void ExpectMonoWav(const std::string& wav) {
    const std::vector<uint8_t> fmt = testsupport::WaveChunk(testsupport::ReadBytes(wav), "fmt ");
    ASSERT_GE(fmt.size(), 16u);
    auto le = [&](size_t at, size_t n) {
        uint32_t v = 0;
        for (size_t i = n; i-- > 0;) v = v << 8 | fmt[at + i];
        return v;
    };
    EXPECT_EQ(1u, le(2, 2));            // channels
    EXPECT_EQ(2u, le(12, 2));           // block align: one 16-bit sample
    EXPECT_EQ(le(4, 4) * 2, le(8, 4));  // byte rate
}

// The main playlist plays the clip twice; its sound is that of both play
// items whole, from the first picture on.
TEST_F(PlayerChain, AWrittenBluRayFolderPlaysItsFirstPlaylist) {
    const ChainRow row = BluRayFolderRow("Blu-ray folder", Media("bluray/bdmv"));
    PlayRow(row);
    ExpectMonoWav(wav);
}

// The third audio stream, Blu-ray LPCM, chosen before the open.
TEST_F(PlayerChain, AWrittenBluRayFolderPlaysItsLpcmStream) {
    ChainRow row = BluRayFolderRow("Blu-ray folder, LPCM", Media("bluray/bdmv"));
    row.soundOf = ".lpcm.s16";
    const TrackSelection tracks = {2, 0, -1, 2, -2};
    ASSERT_EQ(S_OK, player->SetTrackSelection(&tracks));
    PlayRow(row);
    ExpectMonoWav(wav);
}

TEST_F(PlayerChain, NetworkLocationsPlayThroughThePlayersOwnChain) {
    std::string root, why;
    ASSERT_TRUE(testsupport::FindMedia("control", "", &root, &why)) << why;
    nettest::TestServer server;
    ASSERT_TRUE(server.Start(root));
    const std::string local = "http://localhost:" + std::to_string(server.port());
    const std::vector<std::string> mp4 = {"Audio Renderer",        "Velquin MP4 Splitter",
                                          "Velquin Audio Decoder", "Velquin URL Source Filter",
                                          "Velquin Video Decoder", "Video Mixing Renderer"};
    const ChainRow rows[] = {
        {"http, numeric host", "clip.mp4", mp4, true, server.Url("/files/clip.mp4")},
        {"http, named host", "clip.mp4", mp4, true, local + "/files/clip.mp4"},
        {"HLS, one rendition",
         "hls/v0/index.m3u8",
         {"Audio Renderer", "Velquin Demuxer", "Velquin Audio Decoder", "Velquin Source Filter",
          "Velquin Video Decoder", "Video Mixing Renderer"},
         true,
         server.Url("/files/hls/v0/index.m3u8"),
         false},
    };
    for (const ChainRow& row : rows) PlayRow(row);
}

TEST_F(PlayerChain, AnRtspSessionPlaysLiveFromItsFirstKeyFrame) {
    nettest::TestServer server;
    ASSERT_TRUE(server.StartScript("tools/rtp/rtsp_server.py",
                                   {"--media", Media("live.mp4"), "--audio", "latm"}));
    ChainRow row = {"rtsp",
                    "live.mp4",
                    {"Audio Renderer", "Velquin Packetdemux", "Velquin Audio Decoder",
                     "Velquin Video Decoder", "Video Mixing Renderer"},
                    false,
                    "rtsp://localhost:" + std::to_string(server.port()) + "/stream",
                    false};
    row.live = true;
    PlayRow(row);
}

// A server that stops sending after 1 MB: the player closes at once, just
// opened or stalled; left alone, the stream job's time-out ends the wait in
// the error event.
TEST_F(PlayerChain, AServerStallingAfterAMegabyteNeverHoldsTheClose) {
    const std::vector<uint8_t> body = testsupport::ReadBytes(Media("noisy.mp4"));
    constexpr size_t kSent = 1 << 20;
    ASSERT_GT(body.size(), kSent);
    std::atomic<size_t> stalled{0};
    LoopbackServer server;
    ASSERT_TRUE(server.Start([&](int fd, const std::atomic<bool>& stopping) {
        std::string head;
        if (!LoopbackServer::ReadHead(fd, stopping, &head)) return;
        size_t from = 0;
        const size_t range = head.find("Range: bytes=");
        if (range != std::string::npos) from = std::strtoul(head.c_str() + range + 13, nullptr, 10);
        if (from > body.size()) from = body.size();
        std::string answer =
            range != std::string::npos ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
        answer += "Content-Type: video/mp4\r\nAccept-Ranges: bytes\r\nContent-Length: " +
                  std::to_string(body.size() - from) + "\r\n";
        if (range != std::string::npos)
            answer += "Content-Range: bytes " + std::to_string(from) + "-" +
                      std::to_string(body.size() - 1) + "/" + std::to_string(body.size()) + "\r\n";
        answer += "\r\n";
        if (!LoopbackServer::SendAll(fd, answer.data(), answer.size())) return;
        if (from < kSent && !LoopbackServer::SendAll(fd, body.data() + from, kSent - from)) return;
        ++stalled;
        LoopbackServer::HoldUntilGone(fd, stopping);
    }));
    const std::u16string url = Wide(server.Url("/noisy.mp4"));
    auto timedClose = [&] {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(S_OK, player->Close());
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    };
    // A hang fails; the goal (2 s) is met with room on an idle machine.
    constexpr long long kCloseLimitMs = 10000;
    // Just opened, then once the server has stalled.
    for (bool waitForStall : {false, true}) {
        SCOPED_TRACE(waitForStall ? "stalled" : "just opened");
        sink.Take();
        ASSERT_EQ(S_OK, player->Open(url.c_str(), nullptr, -1, 1));
        if (waitForStall) {
            EXPECT_TRUE(PumpUntil([&] { return stalled > 0; }, kPlayLimitMs));
        }
        const long long ms = timedClose();
        EXPECT_LT(ms, kCloseLimitMs);
        EXPECT_EQ(kStateClosed, player->State());
    }
    // Left alone: the job's time-out (shortened here from the player's 20 s)
    // fails the stalled job and the error event comes with its code.
    sink.Take();
    const size_t stalls = stalled;
    ASSERT_EQ(S_OK, player->Open(url.c_str(), nullptr, -1, 1));
    ASSERT_NE(nullptr, player->StreamJob());
    ASSERT_TRUE(PumpUntil([&] { return stalled > stalls; }, kPlayLimitMs));
    constexpr int kJobTimeoutParam = 5;  // the stream job's time-out in ms
    EXPECT_EQ(S_OK, player->StreamJob()->ParameterOperate(kJobTimeoutParam, 1000));
    EXPECT_TRUE(WaitForEvent(EC_ERRORABORT)) << ::testing::PrintToString(sink.Codes(3));
    constexpr HRESULT kTimedOut = static_cast<HRESULT>(0x800705B4u);
    std::vector<SinkEntry> entries = sink.Take();
    EXPECT_NE(entries.end(), std::find(entries.begin(), entries.end(),
                                       Event(EC_ERRORABORT, static_cast<LONG_PTR>(kTimedOut))))
        << ::testing::PrintToString(entries);
    EXPECT_LT(timedClose(), kCloseLimitMs);
    EXPECT_EQ(kStateClosed, player->State());
}

// A picture told by its bytes alone goes to the still image.
TEST_F(PlayerChain, AnImageWithoutExtensionBecomesTheStillImage) {
    std::string still, why;
    ASSERT_TRUE(testsupport::FindMedia("control", "still", &still, &why)) << why;
    ASSERT_EQ(S_OK, player->Open(Wide(still).c_str(), nullptr, -1, 1));
    EXPECT_EQ(kMediaStillImage, player->GetMediaKind());
    EXPECT_TRUE(player->IsStillImage());
    EXPECT_EQ(testsupport::ReadBytes(still).size(), static_cast<size_t>(player->StillImageSize()));
    // No renderer holds a picture to capture.
    void* data = nullptr;
    int size = 0;
    EXPECT_EQ(E_NOTIMPL, player->GetSnapshotData(&data, &size, DShowPlayer::kSnapshotBmp, 0, 0));
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(S_OK, player->Close());
}

// Bad locations and damaged files end in the open failure (notification 5
// with the code) or an abort passed on, never a hang; the next open plays.
TEST_F(PlayerChain, FailuresEndInBoundAndTheNextOpenPlays) {
    std::string root, mkv, why;
    ASSERT_TRUE(testsupport::FindMedia("control", "", &root, &why)) << why;
    ASSERT_TRUE(testsupport::FindMedia("control", "clip.mkv", &mkv, &why)) << why;
    auto damaged = [&](const std::string& from, const std::string& name, bool cut) {
        std::vector<uint8_t> bytes = testsupport::ReadBytes(root + "/" + from);
        if (cut)
            bytes.resize(bytes.size() / 3);
        else
            for (size_t i = 64; i < bytes.size(); i += 97) bytes[i] ^= 0x5A;
        const std::string path = folder + "/" + name;
        EXPECT_TRUE(testsupport::WriteBytes(path, bytes));
        return path;
    };
    nettest::TestServer server;
    ASSERT_TRUE(server.Start(root));
    const std::string cases[] = {
        folder + "/missing.mp4",
        server.Url("/status/404"),
        damaged("clip.mp4", "cut.mp4", true),
        damaged("clip.mkv", "cut.mkv", true),
        damaged("clip.mp4", "flipped.mp4", false),
        damaged("clip.mkv", "flipped.mkv", false),
    };
    // No call waits for long: a hang fails here, not at the suite's end.
    const auto inBound = [](const std::chrono::steady_clock::time_point& begun) {
        return std::chrono::steady_clock::now() - begun < std::chrono::milliseconds(kPlayLimitMs);
    };
    for (const std::string& url : cases) {
        SCOPED_TRACE(url);
        sink.Take();
        const auto opening = std::chrono::steady_clock::now();
        const HRESULT hr = player->Open(Wide(url).c_str(), nullptr, -1, 1);
        EXPECT_TRUE(inBound(opening));
        if (FAILED(hr)) {
            EXPECT_EQ(hr, player->LastFailure());
            EXPECT_EQ(kStateClosed, player->State());
            std::vector<LONG> notes = sink.Codes(1);
            EXPECT_EQ((std::vector<LONG>{kNotifyOpenStarted, kNotifyOpenFailed}), notes);
        } else {
            // Opened: it ends, completely or by an abort, within the limit.
            EXPECT_TRUE(PumpUntil(
                [&] {
                    std::vector<LONG> events = sink.Codes(3);
                    return std::find(events.begin(), events.end(), EC_COMPLETE) != events.end() ||
                           std::find(events.begin(), events.end(), EC_ERRORABORT) != events.end();
                },
                kPlayLimitMs))
                << ::testing::PrintToString(sink.Codes(3));
            const auto closing = std::chrono::steady_clock::now();
            EXPECT_EQ(S_OK, player->Close());
            EXPECT_TRUE(inBound(closing));
        }
        sink.Take();
        ASSERT_EQ(S_OK, player->Open(Wide(mkv).c_str(), nullptr, -1, 1));
        EXPECT_TRUE(WaitForEvent(EC_COMPLETE)) << ::testing::PrintToString(sink.Codes(3));
        EXPECT_EQ(S_OK, player->Close());
    }
}

}  // namespace

namespace {

// An open that finds a graph in place (no close before it) refuses: the
// graph and its medium stay as they were, nothing is overwritten or leaked.
TEST(OpenWithoutClose, IsRefusedAndTheGraphInPlaceStays) {
    EngineRig rig(0);
    CRavoGraphBuilder* builder = rig.player->Builder();
    ASSERT_NE(nullptr, builder);
    rig.assembly.lastNetworkKind = -1;
    rig.sink.Take();
    EXPECT_EQ(E_UNEXPECTED,
              rig.player->OpenMediaLocked(u"C:\\other.mp4", nullptr, -1, kNetLocalFile));
    EXPECT_EQ(-1, rig.assembly.lastNetworkKind.load());  // nothing was built
    EXPECT_EQ(builder, rig.player->Builder());
    EXPECT_EQ(kStateStopped, rig.player->State());
    EXPECT_TRUE(rig.sink.Take().empty());
    EXPECT_EQ(S_OK, rig.player->SetPlayState(kStateRunning, kCallerPage));
    EXPECT_EQ(S_OK, rig.player->Close());
}

}  // namespace
