// A large disc (made at bench time) played whole by bdnavdump, against
// `ffmpeg -playlist 0 -i bluray:ROOT -map 0 -c copy -f null -`; each as a
// whole process, one run each, ratio printed. When ffmpeg refuses the disc,
// it demuxes the clip instead and the output says so. Both must have read the
// same video: bdnavdump's video payload is as many bytes as ffprobe's video
// packets hold.
#include <benchmark/benchmark.h>

#include "common/bluray_bench_disc.h"
#include "common/timed_command.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string g_root, g_dumpOutput;
double g_dumpSeconds = 0, g_ffmpegSeconds = 0;
bool g_ffmpegFellBack = false;

void BM_BdnavdumpWholePlayList(benchmark::State& state) {
    for (auto _ : state) {
        g_dumpSeconds = bench::TimedCommand(std::string(BD_BENCH_DUMP) + " '" + g_root +
                                            "' 0 -q >'" + g_dumpOutput + "'");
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
        g_ffmpegSeconds = bench::TimedCommand(quiet + "-playlist 0 -i 'bluray:" + g_root +
                                              "' -map 0 -ignore_unknown -c copy -f null -");
        if (g_ffmpegSeconds < 0) {
            g_ffmpegFellBack = true;
            g_ffmpegSeconds = bench::TimedCommand(
                quiet + "-i '" + g_root +
                "/BDMV/STREAM/00001.m2ts' -map 0 -ignore_unknown -c copy -f null -");
        }
        if (g_ffmpegSeconds < 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        state.SetIterationTime(g_ffmpegSeconds);
    }
}

// The video payload bdnavdump reported (kind 0); 0 when none.
unsigned long long DumpVideoBytes() {
    std::ifstream in(g_dumpOutput);
    for (std::string line; std::getline(in, line);) {
        unsigned long long packets = 0, bytes = 0;
        if (std::sscanf(line.c_str(), "kind 0 packets %llu bytes %llu", &packets, &bytes) == 2)
            return bytes;
    }
    return 0;
}

// ffprobe's video packets of what ffmpeg read: their count and total size.
bool ProbeVideo(unsigned long long* packets, unsigned long long* bytes) {
    const std::string input = g_ffmpegFellBack ? "'" + g_root + "/BDMV/STREAM/00001.m2ts'"
                                               : "-playlist 0 'bluray:" + g_root + "'";
    FILE* p = popen(
        ("ffprobe -v error -select_streams v:0 -show_entries packet=size -of default=nw=1:nk=1 " +
         input)
            .c_str(),
        "r");
    if (!p) return false;
    *packets = *bytes = 0;
    unsigned long long size = 0;
    while (std::fscanf(p, "%llu", &size) == 1) {
        ++*packets;
        *bytes += size;
    }
    return pclose(p) == 0 && *packets > 0;
}

}  // namespace

BENCHMARK(BM_BdnavdumpWholePlayList)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegBlurayCopyNull)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    g_root = MakeBlurayBenchDisc();
    if (g_root.empty()) return 1;
    g_dumpOutput = std::string(BD_BENCH_MEDIA_DIR) + "/bdnavdump.txt";
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_dumpSeconds <= 0 || g_ffmpegSeconds <= 0) return 1;  // either side failed
    unsigned long long packets = 0, probed = 0;
    const unsigned long long dumped = DumpVideoBytes();
    if (!ProbeVideo(&packets, &probed)) {
        std::fprintf(stderr, "ffprobe could not count the video packets\n");
        return 1;
    }
    std::printf("video: bdnavdump %llu bytes, ffprobe %llu packets of %llu bytes\n", dumped,
                packets, probed);
    if (dumped != probed) {
        std::fprintf(stderr, "the two sides did not read the same video\n");
        return 1;
    }
    std::printf("disc %s: bdnavdump %.1f ms, ffmpeg %.1f ms%s, ffmpeg/bdnavdump = %.2fx\n",
                g_root.c_str(), g_dumpSeconds * 1000, g_ffmpegSeconds * 1000,
                g_ffmpegFellBack ? " (ffmpeg refused the disc: clip demuxed instead)" : "",
                g_ffmpegSeconds / g_dumpSeconds);
    return 0;
}
