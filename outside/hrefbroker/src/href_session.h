// One RTSP, RTP or UDP session of the library: its sockets, its control
// connection and the one thread that receives, delivers and keeps it alive.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hrefbroker/hrefhandler.h"
#include "rtsp_client.h"

namespace hrefbroker {

// Lock order: the receive lock (held by the thread while it reads the
// sockets and the time of the last packet, by Start while it empties them or
// sets that time), the RTSP connection's lock, then m_lock; the callback is
// called with no lock held.
class CHrefSession final : public IHrefhandler {
public:
    CHrefSession();

    int Reserved0() override { return 0; }
    int Release() override;
    int Open(const char* url, int reserved) override;
    int OpenEx(const char* videoUrl, const char* audioUrl, int reserved) override;
    int Close() override;
    int GetSDPInfo(char* buffer, int size, int* length) override;
    int Reserved6() override { return 0; }
    int Start(LONGLONG startMs, LONGLONG stopMs, LONGLONG* actualStartMs, void* reserved,
              int flags) override;
    int Stop() override;
    int Reserved9() override { return 0; }
    int Resume() override;
    int SetOutputDataMethod(int mode, PFN_HrefDataCallback callback, void* context) override;
    int Read(BYTE* buffer, LONGLONG position, DWORD length, DWORD* read, int flag) override;
    int GetDuration(LONGLONG* ms) override;
    int Size(LONGLONG* total, LONGLONG* available, int reserved) override;
    int Reserved15() override { return 0; }
    int SetTimeout(int ms) override;
    int GetMediaKind(int* kind, int* subKind) override;
    int GetSeekType() override;
    int SpecifyLocalIPAddress(int address) override;
    int IsLive() override;
    int SetOption(int code, void* value) override;

private:
    ~CHrefSession() = default;

    // One media's socket pair: RTP on an even port, RTCP on the next.
    struct Media {
        bool video = true;
        std::string control;
        int rtpFd = -1;
        int rtcpFd = -1;
        int port = 0;
        bool bye = false;
    };
    struct Packet {
        std::vector<BYTE> bytes;
        unsigned type = 0;
    };

    int OpenRtsp(const std::string& url);
    int OpenPull(const std::string& url);
    bool BindPair(Media* m, int port);
    bool SetupMedia(Media* m);
    void StartThread();
    void StopThread();
    void Run();
    void ReceiveFrom(int fd, const Media* m, bool rtcp);
    void Deliver();
    void KeepAlive();
    void CloseSockets();
    void DrainSockets();

    std::mutex m_receiveLock;
    std::mutex m_lock;
    RtspClient m_rtsp;
    std::string m_url, m_base, m_sdp;
    std::vector<Media> m_media;
    int m_timeoutMs = 10000;
    unsigned m_localAddress = 0;  // network order; 0: any
    int m_mode = 0;
    PFN_HrefDataCallback m_callback = nullptr;
    void* m_context = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_endPending{false};
    std::atomic<bool> m_endSent{false};
    bool m_playing = false;
    int m_keepAliveMs = 30000;
    std::deque<Packet> m_queue;
    size_t m_queuedBytes = 0;
    std::chrono::steady_clock::time_point m_lastPacket, m_lastKeepAlive;
    // Pull mode: the bytes received, in a bounded live ring.
    bool m_pull = false;
    bool m_stripRtp = false;
    std::vector<BYTE> m_live;
    LONGLONG m_liveTotal = 0;
};

}  // namespace hrefbroker
