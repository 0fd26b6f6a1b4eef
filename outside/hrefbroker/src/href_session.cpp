/*
 * Receives an RTSP, RTP or UDP session on a worker thread and passes it on in one of two ways.
 * Open or OpenEx binds the sockets and starts the thread; Start asks an RTSP server to play and
 * lets delivery begin. A push session queues datagrams in m_queue, from which Deliver feeds the
 * callback; a udp or rtp URL given to Open fills the ring m_live instead, and Read copies from it
 * by position. m_receiveLock covers reading the sockets, m_lock the queue and the ring. Close
 * stops the thread before it gives up the connection and the sockets.
 */
#include "href_session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "net_url.h"
#include "sdp_media.h"
#include "wirewarden/probe.h"

namespace hrefbroker {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxQueuedBytes = 64u * 1024 * 1024;
constexpr size_t kLiveRing = 8u * 1024 * 1024;
constexpr int kPollMs = 10;
constexpr int kRtcpBye = 203;
constexpr int kByeGraceMs = 100;

int Elapsed(Clock::time_point since) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// True when a compound RTCP packet holds a BYE.
bool HasBye(const BYTE* p, size_t n) {
    // The length field counts 32-bit words less one: a value of 6 means 4 * (6 + 1) = 28 bytes to
    // the next packet. The step is at least 4, so the loop ends even on a zero length.
    size_t at = 0;
    while (at + 4 <= n) {
        if (p[at + 1] == kRtcpBye) return true;
        at += 4 * (static_cast<size_t>(p[at + 2] << 8 | p[at + 3]) + 1);
    }
    return false;
}

// The payload of an RTP packet, or null when the header does not fit.
const BYTE* RtpPayload(const BYTE* p, size_t n, size_t* length) {
    if (n < 12 || (p[0] >> 6) != 2) return nullptr;
    // 12 fixed bytes and 4 for each contributing source, so two sources make 20. An extension adds
    // its own 4-byte header and the words that header counts.
    size_t used = 12 + 4 * static_cast<size_t>(p[0] & 0x0F);
    if (used > n) return nullptr;
    if (p[0] & 0x10) {
        if (used + 4 > n) return nullptr;
        used += 4 + 4 * static_cast<size_t>(p[used + 2] << 8 | p[used + 3]);
        if (used > n) return nullptr;
    }
    size_t end = n;
    if (p[0] & 0x20) {
        // With the padding bit set, the last byte tells how many bytes to drop, itself included;
        // more than what follows the header makes the packet invalid.
        if (p[n - 1] > n - used) return nullptr;
        end -= p[n - 1];
    }
    *length = end - used;
    return p + used;
}

int BindUdp(unsigned address, int port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    int size = 4 * 1024 * 1024;
    // A large buffer rides out bursts while the thread is busy in the callback. The system may
    // grant less, and the session goes on with what it gets.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Needed after binding to port 0, where the system picks the number.
int BoundPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
}

void JoinIfMulticast(int fd, const std::string& group, unsigned local) {
    in_addr g{};
    // The multicast range has 1110, or 14, as its top four bits: 239.x.x.x starts with 0xEF. A
    // unicast address or a host name is left without a join.
    if (inet_pton(AF_INET, group.c_str(), &g) != 1 || (ntohl(g.s_addr) >> 28) != 14) return;
    ip_mreq m{};
    m.imr_multiaddr = g;
    m.imr_interface.s_addr = local;
    setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m);
}

}  // namespace

CHrefSession::CHrefSession() : m_lastPacket(Clock::now()), m_lastKeepAlive(Clock::now()) {}

int CHrefSession::Release() {
    // The thread and sockets must be gone before the object is.
    Close();
    delete this;
    return 0;
}

int CHrefSession::SetOutputDataMethod(int mode, PFN_HrefDataCallback callback, void* context) {
    if (mode == HREF_OUTPUT_PUSH && !callback) return 1;
    if (mode != HREF_OUTPUT_PUSH && mode != HREF_OUTPUT_PULL) return 1;
    // Callback and context change under the lock in which Deliver copies them, so it gets a
    // matching pair.
    std::lock_guard<std::mutex> lock(m_lock);
    m_mode = mode;
    m_callback = mode == HREF_OUTPUT_PUSH ? callback : nullptr;
    m_context = context;
    return 0;
}

