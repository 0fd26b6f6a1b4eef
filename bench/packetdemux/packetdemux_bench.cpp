// A 1080p H.264 + AAC session's packets, captured once from ffmpeg's RTP
// sender, replayed over loopback at the same pace to Packetdemux in a real
// graph (null sinks, no clock) and to `ffmpeg -i session.sdp -c copy -f
// null -`. Measures packets per CPU second of the receiving side and prints
// the ratio (goal: at least ffmpeg's). Both sides must have delivered the
// same audio units and video bytes, and the run fails when either fails.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "packetdemux/packetdemux.h"
#include "testsupport/bytes.h"
#include "testsupport/net/free_port.h"
#include "testsupport/null_sink.h"
#include "testsupport/registered_host.h"

// Records one RTP session from ffmpeg into memory, replays it to two receivers in turn and
// compares the CPU time and the delivered media of each. Capture fills g_session before the
// benchmarks run. PlayPacketdemux and PlayFfmpeg each rewrite the SDP to their own block of four
// ports, start a Replay thread and return an Outcome, which RunSide stores for main to compare.
// Packetdemux runs in this process, so the replay's CPU time is subtracted from its figure, while
// ffmpeg is a child process measured by itself. Both need RAVO_HOST_ROOT to be set, since they
// write their files there.
extern char** environ;

namespace {

constexpr int kPorts = 4;  // video RTP, RTCP; audio RTP, RTCP

struct Datagram {
    // From 0 to 3, added to whichever base port is in use; even offsets carry RTP and odd ones
    // RTCP.
    int offset;  // port offset
    double at;   // seconds after the first
    std::vector<char> bytes;
};

struct Session {
    std::string sdp;  // with the capture's ports
    // The base port that sdp names; WithPorts searches for it to put another in its place.
    int capturePort = 0;
    std::vector<Datagram> packets;
};

// What a receiving side did: CPU seconds, and what it delivered.
struct Outcome {
    // Stays -1 until a side has played to its end, which is how RunSide recognizes a failure.
    double cpu = -1;
    long long audioUnits = -1, videoBytes = -1;
};

Session g_session;
Outcome g_demux, g_ffmpeg;

double CpuSeconds(const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Binds four consecutive loopback ports and returns the descriptors in port order, so that an
// index is also a datagram's offset. It is all or nothing: when a bind fails, the sockets already
// open are closed and the result is empty. The caller closes the descriptors.
std::vector<int> BindPorts(int base) {
    std::vector<int> fds;
    for (int i = 0; i < kPorts; ++i) {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        const int size = 8 << 20;
        // Asks for 8 MiB to hold bursts between two rounds of reading; the kernel may grant less.
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(base + i));
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            for (int f : fds) close(f);
            return {};
        }
        fds.push_back(fd);
    }
    return fds;
}

// Moves the media lines of an SDP to another base port: from 5000 to 6000, "m=audio 5002" becomes
// "m=audio 6002". Both kinds are tried at both offsets, so either may come first, and a key that
// is not found is passed over.
std::string WithPorts(const std::string& sdp, int from, int to) {
    std::string out = sdp;
    for (int i = 0; i < kPorts; i += 2) {
        const std::string a = "m=video " + std::to_string(from + i),
                          b = "m=audio " + std::to_string(from + i);
        for (const std::string& key : {a, b}) {
            const size_t at = out.find(key);
            // "m=video " and "m=audio " are both eight characters long, so the port's digits start
            // at at + 8. The new number may have another length.
            if (at != std::string::npos)
                out.replace(at + 8, key.size() - 8, std::to_string(to + i));
        }
    }
    return out;
}

