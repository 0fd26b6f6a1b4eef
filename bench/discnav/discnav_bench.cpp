// Discnav in a graph with null sinks and no clock, playing the engine's
// benchmark disc, against `ffmpeg -playlist 0 -i bluray:ROOT -map 0 -c copy
// -f null -`; one run each, ratio printed. Both must have read the same
// video: the Video pin's bytes equal ffprobe's video packet bytes.
#include <benchmark/benchmark.h>

#include "common/bluray_bench_disc.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bdsource/bdmv_source_ctrl.h"
#include "dshow/control.h"
#include "testsupport/null_sink.h"
#include "testsupport/registered_host.h"

namespace {

// Times one playlist played through a filter graph whose outputs end in null sinks, then times
// ffmpeg reading the same disc. main makes the disc, registers the filter under an emptied host
// root and publishes the host in g_host, all before the benchmarks run. Each benchmark leaves its
// seconds in a global, and PlayDisc also leaves the video byte count. main checks these afterwards
// and prints the ratio only when ffprobe's total agrees.
RAVO_DEFINE_GUID(kClsidDiscnav, 0xE898D985, 0xE545, 0x4DFA, 0xB0, 0xBD, 0x78, 0xA6, 0xFD, 0x77,
                 0x50, 0x41);

std::string g_root;
// Zero means the benchmark never ran and -1 that it failed; main rejects both with one test.
double g_discnavSeconds = 0, g_ffmpegSeconds = 0;
long long g_videoBytes = 0;
// Borrowed from main, whose local host object outlives the benchmark runs.
testsupport::RegisteredHost* g_host = nullptr;

// Plays playlist 0 to the end of the video; seconds from Run, -1 on failure.
double PlayDisc() {
    IGraphBuilder* graph = nullptr;
    IBaseFilter* source = nullptr;
    if (FAILED(g_host->CreateGraph(&graph)) ||
        FAILED(g_host->Manager()->CreateInstance(kClsidDiscnav, nullptr, nullptr, 0,
                                                 IID_IBaseFilter,
                                                 reinterpret_cast<void**>(&source))))
        return -1;
    graph->AddFilter(source, u"BDMV Source Filter");
    IVelBDMVSourceControl* ctrl = nullptr;
    source->QueryInterface(IID_IVelBDMVSourceControl, reinterpret_cast<void**>(&ctrl));
    // Widens each byte to one UTF-16 unit, which is correct for ASCII paths.
    const std::u16string root(g_root.begin(), g_root.end());
    // Stays -1 unless the graph runs and the video ends, so a failed step below can fall through
    // to the releases.
    double seconds = -1;
    testsupport::NullSink* sinks[3] = {};
    // Each name is both the source pin to look up and the name of the sink added for it. Video
    // must stay first, since sinks[0] is the one waited on and measured.
    const char16_t* names[3] = {u"Video", u"Audio", u"MVPG"};
    if (ctrl && ctrl->InitBDMV(root.c_str()) == S_OK) {
        for (int i = 0; i < 3; ++i) {
            sinks[i] = testsupport::NullSink::Create();
            graph->AddFilter(sinks[i], names[i]);
            IPin* out = nullptr;
            if (source->FindPin(names[i], &out) == S_OK) {
                graph->ConnectDirect(out, sinks[i]->Input(), nullptr);
                out->Release();
            }
        }
        IMediaFilter* mf = nullptr;
        IMediaControl* control = nullptr;
        graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mf));
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        // With no reference clock the graph does not pace samples by their timestamps, so the run
        // measures throughput, not playing time.
        if (mf) mf->SetSyncSource(nullptr);
        if (control && ctrl->SetPlaylist(0, 0xFFFF) == S_OK && ctrl->ChangePG(1) == S_OK) {
            // The clock starts after the graph is built and the playlist chosen, so setup is not
            // timed.
            const auto t0 = std::chrono::steady_clock::now();
            if (SUCCEEDED(control->Run()) && sinks[0]->WaitForEndOfStream(600000))
                seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            g_videoBytes = sinks[0]->bytes;
            control->Stop();
        }
        if (control) control->Release();
        if (mf) mf->Release();
    }
    if (ctrl) ctrl->Release();
    source->Release();
    graph->Release();
    // Entries are still null when the disc could not be initialised, as sinks are created only
    // after that.
    for (auto* s : sinks)
        if (s) s->Release();
    return seconds;
}

