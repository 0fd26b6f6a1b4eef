// A 1 GB ASF file through File Source (Async.) and Wmdemux into null sinks,
// against `ffmpeg -i F -c copy -f null -`: both as whole processes, both
// must exit cleanly and deliver as many objects as ffprobe counts packets.
// Prints the ratio and this side's peak memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "baseclasses/amfilter.h"
#include "dshow/control.h"
#include "testsupport/registered_host.h"
#include "wmdemux/wmdemux.h"

namespace {

// Takes every sample and counts the media objects (stamped samples).
class NullSink : public CBaseFilter {
public:
    NullSink() : CBaseFilter(NAME("NullSink"), nullptr, &m_lock, GUID_NULL, nullptr) {
        HRESULT hr = S_OK;
        m_pin = new Pin(this, &m_lock, &hr);
    }
    // The sink owns its pin, and the pin's m_sink is a plain pointer back that holds no reference,
    // so the two do not keep each other alive.
    ~NullSink() override { delete m_pin; }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }
    IPin* Input() { return m_pin; }
    // Receive and EndOfStream update these two while Play polls them from its own thread, hence
    // the atomics.
    std::atomic<long> objects{0};
    std::atomic<bool> ended{false};

private:
    class Pin : public CBaseInputPin {
    public:
        Pin(NullSink* f, CCritSec* lock, HRESULT* phr)
            : CBaseInputPin(NAME("NullSinkPin"), f, lock, phr, u"Input"), m_sink(f) {}
        // Accepts whatever type the splitter offers, since the data is never looked at.
        HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
        STDMETHODIMP Receive(IMediaSample* s) override {
            REFERENCE_TIME a = 0, b = 0;
            // GetTime fails for a sample without a time stamp, and such a sample is taken but not
            // counted. An object delivered in three samples with only the first stamped adds 1.
            if (SUCCEEDED(s->GetTime(&a, &b))) ++m_sink->objects;
            return S_OK;
        }
        STDMETHODIMP EndOfStream() override {
            // Only the flag is set and the graph is not told, so Play waits on the flags and not
            // on a completion event.
            m_sink->ended = true;
            return S_OK;
        }

    private:
        NullSink* m_sink;
    };
    CCritSec m_lock;
    Pin* m_pin = nullptr;
};

// The child: plays the file and prints the object count; 0 on success.
int Play(const std::string& file) {
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char root[] = "/tmp/wmdemux_bench.XXXXXX";
    if (!mkdtemp(root)) return 1;
    setenv("RAVO_HOST_ROOT", root, 1);
    // The last argument 0 keeps a RAVO_BIN_DIR that the caller has already set, unlike the root
    // above, which is always replaced.
    setenv("RAVO_BIN_DIR", WMDEMUX_BENCH_BIN_DIR, 0);
    // Stays 1 until the streams have ended and the count is printed, so any step that fails makes
    // the child fail.
    int result = 1;
    {
        // The host lives in a block of its own so that it is gone before its root directory is
        // deleted below.
        testsupport::RegisteredHost host;
        IGraphBuilder* graph = nullptr;
        IBaseFilter* source = nullptr;
        IBaseFilter* splitter = nullptr;
        if (SUCCEEDED(host.Setup({}, {"host_dshow_filters.so", "Wmdemux.so"})) &&
            SUCCEEDED(host.CreateGraph(&graph)) &&
            SUCCEEDED(host.Manager()->CreateInstance(CLSID_AsyncReader, nullptr, nullptr, 1,
                                                     IID_IBaseFilter,
                                                     reinterpret_cast<void**>(&source))) &&
            SUCCEEDED(host.Manager()->CreateInstance(CLSID_VelWmdemux, nullptr, nullptr, 1,
                                                     IID_IBaseFilter,
                                                     reinterpret_cast<void**>(&splitter)))) {
            IFileSourceFilter* load = nullptr;
            source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&load));
            const std::u16string path(file.begin(), file.end());
            std::vector<NullSink*> sinks;
            IPin* out = nullptr;
            IPin* in = nullptr;
            if (load && SUCCEEDED(load->Load(path.c_str(), nullptr)) &&
                SUCCEEDED(graph->AddFilter(source, u"Source")) &&
                SUCCEEDED(graph->AddFilter(splitter, u"Wmdemux")) &&
                SUCCEEDED(source->FindPin(u"Output", &out)) &&
                SUCCEEDED(splitter->FindPin(u"Input", &in)) &&
                SUCCEEDED(graph->ConnectDirect(out, in, nullptr))) {
                // A file without one of the two streams still plays: a pin that is not found is
                // passed over and gets no sink.
                for (const char16_t* name : {u"Video", u"Audio"}) {
                    IPin* pin = nullptr;
                    if (FAILED(splitter->FindPin(name, &pin))) continue;
                    auto* sink = new NullSink();
                    // This reference belongs to the sinks vector. It keeps the counters readable
                    // whatever the graph does with the filter, and is given back after the graph
                    // is released.
                    sink->AddRef();
                    graph->AddFilter(sink, name);
                    graph->ConnectDirect(pin, sink->Input(), nullptr);
                    pin->Release();
                    sinks.push_back(sink);
                }
                IMediaControl* control = nullptr;
                graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
                IMediaFilter* filter = nullptr;
                graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter));
                if (filter) {
                    // Without a reference clock the graph is not paced by time stamps; this has to
                    // happen before Run.
                    filter->SetSyncSource(nullptr);
                    filter->Release();
                }
                if (control && SUCCEEDED(control->Run())) {
                    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
                    // True for an empty list as well, which is why the result below also asks for
                    // at least one sink.
                    auto allEnded = [&] {
                        for (NullSink* s : sinks)
                            if (!s->ended) return false;
                        return true;
                    };
                    while (!allEnded() && std::chrono::steady_clock::now() < until)
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    long objects = 0;
                    for (NullSink* s : sinks) objects += s->objects;
                    // Asked again because the loop also ends when the ten minutes are over.
                    if (allEnded() && !sinks.empty()) {
                        // Standard output carries just this number for Timed in the parent to
                        // read; the memory figure goes to standard error, outside the pipe.
                        std::printf("%ld\n", objects);
                        result = 0;
                    }
                    control->Stop();
                }
                if (control) control->Release();
            }
            if (out) out->Release();
            if (in) in->Release();
            if (load) load->Release();
            graph->Release();
            for (NullSink* s : sinks) s->Release();
        }
        if (source) source->Release();
        if (splitter) splitter->Release();
    }
    rusage use{};
    // Linux gives ru_maxrss in KiB, so 51200 prints as 50 MiB. It is the peak of the whole
    // process, so reading it after the teardown loses nothing.
    getrusage(RUSAGE_SELF, &use);
    std::fprintf(stderr, "peak RSS %ld MiB\n", use.ru_maxrss / 1024);
    std::system((std::string("rm -rf '") + root + "'").c_str());
    return result;
}