int CHrefSession::SetTimeout(int ms) {
    // Zero or a negative value selects 10 s. The same time bounds the RTSP requests and the
    // silence that ends a session.
    m_timeoutMs = ms > 0 ? ms : 10000;
    return 0;
}

int CHrefSession::SpecifyLocalIPAddress(int address) {
    std::memcpy(&m_localAddress, &address, sizeof m_localAddress);  // a.b.c.d in memory order
    return 0;
}

bool CHrefSession::BindPair(Media* m, int port) {
    // A fixed port takes that pair; port 0 looks for a free even pair.
    for (int attempt = 0; attempt < (port ? 1 : 50); ++attempt) {
        int rtp = BindUdp(m_localAddress, port);
        if (rtp < 0) return false;
        const int bound = BoundPort(rtp);
        // RTP takes the even port and RTCP the odd one above it. An odd pick is given back and
        // another one asked for.
        if (!port && (bound & 1)) {
            close(rtp);
            continue;
        }
        int rtcp = BindUdp(m_localAddress, bound + 1);
        // The neighbour is taken. A fixed port has no second attempt, so there the call fails.
        if (rtcp < 0) {
            close(rtp);
            continue;
        }
        m->rtpFd = rtp;
        m->rtcpFd = rtcp;
        m->port = bound;
        return true;
    }
    return false;
}

bool CHrefSession::SetupMedia(Media* m) {
    // Bound before the request, since SETUP has to name the ports the server will send to.
    if (!BindPair(m, 0)) return false;
    std::string url = m->control;
    // An empty control or "*" stands for the whole presentation. A relative one is joined to the
    // base with one slash: a base ending in /movie and the control track1 give /movie/track1.
    if (url.empty() || url == "*") {
        url = m_base;
    } else if (url.compare(0, 7, "rtsp://") != 0) {
        url = m_base + (m_base.empty() || m_base.back() == '/' ? "" : "/") + url;
    }
    RtspResponse r;
    const std::string transport =
        "Transport: RTP/AVP;unicast;client_port=" + std::to_string(m->port) + "-" +
        std::to_string(m->port + 1) + "\r\n";
    if (!m_rtsp.Request("SETUP", url, transport, &r, m_timeoutMs) || r.status != 200) return false;
    std::string session = r.Header("Session");
    const size_t semi = session.find(';');
    if (semi != std::string::npos) {
        const size_t t = session.find("timeout=", semi);
        if (t != std::string::npos) {
            // The keep-alive runs at half the server's time-out: "timeout=60" gives 30000 ms. A
            // value of 1 or less, or text that is no number, leaves the interval as it was.
            const int seconds = std::atoi(session.c_str() + t + 8);
            if (seconds > 1) m_keepAliveMs = seconds * 1000 / 2;
        }
        session = session.substr(0, semi);
    }
    if (!session.empty()) m_rtsp.SetSession(session);
    return true;
}

// OPTIONS, DESCRIBE and one SETUP per chosen medium, each failing with its own negative number.
// Clean-up is left to Open.
int CHrefSession::OpenRtsp(const std::string& url) {
    NetUrl u;
    if (!ParseNetUrl(url, 554, &u)) return -1;
    if (!m_rtsp.Connect(u.host, u.port, m_timeoutMs)) return -2;
    RtspResponse r;
    if (!m_rtsp.Request("OPTIONS", url, "", &r, m_timeoutMs) || r.status != 200) return -3;
    // Starts from an empty response, so nothing of the OPTIONS answer can pass for part of the
    // description.
    r = RtspResponse();
    if (!m_rtsp.Request("DESCRIBE", url, "Accept: application/sdp\r\n", &r, m_timeoutMs) ||
        r.status != 200 || r.body.empty())
        return -4;
    m_sdp = r.body;
    // Relative controls are resolved against Content-Base, then Content-Location, then the request
    // URL.
    m_base = r.Header("Content-Base");
    if (m_base.empty()) m_base = r.Header("Content-Location");
    if (m_base.empty()) m_base = url;
    bool haveVideo = false, haveAudio = false;
    for (const SdpMediaLine& line : ListSdpMedia(m_sdp)) {
        // Takes the first video and the first other line, which counts as audio; further ones are
        // skipped.
        if ((line.video && haveVideo) || (!line.video && haveAudio)) continue;
        Media m;
        m.video = line.video;
        m.control = line.control;
        // Stored before SetupMedia runs, so that CloseSockets finds the ports bound for it when
        // the request fails.
        m_media.push_back(m);
        if (!SetupMedia(&m_media.back())) return -5;
        (line.video ? haveVideo : haveAudio) = true;
    }
    if (m_media.empty()) return -6;
    m_url = url;
    return 0;
}

