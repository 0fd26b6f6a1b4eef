// The player engine on its own chain of real modules (stream source, MP4
// splitter, decoders, renderers), set up as the engine's playback tests set
// it up, against libavformat/libavcodec doing the same on the same 1080p
// H.264 + AAC MP4: open to the first shown picture, then 50 paused seeks into
// the middle of groups of pictures, each until the sought picture is shown.
// Prints the ratios (goals: open within 2x, seeks within 1.5x). Fails when
// a side fails or when the two sides show other pictures or another number.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "av_reference.h"
#include "engine_env.h"
#include "win32/module.h"
#include "testsupport/bytes.h"
#include "testsupport/media.h"
#include "testsupport/media_compare.h"

using namespace enginetest;

namespace {

using Clock = std::chrono::steady_clock;
constexpr long long kFrameUnits = 400000;  // 25 pictures a second
constexpr int kSeconds = 12, kGop = 50, kSeeks = 50, kOpens = 5;
constexpr DWORD kWaitLimitMs = 30000;
// How often the shown count is read: finer polling takes CPU time from the
// player it measures on a loaded machine; a reading is at most this late,
// against the player.
constexpr auto kPoll = std::chrono::milliseconds(1);

bool g_failed = false;

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

std::string MakeMedia() {
    const std::string dir = PLOVEXENGINE_BENCH_MEDIA_DIR;
    const std::string file = dir + "/engine1080.mp4";
    if (Exists(file)) return file;
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    const std::string cmd =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 "
        "-f lavfi -i sine=sample_rate=48000 -t " +
        std::to_string(kSeconds) + " -c:v libx264 -preset veryfast -pix_fmt yuv420p -g " +
        std::to_string(kGop) + " -keyint_min " + std::to_string(kGop) +
        " -sc_threshold 0 -c:a aac -f mp4 '" + file + ".part' && mv '" + file + ".part' '" + file +
        "'";
    return std::system(cmd.c_str()) == 0 && Exists(file) ? file : "";
}

// Times halfway between pictures 10 to 45 pictures past a key frame (the
// later one is the sought picture), the groups visited out of order.
std::vector<long long> SeekTargets() {
    std::vector<long long> targets;
    const int groups = kSeconds * 25 / kGop;
    for (int k = 0; k < kSeeks; ++k) {
        const int picture = (k * 5 % groups) * kGop + 10 + (k * 13) % 35;
        targets.push_back(picture * kFrameUnits + kFrameUnits / 2);
    }
    return targets;
}

struct PlayerRun {
    bool ok = false;
    std::string error;
    double openSeconds = 0, seekSeconds = 0;
    double seekCallSeconds = 0;     // until the seek calls returned
    std::vector<std::string> md5s;  // the pictures shown, from the renderer's log
};

// The video renderer (the filter with a quality interface); referenced, or
// null.
IBaseFilter* VideoRenderer(IGraphBuilder* graph) {
    IBaseFilter* renderer = nullptr;
    IEnumFilters* filters = nullptr;
    if (!graph || FAILED(graph->EnumFilters(&filters))) return nullptr;
    for (IBaseFilter* f = nullptr; !renderer && filters->Next(1, &f, nullptr) == S_OK;) {
        IQualProp* quality = nullptr;
        if (SUCCEEDED(f->QueryInterface(IID_IQualProp, reinterpret_cast<void**>(&quality)))) {
            quality->Release();
            renderer = f;
        } else {
            f->Release();
        }
    }
    filters->Release();
    return renderer;
}

// Waits, woken by the renderer itself, until its paused state holds a
// shown picture; false when none came in time.
bool WaitForFirstPicture(IBaseFilter* renderer, IQualProp* quality) {
    FILTER_STATE state = State_Stopped;
    int drawn = 0;
    return renderer->GetState(kWaitLimitMs, &state) == S_OK && state == State_Paused &&
           SUCCEEDED(quality->get_FramesDrawn(&drawn)) && drawn >= 1;
}

// Notes when the renderer's count of shown pictures grows. A paused seek
// call returns only after the graph has settled, which may be long after
// its picture is shown: a thread of its own sees the picture come.
class ShownWatcher {
public:
    explicit ShownWatcher(IQualProp* quality) : m_quality(quality) {
        m_thread = std::thread([this] { Watch(); });
    }
    ~ShownWatcher() {
        m_stop = true;
        m_thread.join();
    }
    // When the renderer showed its `count`th picture (hands the calling
    // thread's messages on meanwhile); false when it did not in time.
    bool WaitFor(int count, Clock::time_point* when) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitLimitMs);
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_lock);
                if (static_cast<int>(m_times.size()) >= count) {
                    *when = m_times[count - 1];
                    return true;
                }
            }
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(kPoll);
        }
    }