// 6 s of 1080p at 25 fps with AAC, sent once by ffmpeg in real time and
// captured datagram by datagram (a faster pace overflows the receivers'
// socket buffers on a loaded machine).
bool Capture(Session* s) {
    const std::string dir = PACKETDEMUX_BENCH_MEDIA_DIR;
    const std::string media = dir + "/bench1080_6s.mp4", sdp = dir + "/capture.sdp";
    std::system(("mkdir -p '" + dir + "'").c_str());
    struct stat st {};
    // An existing clip is reused, but the session is captured anew in each run.
    if (stat(media.c_str(), &st) != 0 &&
        std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                     "testsrc2=size=1920x1080:rate=25 -f lavfi -i sine=sample_rate=48000 -t 6 "
                     "-c:v libx264 -preset ultrafast -g 50 -bf 0 -c:a aac '" +
                     media + "'")
                        .c_str()) != 0)
        return false;
    s->capturePort = nettest::FreeUdpPortAligned(4);
    // The ports are bound before ffmpeg starts, so that its first datagrams wait in the socket
    // buffers instead of being lost.
    std::vector<int> fds = BindPorts(s->capturePort);
    if (fds.empty()) return false;
    const std::string port = std::to_string(s->capturePort);
    // send_bye ends each stream with an RTCP BYE, which Replay singles out and holds back. Audio
    // goes to the base port + 2 because each stream takes an RTP port and the RTCP port after it.
    const std::string cmd = "ffmpeg -nostdin -loglevel error -y -re -i '" + media +
                            "' -map 0:v -c copy -f rtp -rtpflags send_bye rtp://127.0.0.1:" + port +
                            " -map 0:a -c copy -f rtp -rtpflags send_bye rtp://127.0.0.1:" +
                            std::to_string(s->capturePort + 2) + " -sdp_file '" + sdp + "'";
    // Atomic because the loop below reads it while the sender thread runs; status is read only
    // after the join.
    std::atomic<bool> sent{false};
    int status = -1;
    std::thread sender([&] {
        status = std::system(cmd.c_str());
        sent = true;
    });
    std::vector<pollfd> polls;
    for (int fd : fds) polls.push_back({fd, POLLIN, 0});
    const auto t0 = std::chrono::steady_clock::now();
    bool first = true;
    std::chrono::steady_clock::time_point start;
    auto quietSince = std::chrono::steady_clock::now();
    std::vector<char> buffer(65536);
    while (true) {
        const int n = poll(polls.data(), polls.size(), 50);
        const auto now = std::chrono::steady_clock::now();
        if (n > 0) quietSince = now;
        // Ends only when ffmpeg has exited and nothing has come for 300 ms, so datagrams still
        // queued at its exit are collected. The 50 ms poll timeout lets this test run while the
        // ports are silent.
        if (n <= 0 && sent && now - quietSince > std::chrono::milliseconds(300)) break;
        if (now - t0 > std::chrono::seconds(120)) break;
        for (int i = 0; i < kPorts; ++i) {
            if (!(polls[i].revents & POLLIN)) continue;
            const ssize_t got = recv(fds[i], buffer.data(), buffer.size(), 0);
            if (got <= 0) continue;
            // The first datagram on whichever port is time zero. Datagrams read in the same round
            // share one time, taken just after poll returned.
            if (first) {
                start = now;
                first = false;
            }
            s->packets.push_back({i, std::chrono::duration<double>(now - start).count(),
                                  std::vector<char>(buffer.begin(), buffer.begin() + got)});
        }
    }
    sender.join();
    for (int fd : fds) close(fd);
    // ffmpeg writes this file while it runs, so it is read after the join.
    s->sdp = testsupport::ReadText(sdp);
    return status == 0 && !s->packets.empty() && !s->sdp.empty();
}

// Whether every one of the ports is bound on this machine.
bool PortsBound(int base) {
    std::ifstream in("/proc/net/udp");
    std::string line;
    int found = 0;
    // The first line of the table is a heading.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local;
        fields >> slot >> local;
        // The local address is hexadecimal, address before port: "0100007F:1388" gives 0x1388,
        // which is port 5000.
        const int port =
            static_cast<int>(std::strtol(local.c_str() + local.find(':') + 1, nullptr, 16));
        if (port >= base && port < base + kPorts) ++found;
    }
    return found >= kPorts;
}

// Sends the session's datagrams to base + offset at their captured pace,
// once the receiver has bound every port. Answers the thread's CPU seconds.
double Replay(const Session& s, int base) {
    // UDP does not repeat what is lost, so sending waits until the receiver has bound its ports.
    // After 30 seconds it goes ahead anyway, so that this thread ends and can be joined.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!PortsBound(base) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Each RTCP port's last datagram is the sender's BYE: it goes last, a
    // little later, so a receiver that ends at once loses nothing in flight.
    std::vector<size_t> byes;
    for (int port = 1; port < kPorts; port += 2)
        for (size_t i = s.packets.size(); i-- > 0;)
            if (s.packets[i].offset == port) {
                // The scan runs backwards, so the first match is the port's last datagram.
                byes.push_back(i);
                break;
            }
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    auto send = [&](const Datagram& d) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(base + d.offset));
        sendto(fd, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    };
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < s.packets.size(); ++i) {
        if (std::find(byes.begin(), byes.end(), i) != byes.end()) continue;
        const Datagram& d = s.packets[i];
        // Times count from t0 and not from the previous send, so one late wake-up does not delay
        // all that follows; overdue datagrams go out at once.
        std::this_thread::sleep_until(
            t0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<double>(d.at)));
        send(d);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (size_t i : byes) send(s.packets[i]);
    close(fd);
    // RUSAGE_THREAD covers the calling thread alone, so Replay must run on a thread of its own for
    // the answer to be the cost of the replay.
    rusage self{};
    getrusage(RUSAGE_THREAD, &self);
    return CpuSeconds(self);
}