int CHrefSession::OpenPull(const std::string& url) {
    NetUrl u;
    if (!ParseNetUrl(url, 0, &u)) return -1;
    // A local address in the URL replaces the one from SpecifyLocalIPAddress.
    if (!u.local.empty()) {
        in_addr a{};
        if (inet_pton(AF_INET, u.local.c_str(), &a) != 1) return -1;
        m_localAddress = a.s_addr;
    }
    Media m;
    m.rtpFd = BindUdp(m_localAddress, u.port);
    if (m.rtpFd < 0) return -2;
    JoinIfMulticast(m.rtpFd, u.host, m_localAddress);
    m.port = u.port;
    m_media.push_back(m);
    m_pull = true;
    // An rtp URL has its packet headers cut off on receipt; udp payloads go into the ring as they
    // come.
    m_stripRtp = u.scheme == "rtp";
    // Full size from the start, because the receiver indexes the ring modulo kLiveRing and never
    // grows it.
    m_live.assign(kLiveRing, 0);
    m_url = url;
    return 0;
}

int CHrefSession::Open(const char* url, int) {
    // Refused once the object has media or has been closed.
    if (!url || m_closed || !m_media.empty()) return -1;
    const std::string text(url);
    NetUrl u;
    // Serves to read the scheme; OpenRtsp and OpenPull parse again with their own port argument.
    if (!ParseNetUrl(text, 1, &u)) return -1;
    int r = -1;
    if (u.scheme == "rtsp")
        r = OpenRtsp(text);
    else if (u.scheme == "udp" || u.scheme == "rtp")
        r = OpenPull(text);
    if (r < 0) {
        CloseSockets();
        m_rtsp.Disconnect();
        return r;
    }
    StartThread();
    return 0;
}

// Takes plain RTP URLs without RTSP, so there is no description and no PLAY. Either URL may be
// null or empty, but not both. Failures are positive here, while Open answers negative numbers.
int CHrefSession::OpenEx(const char* videoUrl, const char* audioUrl, int) {
    if (m_closed || !m_media.empty()) return 1;
    const char* urls[2] = {videoUrl, audioUrl};
    for (int i = 0; i < 2; ++i) {
        if (!urls[i] || !*urls[i]) continue;
        NetUrl u;
        if (!ParseNetUrl(urls[i], 0, &u) || u.scheme != "rtp") {
            CloseSockets();
            return 1;
        }
        Media m;
        m.video = i == 0;
        // Port 5004 binds 5004 for RTP and 5005 for RTCP. When this fails the entry is not in
        // m_media yet, and BindPair has closed its own sockets.
        if (!BindPair(&m, u.port)) {
            CloseSockets();
            return 2;
        }
        JoinIfMulticast(m.rtpFd, u.host, m_localAddress);
        JoinIfMulticast(m.rtcpFd, u.host, m_localAddress);
        m_media.push_back(m);
    }
    if (m_media.empty()) return 1;
    StartThread();
    return 0;
}

void CHrefSession::StartThread() {
    // Time spent opening must not count as silence. The thread receives from here on, but Deliver
    // holds packets back until Start.
    m_lastPacket = m_lastKeepAlive = Clock::now();
    m_thread = std::thread([this] { Run(); });
}

void CHrefSession::StopThread() {
    // Raised before the join, since Run looks at it on each turn and would otherwise not return.
    m_quit = true;
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();  // closed from its own callback
        else
            m_thread.join();
    }
}

void CHrefSession::CloseSockets() {
    for (Media& m : m_media) {
        if (m.rtpFd >= 0) close(m.rtpFd);
        if (m.rtcpFd >= 0) close(m.rtcpFd);
        // Marks the sockets as closed, so a second call does not close a number that has been
        // reused. The media entries stay in the list.
        m.rtpFd = m.rtcpFd = -1;
    }
}