void BM_DiscnavGraphNullSinks(benchmark::State& state) {
    for (auto _ : state) {
        g_discnavSeconds = PlayDisc();
        if (g_discnavSeconds < 0) {
            state.SkipWithError("Discnav did not play the disc");
            return;
        }
        // Reports the time PlayDisc measured, which leaves out building and tearing down the
        // graph.
        state.SetIterationTime(g_discnavSeconds);
    }
}

void BM_FfmpegBlurayCopyNull(benchmark::State& state) {
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const int status = std::system(
            ("ffmpeg -nostdin -hide_banner -loglevel quiet -playlist 0 -i 'bluray:" + g_root +
             "' -map 0 -ignore_unknown -c copy -f null -")
                .c_str());
        g_ffmpegSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The elapsed time is already stored by now, so a failed command must overwrite it or main
        // would take it for a valid result.
        if (status != 0) {
            g_ffmpegSeconds = -1;
            state.SkipWithError("ffmpeg failed");
            return;
        }
        state.SetIterationTime(g_ffmpegSeconds);
    }
}

// Adds up the sizes ffprobe prints, one per packet: 1500 and 900 give 2400. A failure returns -1,
// which no real byte count equals, so main's comparison then fails too.
long long ProbedVideoBytes() {
    FILE* p = popen(("ffprobe -v error -select_streams v:0 -show_entries packet=size -of "
                     "default=nw=1:nk=1 -playlist 0 'bluray:" +
                     g_root + "'")
                        .c_str(),
                    "r");
    if (!p) return -1;
    long long total = 0, size = 0;
    while (std::fscanf(p, "%lld", &size) == 1) total += size;
    return pclose(p) == 0 ? total : -1;
}

}  // namespace

BENCHMARK(BM_DiscnavGraphNullSinks)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegBlurayCopyNull)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    g_root = MakeBlurayBenchDisc();
    if (g_root.empty()) return 1;
    const std::string hostRoot = std::string(BD_BENCH_MEDIA_DIR) + "/host_root";
    // Starts from an empty directory so that nothing registered by an earlier run is picked up.
    std::filesystem::remove_all(hostRoot);
    std::filesystem::create_directories(hostRoot);
    // Both variables are set before the host object is constructed, so it sees them from the
    // start.
    setenv("RAVO_HOST_ROOT", hostRoot.c_str(), 1);
    setenv("RAVO_BIN_DIR", BD_BENCH_BIN_DIR, 1);
    testsupport::RegisteredHost host;
    if (host.Setup({"Discnav.so"}) != S_OK) {
        std::fprintf(stderr, "could not register Discnav\n");
        return 1;
    }
    g_host = &host;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Also catches a benchmark that was filtered out, whose time is still 0 and could not be used
    // in the ratio.
    if (g_discnavSeconds <= 0 || g_ffmpegSeconds <= 0) return 1;
    const long long probed = ProbedVideoBytes();
    std::printf("video: Discnav %lld bytes, ffprobe %lld bytes\n", g_videoBytes, probed);
    if (probed != g_videoBytes) {
        std::fprintf(stderr, "the two sides did not read the same video\n");
        return 1;
    }
    // Above 1 means Discnav was faster: 2000 ms against ffmpeg's 3000 ms prints 1.50x.
    std::printf("disc %s: Discnav %.1f ms, ffmpeg %.1f ms, ffmpeg/Discnav = %.2fx\n",
                g_root.c_str(), g_discnavSeconds * 1000, g_ffmpegSeconds * 1000,
                g_ffmpegSeconds / g_discnavSeconds);
    return 0;
}
