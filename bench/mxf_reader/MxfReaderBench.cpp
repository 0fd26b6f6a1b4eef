// Reading every packet of a large MXF file with the reader, against
// `ffmpeg -i F -c copy -f null -` on the same file. Prints the ratio.
// The file is made on first use (or pass one: mxf_reader_bench --file=F).
#include "MxfParser.h"
#include "mxf_bench_media.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Times two benchmark cases over one file and leaves their mean seconds in globals, from which
// main prints the ratio once both have run. The reader case opens, selects, seeks and drains the
// file in this process, while the ffmpeg case times a whole child process, start-up included. main
// must settle g_file first, since both cases read it. A case that fails leaves its time at zero,
// and the ratio is then not printed.
std::string g_file;
double g_readerSeconds = 0, g_ffmpegSeconds = 0;
long long g_bytes = 0;

void BM_MxfReader(benchmark::State& state)
{
    constexpr LONG kCapacity = 16 << 20;
    std::unique_ptr<BYTE[]> buffer(new BYTE[kCapacity]);
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        // The clock starts before Open, so each pass pays for opening and parsing as well as for
        // reading.
        auto t0 = std::chrono::steady_clock::now();
        CMxfFileSource source;
        if (!source.Open(g_file.c_str())) {
            state.SkipWithError("cannot open the file");
            return;
        }
        CMxfParser parser;
        parser.SetSource(&source);
        if (parser.Open() != 0) {
            state.SkipWithError("open failed");
            return;
        }
        for (StreamRecord* s : parser.Streams())
            s->selected = true;
        parser.Seek(0, 1, parser.Streams().front()->trackId);
        MxfSample sample;
        sample.data = buffer.get();
        sample.capacity = kCapacity;
        long long bytes = 0;
        // A negative result, a null stream or a stream marked skip ends the pass; the test comes
        // before the addition, so that last result adds no bytes.
        for (;;) {
            StreamRecord* s = nullptr;
            if (parser.ReadPacket(&sample, &s) < 0 || !s || s->skip)
                break;
            bytes += sample.length;
        }
        benchmark::DoNotOptimize(bytes);
        g_bytes = bytes;
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++runs;
    }
    g_readerSeconds = total / runs;
    state.SetBytesProcessed(static_cast<int64_t>(g_bytes) * state.iterations());
}

void BM_FfmpegCopyNull(benchmark::State& state)
{
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        const double seconds = mxfbench::FfmpegCopySeconds(g_file);
        if (seconds < 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        total += seconds;
        ++runs;
    }
    g_ffmpegSeconds = total / runs;
}

}  // namespace

BENCHMARK(BM_MxfReader)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegCopyNull)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--file=", 7) == 0)
            g_file = argv[i] + 7;
    // The short circuit keeps ffmpeg from making media when --file gave a path.
    if (g_file.empty() && !mxfbench::MakeLargeMxf(MXF_BENCH_MEDIA_DIR, &g_file)) {
        std::fprintf(stderr, "could not make the benchmark file\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // ffmpeg's time is divided by the reader's: 200 ms against 100 ms prints 2.00x, so above 1 the
    // reader was faster.
    if (g_readerSeconds > 0 && g_ffmpegSeconds > 0)
        std::printf("file %s (%lld essence bytes): reader %.1f ms, ffmpeg %.1f ms, ffmpeg/reader = %.2fx\n",
                    g_file.c_str(), g_bytes, g_readerSeconds * 1000, g_ffmpegSeconds * 1000,
                    g_ffmpegSeconds / g_readerSeconds);
    return 0;
}