int CHrefSession::Close() {
    // The first caller does the work; later or concurrent calls return 0 at once.
    if (m_closed.exchange(true)) return 0;
    StopThread();
    if (m_rtsp.Connected()) {
        RtspResponse r;
        // At most 2 s, so a server that has gone silent does not hold up closing for the full
        // time-out. The answer is not looked at.
        m_rtsp.Request("TEARDOWN", m_url, "", &r, std::min(m_timeoutMs, 2000));
        m_rtsp.Disconnect();
    }
    CloseSockets();
    std::lock_guard<std::mutex> lock(m_lock);
    m_queue.clear();
    m_queuedBytes = 0;
    return 0;
}

int CHrefSession::GetSDPInfo(char* buffer, int size, int* length) {
    if (!buffer || size <= 0) return 1;
    if (m_sdp.empty()) return 2;
    // The terminating null needs room too: 100 bytes of SDP need a size of 101, while length
    // reports 100.
    if (m_sdp.size() + 1 > static_cast<size_t>(size)) return 3;
    std::memcpy(buffer, m_sdp.c_str(), m_sdp.size() + 1);
    if (length) *length = static_cast<int>(m_sdp.size());
    return 0;
}

// Relies on the sockets being non-blocking: recv fails when nothing is left, which ends the loop.
// The caller holds m_receiveLock, which keeps the thread from reading at the same time.
void CHrefSession::DrainSockets() {
    BYTE scratch[2048];
    for (Media& m : m_media)
        for (int fd : {m.rtpFd, m.rtcpFd})
            if (fd >= 0)
                while (recv(fd, scratch, sizeof scratch, 0) > 0) {
                }
    std::lock_guard<std::mutex> lock(m_lock);
    m_queue.clear();
    m_queuedBytes = 0;
}

int CHrefSession::Start(LONGLONG startMs, LONGLONG, LONGLONG* actualStartMs, void*, int) {
    if (m_closed || m_media.empty()) return 1;
    LONGLONG actual = startMs < 0 ? 0 : startMs;
    // A negative start goes on from where the session stands, without a Range header, and sends no
    // PLAY if already playing. A position of 0 or more sends PLAY even while playing, which is how
    // a seek works.
    if (m_rtsp.Connected() && (startMs >= 0 || !m_playing)) {
        std::string range;
        if (startMs >= 0) {
            char text[64];
            // 12345 ms becomes npt=12.345; the three digits keep 12005 from turning into 12.5.
            std::snprintf(text, sizeof text, "Range: npt=%lld.%03lld-\r\n",
                          static_cast<long long>(startMs / 1000),
                          static_cast<long long>(startMs % 1000));
            range = text;
            // Packets of the old position go before the new ones are asked for.
            std::lock_guard<std::mutex> receiving(m_receiveLock);
            DrainSockets();
        }
        RtspResponse r;
        const bool ok = m_rtsp.Request("PLAY", m_url, range, &r, m_timeoutMs) && r.status == 200;
        if (!ok) return 1;
        const std::string replied = r.Header("Range");
        const size_t npt = replied.find("npt=");
        // The server may start elsewhere than asked: npt=12.5 gives 12500 ms, the 0.5 rounding to
        // the nearest. A reply such as npt=now has no digit there and keeps the requested value.
        if (npt != std::string::npos && std::isdigit(static_cast<unsigned char>(replied[npt + 4])))
            actual = static_cast<LONGLONG>(std::atof(replied.c_str() + npt + 4) * 1000 + 0.5);
        m_playing = true;
    }
    if (actualStartMs) *actualStartMs = actual;
    {
        std::lock_guard<std::mutex> receiving(m_receiveLock);  // the thread reads it
        m_lastPacket = Clock::now();
    }
    // Set after m_lastPacket is renewed; otherwise Run could take the time before Start for a
    // silence and end the session.
    m_started = true;
    return 0;
}

int CHrefSession::Stop() {
    if (m_closed) return 1;
    // Cleared first, so delivery stops even if the server refuses PAUSE. Packets already queued
    // stay for a later Start, unless that one names a position and drains them.
    m_started = false;
    if (m_rtsp.Connected() && m_playing) {
        RtspResponse r;
        if (!m_rtsp.Request("PAUSE", m_url, "", &r, m_timeoutMs) || r.status != 200) return 1;
        m_playing = false;
    }
    return 0;
}