private:
    void Watch() {
        while (!m_stop) {
            int drawn = 0;
            m_quality->get_FramesDrawn(&drawn);
            const auto now = Clock::now();
            {
                std::lock_guard<std::mutex> lock(m_lock);
                while (static_cast<int>(m_times.size()) < drawn) m_times.push_back(now);
            }
            std::this_thread::sleep_for(kPoll);
        }
    }

    IQualProp* m_quality;
    std::mutex m_lock;
    std::vector<Clock::time_point> m_times;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

double Between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Opens paused, then seeks; the player's times from its calls to the
// pictures shown. The first picture is waited for on the renderer's own
// state, which its presentation wakes: a poller would see it late and take
// CPU time from the player meanwhile.
void OpenAndSeek(CUMPlayer* player, const std::string& file, const std::vector<long long>& targets,
                 PlayerRun* run) {
    const auto start = Clock::now();
    if (player->Open(Wide(file).c_str(), nullptr, -1, 0) != S_OK) {
        run->error = "the player did not open the file";
        return;
    }
    IBaseFilter* renderer = VideoRenderer(player->Builder());
    IQualProp* quality = nullptr;
    if (!renderer ||
        FAILED(renderer->QueryInterface(IID_IQualProp, reinterpret_cast<void**>(&quality)))) {
        if (renderer) renderer->Release();
        run->error = "no video renderer in the player's graph";
        return;
    }
    if (FAILED(player->SetPlayState(kStatePaused, kCallerPage)) ||
        !WaitForFirstPicture(renderer, quality)) {
        run->error = "the player showed no first picture";
    } else {
        run->openSeconds = Between(start, Clock::now());
        ShownWatcher watcher(quality);
        Clock::time_point shown;
        for (size_t i = 0; i < targets.size() && run->error.empty(); ++i) {
            const long long target = targets[i];
            const auto asked = Clock::now();
            if (FAILED(player->Seek(static_cast<int>(static_cast<DWORD>(target)),
                                    static_cast<int>(target >> 32), AM_SEEKING_AbsolutePositioning,
                                    nullptr, kCallerPage))) {
                run->error = "the player refused a seek";
                break;
            }
            run->seekCallSeconds += Between(asked, Clock::now());
            if (!watcher.WaitFor(static_cast<int>(i) + 2, &shown))
                run->error = "the player did not show a sought picture";
            run->seekSeconds += Between(asked, shown);
        }
        run->ok = run->error.empty();
    }
    quality->Release();
    renderer->Release();
}

PlayerRun RunWithPlayer(const std::string& file, const std::vector<long long>& targets,
                        const std::string& frameLog) {
    PlayerRun run;
    std::remove(frameLog.c_str());
    setenv("RAVO_VMR_FRAMELOG", frameLog.c_str(), 1);
    RecordingSink sink;
    GraphWindow window;
    CUMPlayer* player = CUMPlayer::Create(&sink);
    if (!player) {
        run.error = "no player";
        return run;
    }
    window.Attach(player);
    player->SetNotifyWindow(window.Handle(), GraphWindow::kMessage);
    player->SetVideoWindow(window.Handle());
    OpenAndSeek(player, file, targets, &run);
    player->Close();
    window.Attach(nullptr);
    player->SetSink(nullptr);
    player->Release();
    unsetenv("RAVO_VMR_FRAMELOG");
    run.md5s = testsupport::FrameChecksums(testsupport::ReadText(frameLog));
    return run;
}

