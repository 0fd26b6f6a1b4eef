// A long DVD title (made at bench time) read whole by dvdnavdump, against
// `ffmpeg -i "concat:VTS_01_1.VOB|..." -c copy -f null -`; each as a whole
// process, one run each, ratio printed. Both must have read the same streams:
// dvdnavdump's video and audio payloads are as many bytes as ffprobe's
// packets of the title video hold.
#include <benchmark/benchmark.h>

#include "common/timed_command.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string g_root, g_concat, g_dumpOutput;
double g_dumpSeconds = 0, g_ffmpegSeconds = 0;

void BM_DvdnavdumpWholeTitle(benchmark::State& state) {
    for (auto _ : state) {
        g_dumpSeconds =
            bench::TimedCommand(std::string(DVD_BENCH_DUMP) + " '" + g_root +
                                "' packs 0 0 --quiet >'" + g_dumpOutput + "' 2>/dev/null");
        if (g_dumpSeconds < 0) {
            state.SkipWithError("dvdnavdump failed");
            return;
        }
        state.SetIterationTime(g_dumpSeconds);
    }
}

void BM_FfmpegConcatCopyNull(benchmark::State& state) {
    for (auto _ : state) {
        g_ffmpegSeconds =
            bench::TimedCommand("ffmpeg -nostdin -hide_banner -loglevel quiet -i '" + g_concat +
                                "' -map 0 -ignore_unknown -c copy -f null -");
        if (g_ffmpegSeconds < 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        state.SetIterationTime(g_ffmpegSeconds);
    }
}

// The payload dvdnavdump reported for a kind (1 video, 2 audio); 0 when none.
unsigned long long DumpBytes(unsigned kind) {
    std::ifstream in(g_dumpOutput);
    for (std::string line; std::getline(in, line);) {
        unsigned k = 0;
        unsigned long long packs = 0, bytes = 0;
        if (std::sscanf(line.c_str(), "kind %u packs %llu bytes %llu", &k, &packs, &bytes) == 3 &&
            k == kind)
            return bytes;
    }
    return 0;
}

// The total size of ffprobe's packets of one stream of the title video.
bool ProbeBytes(const char* stream, unsigned long long* bytes) {
    FILE* p = popen(("ffprobe -v error -select_streams " + std::string(stream) +
                     " -show_entries packet=size -of default=nw=1:nk=1 '" + g_concat + "'")
                        .c_str(),
                    "r");
    if (!p) return false;
    *bytes = 0;
    unsigned long long size = 0, packets = 0;
    while (std::fscanf(p, "%llu", &size) == 1) {
        ++packets;
        *bytes += size;
    }
    return pclose(p) == 0 && packets > 0;
}

}  // namespace

BENCHMARK(BM_DvdnavdumpWholeTitle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegConcatCopyNull)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    const std::string make =
        std::string("sh '") + DVD_BENCH_SCRIPT + "' '" + DVD_BENCH_MEDIA_DIR + "' >/dev/null";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "could not make the benchmark disc\n");
        return 1;
    }
    g_root = std::string(DVD_BENCH_MEDIA_DIR) + "/disc";
    g_dumpOutput = std::string(DVD_BENCH_MEDIA_DIR) + "/dvdnavdump.txt";
    g_concat = "concat:";
    for (int part = 1; part <= 9; ++part) {
        const std::string vob = g_root + "/VIDEO_TS/VTS_01_" + std::to_string(part) + ".VOB";
        if (!std::filesystem::exists(vob)) break;
        g_concat += (part > 1 ? "|" : "") + vob;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_dumpSeconds <= 0 || g_ffmpegSeconds <= 0) return 1;  // either side failed
    struct Stream {
        const char* name;
        unsigned kind;
        const char* select;
    };
    for (const Stream& s : {Stream{"video", 1, "v:0"}, Stream{"audio", 2, "a:0"}}) {
        unsigned long long probed = 0;
        const unsigned long long dumped = DumpBytes(s.kind);
        if (!ProbeBytes(s.select, &probed)) {
            std::fprintf(stderr, "ffprobe could not count the %s packets\n", s.name);
            return 1;
        }
        std::printf("%s: dvdnavdump %llu bytes, ffprobe %llu bytes\n", s.name, dumped, probed);
        if (dumped != probed) {
            std::fprintf(stderr, "the two sides did not read the same %s\n", s.name);
            return 1;
        }
    }
    std::printf("disc %s: dvdnavdump %.1f ms, ffmpeg %.1f ms, ffmpeg/dvdnavdump = %.2fx\n",
                g_root.c_str(), g_dumpSeconds * 1000, g_ffmpegSeconds * 1000,
                g_ffmpegSeconds / g_dumpSeconds);
    return 0;
}
