// RenderFile of a 1080p H.264+AAC clip played without a clock (the
// renderers take every sample at once) against `ffmpeg -i F -f null -` on
// the same file. Prints the ratio of ffmpeg's wall time to ours: 1.0 means
// as fast as ffmpeg, the goal is 0.8 or better. Both sides must show the
// same number of video frames, and the program fails when either fails.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "dshow/control.h"
#include "testsupport/registered_host.h"

namespace {

const std::string kWork = STANDINS_WORK_DIR;
std::string Clip() { return kWork + "/standins/bench_1080p.mp4"; }
bool g_failed = false;

// The frames the video renderer showed (the filter answering IVideoWindow),
// -1 when there is none.
long CountShownFrames(IGraphBuilder* graph) {
    IEnumFilters* filters = nullptr;
    if (FAILED(graph->EnumFilters(&filters))) return -1;
    long shown = -1;
    for (IBaseFilter* f = nullptr; shown < 0 && filters->Next(1, &f, nullptr) == S_OK;) {
        IVideoWindow* window = nullptr;
        IQualProp* quality = nullptr;
        f->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window));
        f->QueryInterface(IID_IQualProp, reinterpret_cast<void**>(&quality));
        int drawn = 0;
        if (window && quality && SUCCEEDED(quality->get_FramesDrawn(&drawn))) shown = drawn;
        if (quality) quality->Release();
        if (window) window->Release();
        f->Release();
    }
    filters->Release();
    return shown;
}

bool MakeMedia() {
    if (std::filesystem::exists(Clip())) return true;
    const std::string command = std::string(STANDINS_MEDIA_SCRIPT) + " '" + kWork + "' --bench";
    return std::system(command.c_str()) == 0;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// One clockless play to the end; false when a stream could not be rendered
// or the play did not end. *shown: the frames the video renderer showed.
bool PlayOnce(testsupport::RegisteredHost& host, double* seconds, long* shown) {
    IGraphBuilder* graph = nullptr;
    if (FAILED(host.CreateGraph(&graph))) return false;
    const std::string path = Clip();
    const std::u16string wide(path.begin(), path.end());
    bool ended = false;
    const auto begin = std::chrono::steady_clock::now();
    // Anything but S_OK leaves a stream unrendered (no video renderer, say).
    if (graph->RenderFile(wide.c_str(), nullptr) == S_OK) {
        IMediaFilter* filter = nullptr;
        IMediaControl* control = nullptr;
        IMediaEvent* events = nullptr;
        graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter));
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
        if (filter) filter->SetSyncSource(nullptr);
        if (control && events && SUCCEEDED(control->Run())) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (!ended && std::chrono::steady_clock::now() < until) {
                LONG code = 0;
                LONG_PTR p1 = 0, p2 = 0;
                if (events->GetEvent(&code, &p1, &p2, 20) != S_OK) continue;
                events->FreeEventParams(code, p1, p2);
                if (code == EC_COMPLETE) ended = true;
                if (code == EC_ERRORABORT || code == EC_USERABORT) break;
            }
            *shown = CountShownFrames(graph);
            control->Stop();
        }
        if (events) events->Release();
        if (control) control->Release();
        if (filter) filter->Release();
    }
    *seconds = Seconds(std::chrono::steady_clock::now() - begin);
    graph->Release();
    return ended;
}

// ffmpeg decoding the same file to nothing, counting the video frames it
// decoded; false when it failed.
bool FfmpegOnce(double* seconds, long* frames) {
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -nostats -i '" +
                                Clip() + "' -progress pipe:1 -f null - 2>/dev/null";
    const auto begin = std::chrono::steady_clock::now();
    FILE* out = popen(command.c_str(), "r");
    if (!out) return false;
    char line[256];
    *frames = -1;
    while (std::fgets(line, sizeof line, out))
        if (std::strncmp(line, "frame=", 6) == 0) *frames = std::strtol(line + 6, nullptr, 10);
    const int status = pclose(out);
    *seconds = Seconds(std::chrono::steady_clock::now() - begin);
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && *frames >= 0;
}

void Fail(benchmark::State& state, const char* why) {
    g_failed = true;
    state.SkipWithError(why);
}

void BM_RenderFileAgainstFfmpeg(benchmark::State& state) {
    if (!MakeMedia()) return Fail(state, "the benchmark clip could not be made");
    const std::string root = kWork + "/hostroot";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    setenv("RAVO_HOST_ROOT", root.c_str(), 1);
    setenv("RAVO_BIN_DIR", STANDINS_BIN_DIR, 1);
    setenv("Path", STANDINS_BIN_DIR, 1);
    setenv("RAVO_AUDIO_CLOCKLESS", "1", 1);
    unsetenv("RAVO_AUDIO_WAV");
    // No frame log: its MD5s are a test's, not the player's, cost.
    unsetenv("RAVO_VMR_FRAMELOG");
    testsupport::RegisteredHost host;
    if (FAILED(host.Setup(
            {}, {"host_dshow_filters.so", "outside_splitters.so", "outside_decoders.so"})))
        return Fail(state, "the stand-ins could not be registered");
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        double a = 0, b = 0;
        long theirFrames = 0, ourFrames = -1;
        if (!PlayOnce(host, &a, &ourFrames))
            return Fail(state, "RenderFile did not play the clip to its end");
        if (!FfmpegOnce(&b, &theirFrames)) return Fail(state, "ffmpeg failed on the clip");
        if (ourFrames != theirFrames) {
            std::fprintf(stderr, "frames shown %ld, ffmpeg decoded %ld\n", ourFrames, theirFrames);
            return Fail(state, "the two sides did not decode the same frames");
        }
        ours += a;
        theirs += b;
        state.SetIterationTime(a);
    }
    state.counters["ours_s"] = ours / static_cast<double>(state.iterations());
    state.counters["ffmpeg_s"] = theirs / static_cast<double>(state.iterations());
    state.counters["ratio"] = ours > 0 ? theirs / ours : 0;
    std::printf("speed ratio (ffmpeg time / ours): %.2f\n", ours > 0 ? theirs / ours : 0.0);
}
BENCHMARK(BM_RenderFileAgainstFfmpeg)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return g_failed ? 1 : 0;
}
