// A large MXF file through the MXF splitter in a real graph (file bytes in
// memory -> Essencedemux -> recording sinks), against
// `ffmpeg -i F -c copy -f null -` on the same file. One run each; prints
// the ratio. The recording sinks hash every sample, which ffmpeg does not.
// The splitter must deliver as many samples as ffprobe counts packets.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "essencedemux/essencedemux.h"
#include "mxf_bench_media.h"
#include "testsupport/fault_reader.h"
#include "testsupport/play_outputs.h"
#include "testsupport/process.h"
#include "testsupport/registered_host.h"

namespace {

std::string g_file;
double g_splitterSeconds = 0, g_ffmpegSeconds = 0;
size_t g_samples = 0;

// Connects, runs to the end of every pin and returns the seconds from Run to
// the last end of stream; negative on failure.
double PlayOnce(const std::vector<BYTE>& bytes) {
    testsupport::RegisteredHost host;
    IGraphBuilder* graph = nullptr;
    IBaseFilter* splitter = nullptr;
    if (FAILED(host.Setup({"Essencedemux.so"})) || FAILED(host.CreateGraph(&graph)) ||
        FAILED(host.Manager()->CreateInstance(CLSID_VelquinMXFSplitter, nullptr, nullptr, 1,
                                              IID_IBaseFilter,
                                              reinterpret_cast<void**>(&splitter))))
        return -1;
    auto* reader = testsupport::FaultReaderFilter::Create(bytes);
    graph->AddFilter(reader, u"Reader");
    graph->AddFilter(splitter, u"Splitter");
    IPin* input = nullptr;
    splitter->FindPin(u"Input", &input);
    double seconds = -1;
    if (input && SUCCEEDED(graph->ConnectDirect(reader->Output(), input, nullptr))) {
        const testsupport::PlayedOutputs played =
            testsupport::PlayOutputsToEnd(graph, splitter, {u"Video", u"Audio"});
        seconds = played.seconds;
        g_samples = static_cast<size_t>(played.samples);
    }
    if (input) input->Release();
    graph->Release();
    splitter->Release();
    reader->Release();
    return seconds;
}

// Packets of all streams as ffprobe reads them; -1 on failure.
long long FfprobePacketCount(const std::string& file) {
    int status = 0;
    const std::string counts = testsupport::RunCommand(
        "ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" +
            file + "'",
        &status, 600);
    long long total = 0;
    size_t used = 0;
    for (size_t at = 0; status == 0 && at < counts.size(); at += used + 1) {
        try {
            total += std::stoll(counts.substr(at), &used);
        } catch (const std::exception&) {
            return -1;
        }
    }
    return status == 0 ? total : -1;
}

void BM_MxfSplitterGraph(benchmark::State& state) {
    const std::vector<BYTE> bytes = testsupport::ReadWholeFile(g_file);
    for (auto _ : state) {
        const double seconds = PlayOnce(bytes);
        if (seconds < 0) {
            state.SkipWithError("playback failed");
            return;
        }
        const long long packets = FfprobePacketCount(g_file);
        if (packets != static_cast<long long>(g_samples)) {
            std::fprintf(stderr, "splitter %zu samples, ffprobe %lld packets\n", g_samples,
                         packets);
            state.SkipWithError("sample count differs from ffprobe's");
            return;
        }
        g_splitterSeconds = seconds;
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes.size()) * state.iterations());
}

void BM_FfmpegCopyNull(benchmark::State& state) {
    for (auto _ : state) {
        g_ffmpegSeconds = mxfbench::FfmpegCopySeconds(g_file);
        if (g_ffmpegSeconds < 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
}

}  // namespace

BENCHMARK(BM_MxfSplitterGraph)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegCopyNull)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--file=", 7) == 0) g_file = argv[i] + 7;
    if (g_file.empty() && !mxfbench::MakeLargeMxf(MXF_BENCH_MEDIA_DIR, &g_file)) {
        std::fprintf(stderr, "could not make the benchmark file\n");
        return 1;
    }
    // A host root of its own, and the modules from the build.
    char root[] = "/tmp/mxf_splitter_bench.XXXXXX";
    if (!mkdtemp(root)) return 1;
    setenv("RAVO_HOST_ROOT", root, 1);
    setenv("RAVO_BIN_DIR", MXF_BENCH_BIN_DIR, 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_splitterSeconds > 0 && g_ffmpegSeconds > 0)
        std::printf(
            "file %s (%zu samples): splitter %.1f ms, ffmpeg %.1f ms, ffmpeg/splitter = %.2fx\n",
            g_file.c_str(), g_samples, g_splitterSeconds * 1000, g_ffmpegSeconds * 1000,
            g_ffmpegSeconds / g_splitterSeconds);
    std::system((std::string("rm -rf '") + root + "'").c_str());
    return g_splitterSeconds > 0 && g_ffmpegSeconds > 0 ? 0 : 1;  // either side failed
}
