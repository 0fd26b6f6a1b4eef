/*
 * Gives tests live input, either from an ffmpeg child process or from a thread that writes a
 * file's bytes to UDP. LiveSender::Start forks through Spawn and then polls the progress file
 * ffmpeg writes until it shows a frame; Stop, Finish, Suspend and Resume steer the child with
 * signals. They share the process id: a positive value is a child not yet reaped, -1 means there
 * is none. RawUdpSender paces its datagrams on a thread that its Stop ends and joins. The free
 * functions at the end build argument lists in the form LiveSender::Start takes.
 */
#include "live_sender.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "testsupport/bytes.h"
#include "testsupport/media.h"

namespace omnitest {

namespace {

// Long enough for any test; the sender goes with the test program anyway.
constexpr const char* kSeconds = "120";

}  // namespace

bool LiveSender::Spawn(const std::vector<std::string>& args) {
    // The process id keeps names apart between test programs running side by side, the counter
    // between spawns in one program, so a frame count left by an earlier child is not read as this
    // one's.
    static std::atomic<int> serial{0};
    progress_ = testsupport::TempPath("omni_sender_" + std::to_string(getpid()) + "_" +
                                      std::to_string(++serial) + ".progress");
    unlink(progress_.c_str());
    std::vector<std::string> all = {"ffmpeg",  "-nostdin",      "-loglevel", "quiet", "-progress",
                                    progress_, "-stats_period", "0.1",       "-re"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of `all`, which must not change from here on. The list
    // is built before the fork because another thread may hold the heap lock at that moment, and
    // the child could then hang on an allocation.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // A test that crashes or is killed leaves no sender behind.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died between the fork and prctl, the death signal would never come; the
        // changed parent id shows that case.
        if (getppid() != parent) _exit(127);
        execvp(argv[0], argv.data());
        // Reached when exec fails. _exit skips the exit handlers and stream buffers copied from
        // the test program. Start sees a child gone early and tries again until its deadline.
        _exit(127);
    }
    return pid_ > 0;
}

int LiveSender::FramesSent() const {
    std::ifstream in(progress_);
    int frames = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("frame=", 0) == 0) frames = std::atoi(line.c_str() + 6);
    return frames;
}

bool LiveSender::Start(const std::vector<std::string>& args, int limitMs) {
    Stop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!Running() && !Spawn(args)) return false;
        if (FramesSent() > 0) return true;
        int status = 0;
        // WNOHANG returns 0 while the child still runs. Once it is reaped its id may be reused, so
        // pid_ is cleared before anything can signal it.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;  // gone early: started again
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    return false;
}

void LiveSender::Stop() {
    if (pid_ <= 0) return;
    // SIGKILL also ends a child that Suspend has stopped. The wait after it leaves no zombie.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    unlink(progress_.c_str());
}

bool LiveSender::Finish(int limitMs) {
    if (pid_ <= 0) return true;
    // A suspended child does not act on SIGINT until it is resumed, so without Resume first the
    // limit runs out and Stop kills it.
    kill(pid_, SIGINT);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            unlink(progress_.c_str());
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    return false;
}

void LiveSender::Suspend() {
    if (pid_ > 0) kill(pid_, SIGSTOP);
}

void LiveSender::Resume() {
    if (pid_ > 0) kill(pid_, SIGCONT);
}

bool RawUdpSender::Start(const std::string& file, int port, double seconds) {
    Stop();
    std::vector<uint8_t> bytes = testsupport::ReadBytes(file);
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (bytes.empty() || fd < 0) {
        if (fd >= 0) close(fd);
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    static constexpr size_t kDatagram = 7 * 188;
    // Rounded up, so a short last datagram counts: 2000 bytes make 2 datagrams, of 1316 and 684
    // bytes. An empty file was refused above, so the division by count below is never by zero.
    const size_t count = (bytes.size() + kDatagram - 1) / kDatagram;
    const auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds / static_cast<double>(count)));
    stop_ = false;
    // The thread owns the bytes and the socket, which it closes itself. It reads stop_ through
    // `this`, so the object must outlive it; the destructor's Stop sees to that.
    thread_ = std::thread([this, fd, to, step, bytes = std::move(bytes)] {
        auto next = std::chrono::steady_clock::now();
        for (size_t at = 0; at < bytes.size() && !stop_; at += kDatagram) {
            const size_t n = std::min(kDatagram, bytes.size() - at);
            sendto(fd, bytes.data() + at, n, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            // Steps are added to a fixed schedule, so a late wake-up does not delay all later
            // datagrams. Stop may wait up to one step, since the flag is read between sleeps.
            next += step;
            std::this_thread::sleep_until(next);
        }
        close(fd);
    });
    return true;
}

void RawUdpSender::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

// A key frame every 10 pictures at 25 a second means a receiver that joins late waits about 0.4 s
// for one.
std::vector<std::string> UdpSenderArgs(int port, const std::string& size, const std::string& codec,
                                       const std::string& firstPid) {
    return {"-f",
            "lavfi",
            "-i",
            "testsrc2=size=" + size + ":rate=25",
            "-f",
            "lavfi",
            "-i",
            "sine=sample_rate=48000",
            "-t",
            kSeconds,
            "-c:v",
            codec,
            "-preset",
            "ultrafast",
            "-bf",
            "0",
            "-g",
            "10",
            "-c:a",
            "mp2",
            "-mpegts_start_pid",
            firstPid,
            "-f",
            "mpegts",
            "udp://127.0.0.1:" + std::to_string(port) + "?pkt_size=1316"};
}

std::vector<std::string> ClipSenderArgs(const std::string& clip, int port) {
    return {"-stream_loop",
            "-1",
            "-i",
            clip,
            "-map",
            "0",
            "-c",
            "copy",
            "-f",
            "mpegts",
            "udp://127.0.0.1:" + std::to_string(port) + "?pkt_size=1316"};
}

std::vector<std::string> RtmpPublisherArgs(const std::string& url) {
    return {"-f",      "lavfi",     "-i",   "testsrc2=size=160x120:rate=25",
            "-f",      "lavfi",     "-i",   "sine=sample_rate=44100",
            "-t",      kSeconds,    "-c:v", "libx264",
            "-preset", "ultrafast", "-g",   "10",
            "-c:a",    "aac",       "-f",   "flv",
            url};
}

}  // namespace omnitest
