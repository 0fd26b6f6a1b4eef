// Reading every packet of an MXF file with the reader, against libavformat
// demuxing the same file, both in this process, on a small and a large file.
// Both sides must read the same essence bytes, or the program fails. The
// files are made on first use (or pass the large one: --file=F).
#include "mxfreader/mxf_parser.h"
#include "mxf_bench_media.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// Drains the same file through the reader and through libavformat, first as benchmark cases on the
// large file, then in Compare on the small and the large one. Both sides return a Work, whose
// packet count tells whether the read failed and whose byte total the two must agree on. g_failed
// carries a failure in a benchmark case to main, which joins it with both Compare results into the
// exit code.
std::string g_file, g_small;
bool g_failed = false;

struct Work {
    // -1 means the file could not be read. Callers test this and not bytes, which a broken-off
    // libavformat read can leave above zero.
    long long packets = -1;
    long long bytes = 0;
};

bool MakeFile(const std::string& dir) {
    // clip.mxf is the 4 s source that MakeLargeMxf plays 40 times to get 160 s, so making the
    // large file leaves the small one beside it.
    g_small = dir + "/clip.mxf";
    return mxfbench::MakeLargeMxf(dir, &g_file);
}

// Every packet of every stream through the reader.
Work ReadWithReader(const std::string& path, BYTE* buffer, LONG capacity) {
    Work work;
    CMxfFileSource source;
    if (!source.Open(path.c_str())) return work;
    CMxfParser parser;
    parser.SetSource(&source);
    if (parser.Open() != MXF_S_OK || parser.Streams().empty()) return work;
    for (StreamRecord* s : parser.Streams()) s->selected = true;
    parser.Seek(0, 1, parser.Streams().front()->trackId);
    MxfSample sample;
    sample.data = buffer;
    sample.capacity = capacity;
    // The count leaves -1 only here, so a failure to open stays distinct from a file that yields
    // no packets.
    work.packets = 0;
    for (;;) {
        StreamRecord* s = nullptr;
        if (parser.ReadPacket(&sample, &s) < 0 || !s || s->skip) break;
        ++work.packets;
        work.bytes += sample.length;
    }
    return work;
}

// Every packet through libavformat; packets -1 when it cannot read to the end.
Work ReadWithLibavformat(const std::string& path) {
    Work work;
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return work;
    AVPacket* packet = av_packet_alloc();
    long long packets = 0;
    // A failed allocation becomes an error code, so the loop is skipped and the cleanup below
    // still runs.
    int rc = packet ? 0 : AVERROR(ENOMEM);
    while (rc >= 0 && (rc = av_read_frame(ctx, packet)) >= 0) {
        ++packets;
        work.bytes += packet->size;
        // av_read_frame hands over a reference to the data; it is dropped each time so that packet
        // can be reused without piling up memory.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&ctx);
    // Only the end of the file publishes the count; another error leaves packets at -1.
    if (rc == AVERROR_EOF) work.packets = packets;
    return work;
}

constexpr LONG kCapacity = 16 << 20;

void BM_MxfReader(benchmark::State& state) {
    std::unique_ptr<BYTE[]> buffer(new BYTE[kCapacity]);
    Work work;
    for (auto _ : state) {
        work = ReadWithReader(g_file, buffer.get(), kCapacity);
        if (work.packets < 0) {
            state.SkipWithError("the reader failed");
            g_failed = true;
            return;
        }
    }
    state.SetBytesProcessed(work.bytes * state.iterations());
}

void BM_Libavformat(benchmark::State& state) {
    Work work;
    for (auto _ : state) {
        work = ReadWithLibavformat(g_file);
        if (work.packets < 0) {
            state.SkipWithError("libavformat failed");
            g_failed = true;
            return;
        }
    }
    state.SetBytesProcessed(work.bytes * state.iterations());
}

// Runs f three times and returns the shortest time, the one least disturbed by other load: 120,
// 100 and 110 ms give 0.1. What f stores through its captures is that of the last run.
double Seconds(const std::function<void()>& f) {
    double best = -1;
    for (int i = 0; i < 3; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (best < 0 || s < best) best = s;
    }
    return best;
}

// Both sides on one file (best of three); false when one failed or the two
// read different essence bytes.
bool Compare(const char* label, const std::string& path) {
    std::unique_ptr<BYTE[]> buffer(new BYTE[kCapacity]);
    Work ours, theirs;
    double oursTime = Seconds([&] { ours = ReadWithReader(path, buffer.get(), kCapacity); });
    double theirsTime = Seconds([&] { theirs = ReadWithLibavformat(path); });
    // The byte totals must match exactly, while the packet counts need only be above zero and are
    // printed for information.
    if (ours.packets <= 0 || theirs.packets <= 0 || ours.bytes != theirs.bytes) {
        std::fprintf(stderr,
                     "%s: reader %lld packets %lld bytes, libavformat %lld packets %lld bytes\n",
                     label, ours.packets, ours.bytes, theirs.packets, theirs.bytes);
        return false;
    }
    std::printf(
        "%s (%lld essence bytes; reader %lld packets, libavformat %lld): reader %.1f ms, "
        "libavformat "
        "%.1f ms, libavformat/reader %.2f\n",
        label, ours.bytes, ours.packets, theirs.packets, oursTime * 1000, theirsTime * 1000,
        theirsTime / oursTime);
    return true;
}

}  // namespace

BENCHMARK(BM_MxfReader)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libavformat)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--file=", 7) == 0) g_file = argv[i] + 7;
    // MakeFile overwrites g_file, so the path from --file is kept here and put back below.
    // MakeFile runs even then, because it also sets g_small.
    std::string large = g_file;
    if (!MakeFile(MXF_BENCH_MEDIA_DIR)) {
        std::fprintf(stderr, "could not make the benchmark file\n");
        return 1;
    }
    if (!large.empty()) g_file = large;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Both comparisons run before they are combined, so a failure on the small file does not hide
    // the result for the large one.
    const bool small = Compare("small", g_small);
    const bool big = Compare("large", g_file);
    return small && big && !g_failed ? 0 : 1;
}