int CHrefSession::Resume() {
    // The thread sees this on its next turn and goes on with the queue; nothing is delivered from
    // within this call.
    m_held = false;
    return 0;
}

void CHrefSession::ReceiveFrom(int fd, const Media* m, bool rtcp) {
    BYTE buffer[65536];
    // The bound lets the other sockets and the delivery have their turn when one socket never runs
    // dry.
    for (int i = 0; i < 256; ++i) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        m_lastPacket = Clock::now();
        const size_t size = static_cast<size_t>(n);
        if (m_pull) {
            size_t length = size;
            const BYTE* data = m_stripRtp ? RtpPayload(buffer, size, &length) : buffer;
            if (!data) continue;
            std::lock_guard<std::mutex> lock(m_lock);
            // m_liveTotal counts the bytes ever stored, and its remainder by the ring size is the
            // place to write: at 8388610 the next byte goes to index 2, over the oldest data.
            for (size_t k = 0; k < length; ++k)
                m_live[static_cast<size_t>((m_liveTotal + static_cast<LONGLONG>(k)) % kLiveRing)] =
                    data[k];
            m_liveTotal += static_cast<LONGLONG>(length);
            continue;
        }
        if (rtcp && HasBye(buffer, size)) const_cast<Media*>(m)->bye = true;
        unsigned type = HREF_DATA_STREAM;
        if (m_rtsp.Connected() || m->rtcpFd >= 0)
            type = m->video ? (rtcp ? HREF_DATA_VIDEO_RTCP : HREF_DATA_VIDEO_RTP)
                            : (rtcp ? HREF_DATA_AUDIO_RTCP : HREF_DATA_AUDIO_RTP);
        std::lock_guard<std::mutex> lock(m_lock);
        // Drops the new packet and keeps the older ones, so the queue stays in order of arrival
        // with a gap at its end.
        if (m_queuedBytes + size > kMaxQueuedBytes) continue;  // the receiver stopped taking
        m_queue.push_back(Packet{std::vector<BYTE>(buffer, buffer + size), type});
        m_queuedBytes += size;
    }
}

void CHrefSession::Deliver() {
    while (!m_quit && !m_held && m_started) {
        Packet p;
        PFN_HrefDataCallback callback;
        void* context;
        {
            // The lock is let go before the callback runs, so the callback may call methods that
            // take it, such as Size.
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_queue.empty() || !m_callback) return;
            p = std::move(m_queue.front());
            m_queue.pop_front();
            m_queuedBytes -= p.bytes.size();
            callback = m_callback;
            context = m_context;
        }
        // The packet counts as taken even when the answer is a pause; after Resume the next one
        // follows.
        if (callback(p.bytes.data(), static_cast<int>(p.bytes.size()), p.type, context) != 0)
            m_held = true;
    }
}

void CHrefSession::KeepAlive() {
    if (!m_rtsp.Connected() || Elapsed(m_lastKeepAlive) < m_keepAliveMs) return;
    m_lastKeepAlive = Clock::now();
    RtspResponse r;
    // Ends the session only when the exchange itself fails; the status in the answer is not looked
    // at.
    if (!m_rtsp.Request("OPTIONS", m_url, "", &r, m_timeoutMs)) m_endPending = true;
}

