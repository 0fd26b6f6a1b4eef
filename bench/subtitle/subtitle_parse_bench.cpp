// Parsing speed of a small and a large SRT and ASS file: the engine's open
// and read of every entry against libavformat demuxing every packet of the
// same file, both in this process. Each comparison checks that both sides
// read the same number of entries; the program fails when a side fails.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "subtitle/timed_text.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

constexpr int kSmallEntries = 400;
constexpr int kLargeEntries = 40000;

std::string Dir() { return SUBTITLE_BENCH_DIR; }

std::string Clock(int ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60,
                  ms / 1000 % 60, ms % 1000);
    return buf;
}

// An SRT of entries written here and its ASS conversion by ffmpeg, made
// once; false when ffmpeg failed.
bool MakeFiles(const std::string& stem, int entries) {
    std::filesystem::create_directories(Dir());
    const std::string srt = Dir() + "/" + stem + ".srt";
    const std::string ass = Dir() + "/" + stem + ".ass";
    if (std::filesystem::exists(ass)) return true;
    std::ofstream out(srt, std::ios::binary);
    for (int i = 0; i < entries; ++i) {
        const int start = i * 800;  // ASS hours have one digit: stay below ten hours
        out << i + 1 << "\r\n"
            << Clock(start) << " --> " << Clock(start + 600) << "\r\n"
            << "Line " << i << " of the <i>benchmark</i>, with some words to read\r\n"
            << "and a second line of text.\r\n\r\n";
    }
    out.close();
    const std::string cmd = "ffmpeg -nostdin -v error -y -i '" + srt + "' '" + ass + "'";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "ffmpeg could not write %s\n", ass.c_str());
        std::filesystem::remove(ass);
        return false;
    }
    return true;
}

bool MakeAllFiles() { return MakeFiles("small", kSmallEntries) && MakeFiles("big", kLargeEntries); }

// Packets libavformat demuxes from the file; -1 when it cannot read it to the end.
int DemuxAllPackets(const std::string& path) {
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return -1;
    AVPacket* packet = av_packet_alloc();
    int n = 0;
    int rc = packet ? 0 : AVERROR(ENOMEM);
    while (rc >= 0 && (rc = av_read_frame(ctx, packet)) >= 0) {
        ++n;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&ctx);
    return rc == AVERROR_EOF ? n : -1;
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
    const std::string path = Dir() + "/" + name;
    for (auto _ : state) benchmark::DoNotOptimize(ReadAllEntries(path, convert));
    state.counters["entries"] = ReadAllEntries(path);
}

void BM_Libavformat(benchmark::State& state, const char* name) {
    const std::string path = Dir() + "/" + name;
    for (auto _ : state) benchmark::DoNotOptimize(DemuxAllPackets(path));
    state.counters["entries"] = DemuxAllPackets(path);
}

BENCHMARK_CAPTURE(BM_Engine, srt, "big.srt", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Engine, ass, "big.ass", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Engine, srt_utf16, "big.srt", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libavformat, srt, "big.srt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libavformat, ass, "big.ass")->Unit(benchmark::kMillisecond);

// The best of three runs.
double BestSeconds(const std::function<void()>& f) {
    double best = Seconds(f);
    for (int i = 0; i < 2; ++i) best = std::min(best, Seconds(f));
    return best;
}

// Both sides on the small and the large files; false when a side failed or
// the two read different numbers of entries.
bool CompareWithLibavformat() {
    bool ok = true;
    for (const char* name : {"small.srt", "small.ass", "big.srt", "big.ass"}) {
        const std::string path = Dir() + "/" + name;
        int ours = 0, theirs = 0;
        const double oursTime = BestSeconds([&] { ours = ReadAllEntries(path); });
        const double theirsTime = BestSeconds([&] { theirs = DemuxAllPackets(path); });
        if (ours <= 0 || theirs <= 0 || ours != theirs) {
            std::fprintf(stderr, "%s: engine read %d entries, libavformat %d packets\n", name, ours,
                         theirs);
            ok = false;
            continue;
        }
        std::printf(
            "%s (%d entries): engine %.2f ms, libavformat %.2f ms, libavformat/engine %.2f\n", name,
            ours, oursTime * 1000, theirsTime * 1000, theirsTime / oursTime);
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!MakeAllFiles() || !CompareWithLibavformat()) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