// Plays the session through Packetdemux into two null sinks. The Outcome is filled only when both
// sinks were set up, Run succeeded and both saw the end of their stream; otherwise it keeps its -1
// values.
Outcome PlayPacketdemux(const Session& s) {
    Outcome out;
    const int base = nettest::FreeUdpPortAligned(4);
    const std::string sdp = std::string(getenv("RAVO_HOST_ROOT")) + "/demux.sdp";
    testsupport::WriteBytes(sdp, WithPorts(s.sdp, s.capturePort, base));
    testsupport::RegisteredHost host;
    IGraphBuilder* graph = nullptr;
    IBaseFilter* demux = nullptr;
    if (FAILED(host.Setup({"Packetdemux.so"})) || FAILED(host.CreateGraph(&graph)) ||
        FAILED(host.Manager()->CreateInstance(CLSID_VelPacketdemux, nullptr, nullptr, 1,
                                              IID_IBaseFilter, reinterpret_cast<void**>(&demux))))
        return out;
    graph->AddFilter(demux, u"Packetdemux");
    IRTPControl* rtp = nullptr;
    demux->QueryInterface(IID_IRTPControl, reinterpret_cast<void**>(&rtp));
    std::vector<testsupport::NullSink*> sinks;
    double replayCpu = 0;
    rusage before{}, after{};
    // Counting starts after the host and the filter exist, so their set-up is left out, while
    // loading the SDP and connecting the pins are included.
    getrusage(RUSAGE_SELF, &before);
    std::thread sender;
    const std::u16string wide(sdp.begin(), sdp.end());
    if (rtp && SUCCEEDED(rtp->LoadSDP(wide.c_str(), u"127.0.0.1"))) {
        // Replay waits for the ports by itself, so it needs no signal from the graph. The lambda
        // holds references to locals and must be joined before they go.
        sender = std::thread([&] { replayCpu = Replay(s, base); });
        // The order matters: sinks[0] is read below as video and sinks[1] as audio. A missing pin
        // leaves fewer than two sinks, which fails the run.
        for (const char16_t* name : {u"Video", u"Audio"}) {
            IPin* pin = nullptr;
            if (FAILED(demux->FindPin(name, &pin))) continue;
            auto* sink = testsupport::NullSink::Create();
            graph->AddFilter(sink, name);
            graph->ConnectDirect(pin, sink->Input(), nullptr);
            pin->Release();
            sinks.push_back(sink);
        }
        IMediaFilter* mf = nullptr;
        graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mf));
        if (mf) {
            // Without a clock the graph does not hold samples for their presentation time; the
            // replay alone sets the pace.
            mf->SetSyncSource(nullptr);
            mf->Release();
        }
        IMediaControl* control = nullptr;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        bool ended = sinks.size() == 2 && control && SUCCEEDED(control->Run());
        for (auto* sink : sinks) ended = ended && sink->WaitForEndOfStream(120000);
        // Joined before the second getrusage, so that replayCpu is final and the sender's whole
        // time lies within the figure it is taken from.
        sender.join();
        getrusage(RUSAGE_SELF, &after);
        if (ended) {
            // RUSAGE_SELF includes the sender thread. With 3.0 s after, 1.0 s before and 0.4 s of
            // replay, the receiver is charged 1.6 s.
            out.cpu = CpuSeconds(after) - CpuSeconds(before) - replayCpu;
            out.videoBytes = sinks[0]->bytes;
            out.audioUnits = sinks[1]->samples;
        }
        if (control) {
            control->Stop();
            control->Release();
        }
    }
    if (sender.joinable()) sender.join();
    if (rtp) rtp->Release();
    graph->Release();
    demux->Release();
    for (auto* sink : sinks) sink->Release();
    return out;
}

// ffmpeg's own count of what it muxed: "Output stream #0:N (kind): P packets muxed (B bytes)".
void ReadMuxed(const std::string& log, Outcome* out) {
    // Video is taken in bytes and audio in packets, the same measures as from the null sinks. A
    // kind without a matching line keeps its -1.
    const std::regex line(
        R"(Output stream #0:\d+ \((video|audio)\): (\d+) packets muxed \((\d+) bytes)");
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
        if ((*it)[1] == "video") out->videoBytes = std::stoll((*it)[3]);
        if ((*it)[1] == "audio") out->audioUnits = std::stoll((*it)[2]);
    }
}