// Runs a command; the sum of the lines of its standard output that are one
// number each (other lines are passed over), and its wall time. False when it
// failed (exit status other than 0).
bool Timed(const std::string& command, long* number, double* seconds) {
    const auto t0 = std::chrono::steady_clock::now();
    FILE* p = popen(command.c_str(), "r");
    if (!p) return false;
    long total = 0;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        char* end = nullptr;
        const long n = std::strtol(line, &end, 10);
        // The number must fill the line: "1500" adds 1500, while "12,34" stops at the comma and
        // adds nothing, as does a blank line. ffprobe's 3000 and 2600 for two streams add up to
        // 5600.
        if (end != line && (*end == '\n' || *end == 0)) total += n;
    }
    // pclose waits for the command to exit, so the time taken next includes its start and its
    // teardown.
    const int status = pclose(p);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    *number = total;
    return status == 0;
}

std::string g_self, g_file;
// The benchmarks leave their results here for main to compare; -1 means that side has no valid
// result.
double g_ours = -1, g_theirs = -1;
long g_objects = -1, g_packets = -1;

void BM_WmdemuxProcess(benchmark::State& state) {
    for (auto _ : state) {
        // The program starts itself again in --play mode, so start-up and registration count on
        // this side as process start does for ffmpeg.
        if (!Timed("'" + g_self + "' --play '" + g_file + "'", &g_objects, &g_ours)) {
            state.SkipWithError("Wmdemux process failed");
            // Timed stores a time even when the command failed, so it is overwritten to let main
            // see the failure.
            g_ours = -1;
            return;
        }
        state.SetIterationTime(g_ours);
    }
}

void BM_FfmpegCopyNull(benchmark::State& state) {
    for (auto _ : state) {
        long none = 0;
        if (!Timed("ffmpeg -nostdin -v error -i '" + g_file + "' -c copy -f null -", &none,
                   &g_theirs)) {
            state.SkipWithError("ffmpeg failed");
            g_theirs = -1;
            return;
        }
        state.SetIterationTime(g_theirs);
    }
}

BENCHMARK(BM_WmdemuxProcess)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegCopyNull)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The child's mode is handled first, before the benchmark library sees the arguments.
    if (argc == 3 && std::strcmp(argv[1], "--play") == 0) return Play(argv[2]);
    g_self = argv[0];
    const std::string dir = ASF_BENCH_MEDIA_DIR;
    g_file = dir + "/asf/bench_1g.asf";
    if (const char* file = std::getenv("WMDEMUX_BENCH_FILE")) g_file = file;
    struct stat st {};
    // -stream_loop 8 repeats the clip eight times after the first pass, so 9 x 2 = 18 minutes. The
    // copy gets its final name only when complete, so an interrupted run leaves no partial file to
    // be taken for the real one; the temporary name keeps .asf so that ffmpeg picks the format.
    if (stat(g_file.c_str(), &st) != 0) {
        // Nine runs of the parser benchmark's two-minute clip, copied: ~1 GB.
        const std::string make = std::string(ASF_BENCH_MEDIA_SCRIPT) + " '" + dir + "'" +
                                 " && ffmpeg -nostdin -v error -y -stream_loop 8 -i '" + dir +
                                 "/asf/bench_large.asf' -c copy '" + g_file + ".tmp.asf' && mv '" +
                                 g_file + ".tmp.asf' '" + g_file + "'";
        if (std::system(make.c_str()) != 0) {
            std::fprintf(stderr, "cannot make %s\n", g_file.c_str());
            return 1;
        }
    }
    double probeSeconds = 0;
    // Prints one packet count per stream, which Timed sums. If it fails, -1 is stored, which no
    // object count equals, so the comparison at the end fails.
    if (!Timed(
            "ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" +
                g_file + "'",
            &g_packets, &probeSeconds))
        g_packets = -1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A side left out by a benchmark filter also still holds -1 and ends the program with 1.
    if (g_ours <= 0 || g_theirs <= 0) return 1;  // either side failed
    std::printf(
        "file %s: Wmdemux %ld objects in %.1f ms, ffmpeg -c copy %.1f ms (ffprobe %ld "
        "packets), ffmpeg/Wmdemux = %.2fx\n",
        g_file.c_str(), g_objects, g_ours * 1000, g_theirs * 1000, g_packets, g_theirs / g_ours);
    if (g_objects != g_packets) {
        std::fprintf(stderr, "object counts differ\n");
        return 1;
    }
    return 0;
}