// Each turn receives, delivers, checks for the end and keeps the connection alive, in that order
// and on this one thread. A slow callback therefore delays receiving too.
void CHrefSession::Run() {
    while (!m_quit) {
        std::vector<pollfd> fds;
        std::vector<std::pair<const Media*, bool>> owners;
        // RTCP first: a sender report is sent before the packets it times.
        for (const Media& m : m_media)
            if (m.rtcpFd >= 0) {
                fds.push_back(pollfd{m.rtcpFd, POLLIN, 0});
                owners.emplace_back(&m, true);
            }
        for (const Media& m : m_media)
            if (m.rtpFd >= 0) {
                fds.push_back(pollfd{m.rtpFd, POLLIN, 0});
                owners.emplace_back(&m, false);
            }
        // Silence is measured only when a look at the sockets found nothing:
        // time spent delivering, or waiting for the CPU, is not silence.
        int silentMs = 0;
        {
            // Held over both the poll and the reads, so the drain in Start falls between two turns
            // and cannot mix with a half-read batch.
            std::lock_guard<std::mutex> receiving(m_receiveLock);
            if (poll(fds.data(), fds.size(), kPollMs) > 0) {
                for (size_t i = 0; i < fds.size(); ++i)
                    if (fds[i].revents & POLLIN)
                        ReceiveFrom(fds[i].fd, owners[i].first, owners[i].second);
            } else {
                silentMs = Elapsed(m_lastPacket);
            }
        }
        // A pull session just fills the ring: it has no callback, no end notice and no keep-alive.
        if (m_pull) continue;
        Deliver();
        // The session ends at every media's BYE, or after a silence.
        if (m_started && !m_endPending) {
            // With a BYE from every medium, 100 ms of quiet is enough; without it, the full
            // time-out must pass. A pause asked for by the receiver holds off the second case but
            // not the first.
            bool allBye = true;
            for (const Media& m : m_media) allBye &= m.bye;
            // Packets a sender flushes with its BYE may still be on their way.
            if ((allBye && silentMs > kByeGraceMs) || (!m_held && silentMs > m_timeoutMs))
                m_endPending = true;
        }
        // The end is announced once, and not before the queue is empty and delivery is free, so
        // the receiver gets the remaining packets first.
        if (m_endPending && !m_endSent && !m_held && m_callback) {
            bool empty;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                empty = m_queue.empty();
            }
            if (empty) {
                m_endSent = true;
                m_callback(nullptr, -1, HREF_DATA_STREAM, m_context);
            }
        }
        KeepAlive();
    }
}

int CHrefSession::Read(BYTE* buffer, LONGLONG position, DWORD length, DWORD* read, int) {
    if (read) *read = 0;
    if (!buffer || !read) return 1;
    if (!m_pull) return 2;
    if (m_closed) return HREF_READ_STOPPED;
    std::lock_guard<std::mutex> lock(m_lock);
    // Positions count from the first byte received. With 10000000 bytes received, the oldest still
    // in the ring is 10000000 - 8388608 = 1611392.
    if (position < 0 || position < m_liveTotal - static_cast<LONGLONG>(kLiveRing)) return 6;
    // No partial reads: the caller gets the full length or is told to come back.
    if (position + length > m_liveTotal) return HREF_READ_NO_DATA;
    for (DWORD k = 0; k < length; ++k)
        buffer[k] = m_live[static_cast<size_t>((position + k) % static_cast<LONGLONG>(kLiveRing))];
    *read = length;
    return HREF_READ_OK;
}

int CHrefSession::GetDuration(LONGLONG* ms) {
    // A negative duration is what GetSeekType and IsLive take as live.
    if (!ms) return 1;
    *ms = SdpDurationMs(m_sdp);
    return 0;
}

int CHrefSession::Size(LONGLONG* total, LONGLONG* available, int) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Both values are the bytes received so far, and they keep growing. Read may no longer reach
    // the earliest of them.
    if (total) *total = m_liveTotal;
    if (available) *available = m_liveTotal;
    return 0;
}

int CHrefSession::GetMediaKind(int* kind, int* subKind) {
    if (!kind || !subKind) return 1;
    // The first bytes tell the kind; wait for them within the time-out.
    const auto begun = Clock::now();
    std::vector<BYTE> head;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            const LONGLONG have = std::min<LONGLONG>(m_liveTotal, 4096);
            // Goes on with 4096 bytes, or after the time-out with whatever has come, which may be
            // nothing.
            if (m_pull && (have >= 4096 || Elapsed(begun) >= m_timeoutMs)) {
                head.assign(m_live.begin(), m_live.begin() + have);
                break;
            }
        }
        if (!m_pull || m_closed) return 1;
        // Sleeps with m_lock released, as the receiving thread needs it to fill the ring.
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    wirewarden::ProbeMediaKind(head.data(), head.size(), kind, subKind);
    return 0;
}

// Seeking needs a push session whose description gives a duration; IsLive answers 1 in exactly the
// other cases.
int CHrefSession::GetSeekType() { return m_pull || SdpDurationMs(m_sdp) < 0 ? 0 : 2; }

int CHrefSession::IsLive() { return m_pull || SdpDurationMs(m_sdp) < 0 ? 1 : 0; }

int CHrefSession::SetOption(int, void*) { return 0; }

}  // namespace hrefbroker
