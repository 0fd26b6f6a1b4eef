// Parsing speed of a large SRT and ASS file: the engine's open and read of
// every entry, and beside it one whole-process run of ffmpeg reading the
// same file (ratio printed).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "subtitle/timed_text.h"

namespace {

constexpr int kEntries = 40000;

std::string Dir() { return SUBTITLE_BENCH_DIR; }

std::string Clock(int ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                  ms % 1000);
    return buf;
}

// A large SRT written here and its ASS conversion by ffmpeg, made once.
void MakeFiles() {
    std::filesystem::create_directories(Dir());
    const std::string srt = Dir() + "/big.srt";
    if (std::filesystem::exists(Dir() + "/big.ass")) return;
    std::ofstream out(srt, std::ios::binary);
    for (int i = 0; i < kEntries; ++i) {
        const int start = i * 800;  // ASS hours have one digit: stay below ten hours
        out << i + 1 << "\r\n" << Clock(start) << " --> " << Clock(start + 600) << "\r\n"
            << "Line " << i << " of the <i>benchmark</i>, with some words to read\r\n"
            << "and a second line of text.\r\n\r\n";
    }
    out.close();
    const std::string cmd = "ffmpeg -v error -y -i '" + srt + "' '" + Dir() + "/big.ass'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "ffmpeg could not write big.ass\n");
}

// Opens and reads every entry; with convert, as UTF-16 through the
// splitter's conversion, else as the file's own bytes.
int ReadAllEntries(const std::string& path, bool convert = false) {
    TimedTextHandle h = nullptr;
    if (TimedText_Open(path.c_str(), path.c_str(), TT_SOURCE_ANY, &h) != 0) return -1;
    TimedText_SelectTrack(h, 0, 0, 0, convert ? SubtitleTextToUtf16 : nullptr);
    WCHAR buf[1024];
    int n = 0;
    uint32_t start = 0, duration = 0;
    while (TimedText_GetEntry(h, n + 1, &start, &duration, buf, sizeof buf) == 0) ++n;
    TimedText_Close(h);
    return n;
}

double Seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Engine(benchmark::State& state, const char* name, bool convert) {
    MakeFiles();
    const std::string path = Dir() + "/" + name;
    for (auto _ : state) benchmark::DoNotOptimize(ReadAllEntries(path, convert));
    state.counters["entries"] = ReadAllEntries(path);
}

BENCHMARK_CAPTURE(BM_Engine, srt, "big.srt", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Engine, ass, "big.ass", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Engine, srt_utf16, "big.srt", true)->Unit(benchmark::kMillisecond);

void CompareWithFfmpeg() {
    MakeFiles();
    for (const char* name : {"big.srt", "big.ass"}) {
        const std::string path = Dir() + "/" + name;
        const double ours = Seconds([&] { ReadAllEntries(path); });
        const std::string cmd = "ffmpeg -v error -i '" + path + "' -f null - > /dev/null 2>&1";
        const double theirs = Seconds([&] { (void)std::system(cmd.c_str()); });
        std::printf("%s: engine %.1f ms, ffmpeg (whole process) %.1f ms, ffmpeg/engine %.2f\n", name,
                    ours * 1000, theirs * 1000, theirs / ours);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CompareWithFfmpeg();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
