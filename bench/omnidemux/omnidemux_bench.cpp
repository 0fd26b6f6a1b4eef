// 1080p H.264 + AAC in MP4 and in a transport stream through Omnidemux in a
// real graph (Omnidemux -> recording sinks, no clock), against
// `ffmpeg -i F -map 0 -c copy -f null -` on the same file. One run each;
// prints the ratio (the goal is 0.9 or better). The sinks hash every sample;
// both sides must have handled as many packets as ffprobe counts.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "omnidemux/omnidemux.h"
#include "testsupport/play_outputs.h"
#include "testsupport/registered_host.h"

namespace {

std::map<std::string, double> g_omni, g_ffmpeg;
std::map<std::string, long> g_samples;

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// 20 s of 1080p at 25 fps with AAC, made once.
std::string MakeMedia(const char* ext) {
    const std::string dir = OMNI_BENCH_MEDIA_DIR;
    const std::string file = dir + "/bench1080." + ext;
    if (Exists(file)) return file;
    std::system(("mkdir -p '" + dir + "'").c_str());
    const std::string cmd =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi "
        "-i "
        "sine=sample_rate=48000 -t 20 -c:v libx264 -preset ultrafast -g 50 -c:a aac '" +
        file + "'";
    return std::system(cmd.c_str()) == 0 && Exists(file) ? file : "";
}

// Plays the file to its end; the seconds it took (-1 on failure) and the
// samples the sinks received.
double PlayOnce(const std::string& file, long* samples) {
    testsupport::RegisteredHost host;
    IGraphBuilder* graph = nullptr;
    IBaseFilter* omni = nullptr;
    if (FAILED(host.Setup({"Omnidemux.so"})) || FAILED(host.CreateGraph(&graph)) ||
        FAILED(host.Manager()->CreateInstance(CLSID_VelOmnidemux, nullptr, nullptr, 1,
                                              IID_IBaseFilter, reinterpret_cast<void**>(&omni))))
        return -1;
    graph->AddFilter(omni, u"Omnidemux");
    IFileSourceFilter* source = nullptr;
    omni->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source));
    const std::u16string wide(file.begin(), file.end());
    double seconds = -1;
    if (source && SUCCEEDED(source->Load(wide.c_str(), nullptr))) {
        const testsupport::PlayedOutputs played =
            testsupport::PlayOutputsToEnd(graph, omni, {u"Video", u"Audio"});
        seconds = played.seconds;
        *samples = played.samples;
    }
    if (source) source->Release();
    graph->Release();
    omni->Release();
    return seconds;
}

// ffprobe's packets over every stream (one line each: a transport stream's
// per-stream counts would be listed again under its program); -1 on failure.
long ProbePackets(const std::string& file) {
    FILE* p = popen(
        ("ffprobe -v error -show_entries packet=size -of default=nw=1:nk=1 '" + file + "'").c_str(),
        "r");
    if (!p) return -1;
    long total = 0, size = 0;
    while (std::fscanf(p, "%ld", &size) == 1) ++total;
    return pclose(p) == 0 ? total : -1;
}

double FfmpegSeconds(const std::string& file) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::string cmd =
        "ffmpeg -nostdin -loglevel error -i '" + file + "' -map 0 -c copy -f null -";
    if (std::system(cmd.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Omnidemux(benchmark::State& state, const char* ext) {
    const std::string file = MakeMedia(ext);
    for (auto _ : state) {
        long samples = 0;
        const double seconds = file.empty() ? -1 : PlayOnce(file, &samples);
        if (seconds < 0) {
            state.SkipWithError("playback failed");
            return;
        }
        g_omni[ext] = seconds;
        g_samples[ext] = samples;
        state.SetIterationTime(seconds);
    }
}

void BM_FfmpegCopyNull(benchmark::State& state, const char* ext) {
    const std::string file = MakeMedia(ext);
    for (auto _ : state) {
        const double seconds = file.empty() ? -1 : FfmpegSeconds(file);
        if (seconds < 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        g_ffmpeg[ext] = seconds;
    }
}

}  // namespace

BENCHMARK_CAPTURE(BM_Omnidemux, mp4, "mp4")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FfmpegCopyNull, mp4, "mp4")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Omnidemux, ts, "ts")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FfmpegCopyNull, ts, "ts")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    char root[] = "/tmp/omnidemux_bench.XXXXXX";
    if (!mkdtemp(root)) return 1;
    setenv("RAVO_HOST_ROOT", root, 1);
    setenv("RAVO_BIN_DIR", OMNI_BENCH_BIN_DIR, 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bool ok = true;
    for (const char* ext : {"mp4", "ts"}) {
        const double o = g_omni[ext], f = g_ffmpeg[ext];
        ok = ok && o > 0 && f > 0;
        const long packets = o > 0 ? ProbePackets(MakeMedia(ext)) : -1;
        if (o > 0 && packets != g_samples[ext]) {
            std::fprintf(stderr,
                         "%s: Omnidemux delivered %ld samples, ffprobe counts %ld packets\n", ext,
                         g_samples[ext], packets);
            ok = false;
        }
        if (o > 0 && f > 0)
            std::printf(
                "%s: Omnidemux %.1f ms, ffmpeg %.1f ms, ffmpeg/Omnidemux = %.2fx (goal 0.9)\n", ext,
                o * 1000, f * 1000, f / o);
    }
    std::system((std::string("rm -rf '") + root + "'").c_str());
    return ok ? 0 : 1;  // either side failed
}