Outcome PlayFfmpeg(const Session& s) {
    Outcome out;
    const int base = nettest::FreeUdpPortAligned(4);
    const std::string root = getenv("RAVO_HOST_ROOT");
    const std::string sdp = root + "/ffmpeg.sdp", log = root + "/ffmpeg.log";
    testsupport::WriteBytes(sdp, WithPorts(s.sdp, s.capturePort, base));
    // The verbose level makes ffmpeg log the lines that ReadMuxed looks for, and the whitelist
    // lets an SDP file open RTP and UDP inputs. The list must end in a null pointer.
    const char* argv[] = {"ffmpeg", "-nostdin", "-v", "verbose", "-protocol_whitelist",
                          "file,udp,rtp",
                          // as large a socket buffer as Hrefbroker's: key frames come in bursts
                          "-buffer_size", "4194304", "-i", sdp.c_str(), "-map", "0", "-c", "copy",
                          "-f", "null", "-", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 is standard error, where ffmpeg writes its log.
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int spawned =
        posix_spawnp(&pid, "ffmpeg", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return out;
    std::thread sender([&] { Replay(s, base); });
    int status = -1;
    rusage usage{};
    // Reaps ffmpeg and gets the usage of that child, so the replay's time in this process is not
    // in it and nothing has to be subtracted.
    wait4(pid, &status, 0, &usage);
    sender.join();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        out.cpu = CpuSeconds(usage);
        ReadMuxed(testsupport::ReadText(log), &out);
    }
    return out;
}

// One run of a receiving side, timed by its CPU seconds.
void RunSide(benchmark::State& state, Outcome (*play)(const Session&), Outcome* result,
             const char* failure) {
    for (auto _ : state) {
        *result = play(g_session);
        if (result->cpu < 0) {
            state.SkipWithError(failure);
            return;
        }
        // The replay's pace fixes the wall time, so CPU seconds are reported instead; this takes
        // effect through UseManualTime at the registration.
        state.SetIterationTime(result->cpu);
    }
    state.counters["packets_per_cpu_s"] =
        static_cast<double>(g_session.packets.size()) / result->cpu;
}

void BM_Packetdemux(benchmark::State& state) {
    RunSide(state, PlayPacketdemux, &g_demux, "Packetdemux did not play the session to its end");
}

void BM_FfmpegCopyNull(benchmark::State& state) {
    RunSide(state, PlayFfmpeg, &g_ffmpeg, "ffmpeg failed");
}

}  // namespace

BENCHMARK(BM_Packetdemux)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegCopyNull)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    char root[] = "/tmp/packetdemux_bench.XXXXXX";
    if (!mkdtemp(root)) return 1;
    // The 1 replaces an inherited root with this run's own directory, while the 0 below keeps a
    // RAVO_BIN_DIR that is already set.
    setenv("RAVO_HOST_ROOT", root, 1);
    setenv("RAVO_BIN_DIR", PACKETDEMUX_BENCH_BIN_DIR, 0);
    if (!Capture(&g_session)) {
        std::fprintf(stderr, "could not capture ffmpeg's session\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Both sides must have run: a benchmark filter that leaves one out keeps its cpu at -1, and
    // the exit code is 1.
    bool ok = g_demux.cpu > 0 && g_ffmpeg.cpu > 0;
    if (ok &&
        (g_demux.audioUnits != g_ffmpeg.audioUnits || g_demux.videoBytes != g_ffmpeg.videoBytes)) {
        std::fprintf(stderr,
                     "not the same work: Packetdemux %lld audio units, %lld video bytes; ffmpeg "
                     "%lld, %lld\n",
                     g_demux.audioUnits, g_demux.videoBytes, g_ffmpeg.audioUnits,
                     g_ffmpeg.videoBytes);
        ok = false;
    }
    // The packet count cancels out of the ratio of the two rates: 2.0 s for ffmpeg against 1.6 s
    // for Packetdemux gives 1.25x.
    if (g_demux.cpu > 0 && g_ffmpeg.cpu > 0) {
        const double n = static_cast<double>(g_session.packets.size());
        std::printf(
            "%zu packets: Packetdemux %.0f per CPU second, ffmpeg %.0f; "
            "Packetdemux/ffmpeg = %.2fx (goal 1.0)\n",
            g_session.packets.size(), n / g_demux.cpu, n / g_ffmpeg.cpu,
            g_ffmpeg.cpu / g_demux.cpu);
    }
    // With KEEP set in the environment, the rewritten SDP files and ffmpeg's log stay for a look
    // afterwards.
    if (!getenv("KEEP")) std::system((std::string("rm -rf '") + root + "'").c_str());
    return ok ? 0 : 1;  // either side failed, or they did different work
}
