// Demultiplexes an ASF file to memory and compares the whole-process time
// with `ffmpeg -i F -c copy -f null -`, on a small and a large file. Both
// sides must succeed and deliver as many objects as ffprobe counts packets,
// or the program fails. The files come from ASF_BENCH_FILE (the large one)
// or are made once by tools/asf/make_bench_media.sh.
#include "file_driver.h"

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

std::string g_file, g_small;
std::string g_self;
bool g_failed = false;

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
        if (DemuxToMemory(g_file, &objects, &bytes, feed) != 0) {
            state.SkipWithError("demux failed");
            g_failed = true;
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["objects"] = static_cast<double>(objects);
}

// Packets ffprobe reads from the file, all streams together; -1 on failure.
long FfprobePackets(const std::string& path) {
    const std::string cmd =
        "ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" +
        path + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    long total = 0, n = 0;
    while (std::fscanf(p, "%ld", &n) == 1) total += n;
    return pclose(p) == 0 ? total : -1;
}

// Best of three whole-process runs; -1 when one failed.
double BestProcessTime(const std::vector<std::string>& args) {
    double best = -1;
    for (int i = 0; i < 3; ++i) {
        const double s = RunProcess(args);
        if (s < 0) return -1;
        if (best < 0 || s < best) best = s;
    }
    return best;
}

// Whole process against whole process on one file, after checking that the
// parser delivers as many objects as ffprobe counts packets.
bool Compare(const char* label, const std::string& path) {
    size_t objects = 0, bytes = 0;
    const long packets = FfprobePackets(path);
    if (DemuxToMemory(path, &objects, &bytes, asftool::Feed::Pull) != 0 || packets < 0 ||
        static_cast<long>(objects) != packets) {
        std::fprintf(stderr, "%s: asfparser %zu objects, ffprobe %ld packets\n", label, objects,
                     packets);
        return false;
    }
    const double ours = BestProcessTime({g_self, "--demux", path});
    const double theirs = BestProcessTime(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-c", "copy", "-f", "null", "-"});
    if (ours < 0 || theirs < 0) {
        std::fprintf(stderr, "%s: %s failed\n", label, ours < 0 ? "asfparser" : "ffmpeg");
        return false;
    }
    std::printf(
        "%s (%zu objects): whole process asfparser %.1f ms, ffmpeg -c copy %.1f ms, "
        "ffmpeg/asfparser %.2f\n",
        label, objects, ours * 1000, theirs * 1000, theirs / ours);
    return true;
}

BENCHMARK(BM_ParserInProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--demux") == 0) {
        size_t objects = 0, bytes = 0;
        int r = DemuxToMemory(argv[2], &objects, &bytes, asftool::Feed::Pull);
        std::printf("%zu objects, %zu bytes\n", objects, bytes);
        return r;
    }
    g_self = argv[0];
    std::string dir = ASF_BENCH_MEDIA_DIR;
    g_small = dir + "/asf/bench_small.asf";
    g_file = dir + "/asf/bench_large.asf";
    {
        std::string make = std::string(ASF_BENCH_MEDIA_SCRIPT) + " '" + dir + "'";
        if (std::system(make.c_str()) != 0) {
            std::fprintf(stderr, "cannot make %s\n", g_file.c_str());
            return 1;
        }
    }
    if (const char* file = std::getenv("ASF_BENCH_FILE")) g_file = file;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const bool small = Compare("small", g_small);
    const bool large = Compare("large", g_file);
    return small && large && !g_failed ? 0 : 1;
}
