// Demultiplexes a large ASF file to memory and compares the whole-process
// time with `ffmpeg -i F -c copy -f null -`. The file comes from
// ASF_BENCH_FILE or is made once by tools/asf/make_bench_media.sh.
#include "AsfFileDriver.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string g_file;
std::string g_self;
double g_ours = 0, g_ffmpeg = 0;  // mean seconds per whole process

// Every object lands in memory: the driver assembles each one in a sample
// buffer of its own, reused as a splitter's allocator reuses its samples.
int DemuxToMemory(const std::string& path, size_t* objects, size_t* bytes,
                  asftool::Feed feed = asftool::Feed::Mapped) {
    asftool::FileDriver d;
    if (!d.Open(path, feed) || d.ParseHeader() != 0) return 1;
    d.Ops()->SetStopTime(d.Ops(), 0xFFFFFFFFu, 0x7FFFFFFF);
    size_t n = 0, total = 0;
    uint8_t check = 0;
    d.Run([&](const asftool::Object& o) {
        ++n;
        total += o.data.size();
        if (!o.data.empty()) check = static_cast<uint8_t>(check ^ o.data.back());
    });
    benchmark::DoNotOptimize(check);
    *objects = n;
    *bytes = total;
    return n ? 0 : 1;
}

double RunProcess(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    double secs = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    posix_spawn_file_actions_destroy(&fa);
    return secs;
}

// Arg 0: reads point into the mapped file; 1: reads copy into the parser's
// buffer, as the splitter's pull reader does.
void BM_ParserInProcess(benchmark::State& state) {
    size_t objects = 0, bytes = 0;
    auto feed = state.range(0) ? asftool::Feed::Pull : asftool::Feed::Mapped;
    for (auto _ : state) {
        if (DemuxToMemory(g_file, &objects, &bytes, feed) != 0) state.SkipWithError("demux failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["objects"] = static_cast<double>(objects);
}

void TimeProcess(benchmark::State& state, const std::vector<std::string>& args, double* mean) {
    double total = 0;
    for (auto _ : state) {
        double s = RunProcess(args);
        if (s < 0) {
            state.SkipWithError(("failed: " + args[0]).c_str());
            break;
        }
        state.SetIterationTime(s);
        total += s;
    }
    if (state.iterations()) *mean = total / static_cast<double>(state.iterations());
}

void BM_ParserWholeProcess(benchmark::State& state) {
    TimeProcess(state, {g_self, "--demux", g_file}, &g_ours);
}

void BM_FfmpegCopyWholeProcess(benchmark::State& state) {
    TimeProcess(state, {"ffmpeg", "-nostdin", "-v", "error", "-i", g_file, "-c", "copy", "-f", "null", "-"}, &g_ffmpeg);
}

BENCHMARK(BM_ParserInProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ParserWholeProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_FfmpegCopyWholeProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--demux") == 0) {
        size_t objects = 0, bytes = 0;
        int r = DemuxToMemory(argv[2], &objects, &bytes);
        std::printf("%zu objects, %zu bytes\n", objects, bytes);
        return r;
    }
    g_self = argv[0];
    const char* file = std::getenv("ASF_BENCH_FILE");
    if (file) {
        g_file = file;
    } else {
        std::string dir = ASF_BENCH_MEDIA_DIR;
        g_file = dir + "/asf/bench_large.asf";
        std::string make = std::string(ASF_BENCH_MEDIA_SCRIPT) + " '" + dir + "'";
        if (std::system(make.c_str()) != 0) {
            std::fprintf(stderr, "cannot make %s\n", g_file.c_str());
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_ours > 0 && g_ffmpeg > 0)
        std::printf("whole process: asfparser %.1f ms, ffmpeg -c copy %.1f ms, ratio ffmpeg/asfparser = %.2f (%s)\n",
                    g_ours * 1000, g_ffmpeg * 1000, g_ffmpeg / g_ours, g_ours < g_ffmpeg ? "faster" : "slower");
    return 0;
}
