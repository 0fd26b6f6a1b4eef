// A large disc (made at bench time) played whole by bdnavdump, against
// `ffmpeg -playlist 0 -i bluray:ROOT -map 0 -c copy -f null -`; each as a
// whole process, one run each, ratio printed. When ffmpeg refuses the disc,
// it demuxes the clip instead and the output says so.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string g_root;
double g_dumpSeconds = 0, g_ffmpegSeconds = 0;
bool g_ffmpegFellBack = false;

// Seconds one shell command took, or -1 when it failed.
double Timed(const std::string& command) {
    const auto t0 = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return status == 0 ? seconds : -1;
}

void BM_BdnavdumpWholePlayList(benchmark::State& state) {
    for (auto _ : state) {
        g_dumpSeconds = Timed(std::string(BD_BENCH_DUMP) + " '" + g_root + "' 0 -q >/dev/null");
        if (g_dumpSeconds < 0) {
            state.SkipWithError("bdnavdump failed");
            return;
        }
        state.SetIterationTime(g_dumpSeconds);
    }
}

void BM_FfmpegBlurayCopyNull(benchmark::State& state) {
    const std::string quiet = "ffmpeg -nostdin -hide_banner -loglevel quiet ";
    for (auto _ : state) {
        g_ffmpegSeconds = Timed(quiet + "-playlist 0 -i 'bluray:" + g_root +
                                "' -map 0 -ignore_unknown -c copy -f null -");
        if (g_ffmpegSeconds < 0) {
            g_ffmpegFellBack = true;
            g_ffmpegSeconds =
                Timed(quiet + "-i '" + g_root +
                      "/BDMV/STREAM/00001.m2ts' -map 0 -ignore_unknown -c copy -f null -");
        }
        if (g_ffmpegSeconds < 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        state.SetIterationTime(g_ffmpegSeconds);
    }
}

}  // namespace

BENCHMARK(BM_BdnavdumpWholePlayList)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegBlurayCopyNull)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    const std::string make =
        std::string(BD_BENCH_PYTHON) + " '" + BD_BENCH_SCRIPT + "' '" + BD_BENCH_MEDIA_DIR + "'";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "could not make the benchmark disc\n");
        return 1;
    }
    g_root = std::string(BD_BENCH_MEDIA_DIR) + "/disc";
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_dumpSeconds <= 0 || g_ffmpegSeconds <= 0) return 1;  // either side failed
    std::printf("disc %s: bdnavdump %.1f ms, ffmpeg %.1f ms%s, ffmpeg/bdnavdump = %.2fx\n",
                g_root.c_str(), g_dumpSeconds * 1000, g_ffmpegSeconds * 1000,
                g_ffmpegFellBack ? " (ffmpeg refused the disc: clip demuxed instead)" : "",
                g_ffmpegSeconds / g_dumpSeconds);
    return 0;
}