bool Compare(benchmark::State& state, const PlayerRun& player, const plovexbench::AvRun& av) {
    if (!player.ok || !av.ok) {
        state.SkipWithError((!player.ok ? player.error : av.error).c_str());
        return false;
    }
    std::vector<std::string> reference;
    for (const auto& p : av.pictures) reference.push_back(p.md5);
    if (player.md5s.size() != reference.size()) {
        std::printf("the player showed %zu pictures, libav decoded %zu\n", player.md5s.size(),
                    reference.size());
        state.SkipWithError("the two sides show different numbers of pictures");
        return false;
    }
    for (size_t i = 0; i < reference.size(); ++i)
        if (player.md5s[i] != reference[i]) {
            std::printf("picture %zu differs (libav's at %.3f s)\n", i,
                        static_cast<double>(av.pictures[i].time) / 1e7);
            state.SkipWithError("the two sides show different pictures");
            return false;
        }
    return true;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_PlayerVsLibav(benchmark::State& state) {
    const std::string file = MakeMedia();
    if (file.empty()) {
        g_failed = true, state.SkipWithError("ffmpeg could not make the 1080p clip");
        return;
    }
    if (Bind() != S_OK || !RegisterComServers()) {
        g_failed = true, state.SkipWithError("binding or registering the modules failed");
        return;
    }
    const std::string frameLog = testsupport::FreshFolder("plovexengine_bench") + "/frames.txt";
    const std::vector<long long> targets = SeekTargets();
    // Untimed first rounds load the modules and bring the file into the page cache.
    RunWithPlayer(file, {}, frameLog);
    plovexbench::RunWithLibav(file, {});
    PlayerRun player;
    plovexbench::AvRun av;
    std::vector<double> playerOpens, avOpens;  // one open alone is too noisy to compare
    for (auto _ : state) {
        for (int round = 0; round < kOpens; ++round) {
            // The last round seeks too.
            const std::vector<long long> sought =
                round + 1 == kOpens ? targets : std::vector<long long>();
            player = RunWithPlayer(file, sought, frameLog);
            av = plovexbench::RunWithLibav(file, sought);
            if (!Compare(state, player, av)) {
                g_failed = true;
                return;
            }
            playerOpens.push_back(player.openSeconds);
            avOpens.push_back(av.openSeconds);
        }
        state.SetIterationTime(Median(playerOpens) + player.seekSeconds);
    }
    const double open = Median(playerOpens) / Median(avOpens);
    const double seek = player.seekSeconds / av.seekSeconds;
    state.counters["open_ms"] = Median(playerOpens) * 1e3;
    state.counters["libav_open_ms"] = Median(avOpens) * 1e3;
    state.counters["seek_ms"] = player.seekSeconds * 1e3 / kSeeks;
    state.counters["libav_seek_ms"] = av.seekSeconds * 1e3 / kSeeks;
    state.counters["seek_call_ms"] = player.seekCallSeconds * 1e3 / kSeeks;
    std::printf(
        "open (median of %d): player %.1f ms, libav %.1f ms, ratio %.2f (goal 2)\n"
        "seek: player %.1f ms, libav %.1f ms each, ratio %.2f (goal 1.5)\n"
        "the player's paused seek calls returned after %.1f ms each (the graph settles)\n",
        kOpens, Median(playerOpens) * 1e3, Median(avOpens) * 1e3, open,
        player.seekSeconds * 1e3 / kSeeks, av.seekSeconds * 1e3 / kSeeks, seek,
        player.seekCallSeconds * 1e3 / kSeeks);
}
BENCHMARK(BM_PlayerVsLibav)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // One heap set-up for both sides. glibc otherwise moves its thresholds
    // after large frees, so the side that ran before decided whether the
    // other's frame buffers were reused or faulted in afresh (costly on
    // some hosts: tens of milliseconds a picture).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    // What the test program's environment sets: the modules' folder, on the
    // Path, and a host root and scratch folders of this run's own.
    if (!std::getenv("RAVO_BIN_DIR")) setenv("RAVO_BIN_DIR", PLOVEXENGINE_BENCH_BIN_DIR, 1);
    SetEnvironmentVariableW(u"Path", Wide(BinDir()).c_str());
    std::string scratch =
        (std::filesystem::temp_directory_path() / "plovexengine_bench-XXXXXX").string();
    if (!mkdtemp(scratch.data())) return 1;
    setenv("RAVO_HOST_ROOT", (scratch + "/host").c_str(), 1);
    setenv("RAVO_TEST_TMP", (scratch + "/tmp").c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(scratch);
    return g_failed ? 1 : 0;
}
