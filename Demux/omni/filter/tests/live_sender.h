// ffmpeg as a live peer for a test: a sender or publisher at its real rate
// that dies with the test program, and is known to send before a test
// counts on it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace omnitest {

class LiveSender {
public:
    LiveSender() = default;
    ~LiveSender() { Stop(); }
    LiveSender(const LiveSender&) = delete;
    LiveSender& operator=(const LiveSender&) = delete;

    // Runs `ffmpeg -re <inputs and outputs>` and waits within limitMs until
    // it has sent frames; one that exits before (its receiver not up yet)
    // is started again. False when it never sent.
    bool Start(const std::vector<std::string>& args, int limitMs = 60000);
    void Stop();
    // Asks ffmpeg to end (it writes out what it holds: no packet is left
    // cut) and waits within limitMs; killed after that. True when it ended
    // by itself.
    bool Finish(int limitMs = 10000);
    void Suspend();  // the stream stalls
    void Resume();
    bool Running() const { return pid_ > 0; }

private:
    bool Spawn(const std::vector<std::string>& args);
    int FramesSent() const;  // from ffmpeg's progress file

    pid_t pid_ = -1;
    std::string progress_;
};

// A file's bytes as they are, to udp://127.0.0.1:port in datagrams of seven
// transport packets spread evenly over `seconds`, from a thread of its own:
// the receiver reads exactly the file.
class RawUdpSender {
public:
    RawUdpSender() = default;
    ~RawUdpSender() { Stop(); }
    RawUdpSender(const RawUdpSender&) = delete;
    RawUdpSender& operator=(const RawUdpSender&) = delete;

    bool Start(const std::string& file, int port, double seconds);
    void Stop();  // returns once the thread has ended

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// A transport stream of test pictures and a tone to udp://127.0.0.1:port.
std::vector<std::string> UdpSenderArgs(int port, const std::string& size = "160x120",
                                       const std::string& codec = "libx264",
                                       const std::string& firstPid = "0x100");
// A transport-stream clip looped unchanged to udp://127.0.0.1:port: its
// packets are the clip's.
std::vector<std::string> ClipSenderArgs(const std::string& clip, int port);
// An FLV stream of test pictures and a tone published to an RTMP URL.
std::vector<std::string> RtmpPublisherArgs(const std::string& url);

}  // namespace omnitest
