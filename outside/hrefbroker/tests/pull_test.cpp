// UDP and RTP sessions: pulled bytes equal what was sent, and the pair of
// ports of a description's rtp:// URLs hands typed packets on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "hrefbroker/hrefhandler.h"
#include "testsupport/net/free_port.h"
#include "wirewarden/wirewarden.h"

namespace {

// Uses a new socket for each datagram, so the source port can differ between calls. Send errors
// are not checked here; a lost datagram shows up as a wait that runs out.
void SendTo(int port, const std::vector<BYTE>& bytes) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    close(fd);
}

// The seed makes each block differ, so swapped or repeated datagrams fail the comparison. With
// seed 2, byte 1 is 33, while bytes 0, 188, 376 and so on are overwritten with the transport
// stream's sync byte.
std::vector<BYTE> TsPackets(int count, int seed) {
    std::vector<BYTE> ts(188 * static_cast<size_t>(count));
    for (size_t i = 0; i < ts.size(); ++i)
        ts[i] = static_cast<BYTE>(i * 31 + static_cast<size_t>(seed));
    for (size_t i = 0; i < ts.size(); i += 188) ts[i] = 0x47;
    return ts;
}

// Reads until the bytes are there, within a generous limit.
int ReadWaiting(IHrefhandler* s, BYTE* buffer, LONGLONG position, DWORD length) {
    // Any result other than "no data" ends the wait at once, a stopped session included. If the
    // time runs out, the caller gets "no data" back.
    DWORD read = 0;
    int r = HREF_READ_NO_DATA;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (r == HREF_READ_NO_DATA && std::chrono::steady_clock::now() < end) {
        r = s->Read(buffer, position, length, &read, 0);
        if (r == HREF_READ_NO_DATA) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return r;
}

// Both schemes must yield the same bytes: the RTP header put before each datagram may not show up
// in what is read.
TEST(PullSession, UdpAndRtpBytesReadBackAsSent) {
    struct Case {
        const char* scheme;
        bool wrap;
    } cases[] = {{"udp", false}, {"rtp", true}};
    for (const Case& c : cases) {
        const int port = nettest::FreeUdpPortAligned(2);
        IHrefhandler* s = auiCreateHrefhandler();
        ASSERT_EQ(0, s->SetOutputDataMethod(HREF_OUTPUT_PULL, nullptr, nullptr));
        s->SetTimeout(2000);
        // The part before the @ is the local address and the part after it the host; both are
        // loopback here.
        const std::string url =
            std::string(c.scheme) + "://127.0.0.1@127.0.0.1:" + std::to_string(port);
        ASSERT_EQ(0, s->Open(url.c_str(), 0)) << url;
        EXPECT_EQ(0, s->GetSeekType());
        EXPECT_EQ(1, s->IsLive());
        // Holds exactly the four datagrams sent below: 7 packets of 188 bytes are 1316, times 4 is
        // 5264.
        BYTE buffer[188 * 7 * 4];
        DWORD read = 0;
        // Nothing has been sent yet, so an open session has to report "no data" rather than a
        // failure or an end.
        EXPECT_EQ(HREF_READ_NO_DATA, s->Read(buffer, 0, 188, &read, 0));
        std::vector<BYTE> sent;
        for (int i = 0; i < 4; ++i) {
            std::vector<BYTE> ts = TsPackets(7, i);
            std::vector<BYTE> datagram = ts;
            if (c.wrap) {
                // A minimal 12-byte RTP header: version 2 without extension or sources, payload
                // type 33 for a transport stream, i as the low byte of the sequence number, a zero
                // timestamp and SSRC 1.
                std::vector<BYTE> header = {0x80, 33, 0, static_cast<BYTE>(i), 0, 0, 0, 0, 0,
                                            0,    0,  1};
                datagram.insert(datagram.begin(), header.begin(), header.end());
            }
            SendTo(port, datagram);
            sent.insert(sent.end(), ts.begin(), ts.end());
        }
        // Asks for all 5264 bytes in one call, so success may come only when all four datagrams
        // are in; the comparison covers the full length.
        ASSERT_EQ(HREF_READ_OK, ReadWaiting(s, buffer, 0, static_cast<DWORD>(sent.size()))) << url;
        EXPECT_EQ(0, std::memcmp(sent.data(), buffer, sent.size())) << url;
        int kind = 0, sub = 0;
        s->SetTimeout(100);
        EXPECT_EQ(0, s->GetMediaKind(&kind, &sub));
        EXPECT_EQ(SMI_KIND_MPEG2, kind);
        EXPECT_EQ(SMI_SUBKIND_TS_188, sub);
        s->Close();
        // The same position could be read before Close, so this checks that the state changed and
        // not that data is lacking. Release must come after it, as the call still needs the
        // object.
        EXPECT_EQ(HREF_READ_STOPPED, s->Read(buffer, 0, 188, &read, 0));
        s->Release();
    }
    IHrefhandler* other = auiCreateHrefhandler();
    EXPECT_LT(other->Open("ftp://127.0.0.1/x", 0), 0);
    // 99999 has five digits and so passes the parser's length check, but not its limit of 65535.
    EXPECT_LT(other->Open("udp://127.0.0.1:99999", 0), 0);
    other->Release();
}

// Collects the type of each block handed over. The session's thread fills the list while the
// test's thread counts it, hence the lock. A negative length marks the end of the stream and is
// not counted.
struct Typed {
    std::mutex lock;
    std::vector<unsigned> types;
    static int Callback(const BYTE*, int length, unsigned type, void* context) {
        auto* self = static_cast<Typed*>(context);
        std::lock_guard<std::mutex> hold(self->lock);
        if (length >= 0) self->types.push_back(type);
        return 0;
    }
    size_t Count() {
        std::lock_guard<std::mutex> hold(lock);
        return types.size();
    }
};

// Polls up to a generous limit; ends as soon as `done` holds.
template <typename Done>
bool WaitFor(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(DescriptionSession, PortPairsHandTypedPackets) {
    const int video = nettest::FreeUdpPortAligned(2);
    int audio = nettest::FreeUdpPortAligned(2);
    // Neither port is bound yet, so both calls may return the same one. Adding 2 keeps the number
    // even and clears the video pair: 40000 and 40001 for video leave 40002 and 40003 for audio.
    if (audio == video) audio = video + 2;
    IHrefhandler* s = auiCreateHrefhandler();
    Typed typed;
    ASSERT_EQ(0, s->SetOutputDataMethod(HREF_OUTPUT_PUSH, Typed::Callback, &typed));
    const std::string v = "rtp://127.0.0.1:" + std::to_string(video);
    const std::string a = "rtp://127.0.0.1:" + std::to_string(audio);
    ASSERT_EQ(0, s->OpenEx(v.c_str(), a.c_str(), 0));
    LONGLONG actual = -1;
    ASSERT_EQ(0, s->Start(0, -1, &actual, nullptr, 1));
    // RTP goes to the even port and RTCP to the next one, and the type reported must follow from
    // the socket that received the packet. 96 and 97 are dynamic payload types; 200 is an RTCP
    // sender report, cut down to its 4-byte header.
    SendTo(video, {0x80, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1});
    SendTo(video + 1, {0x80, 200, 0, 1});
    SendTo(audio, {0x80, 97, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1});
    SendTo(audio + 1, {0x80, 200, 0, 1});
    EXPECT_TRUE(WaitFor([&] { return typed.Count() >= 4; }));
    s->Close();
    // Packets on four sockets may be handed over in any order, so the types are sorted; the
    // expected list therefore has to name the constants in ascending order. The list is used
    // without its lock, which relies on Close having ended the callbacks.
    std::sort(typed.types.begin(), typed.types.end());
    EXPECT_EQ((std::vector<unsigned>{HREF_DATA_VIDEO_RTP, HREF_DATA_VIDEO_RTCP, HREF_DATA_AUDIO_RTP,
                                     HREF_DATA_AUDIO_RTCP}),
              typed.types);
    s->Release();
    IHrefhandler* bad = auiCreateHrefhandler();
    EXPECT_NE(0, bad->OpenEx("udp://127.0.0.1:5000", nullptr, 0));
    bad->Release();
}

// Packets that arrive while the receiving thread is busy handing earlier ones
// on are not silence: a session whose BYE came keeps them.
TEST(DescriptionSession, PacketsArrivingDuringASlowDeliveryComeBeforeTheEnd) {
    const int video = nettest::FreeUdpPortAligned(2);
    struct Slow {
        int port = 0;
        std::mutex lock;
        std::vector<BYTE> sequence;  // the RTP packets' numbers and 0 for the end
        std::atomic<bool> ended{false};
        static int Callback(const BYTE* data, int length, unsigned type, void* context) {
            auto* self = static_cast<Slow*>(context);
            std::lock_guard<std::mutex> hold(self->lock);
            // The end is recorded as 0, which no packet of this test uses as its number, so its
            // place in the order can be checked.
            if (length < 0) {
                self->sequence.push_back(0);
                self->ended = true;
                return 0;
            }
            // The BYE may be handed over as RTCP and is left out of the list. The length check
            // keeps data[3], the low byte of the sequence number, within the packet.
            if (type != HREF_DATA_VIDEO_RTP || length < 12) return 0;
            self->sequence.push_back(data[3]);
            if (data[3] == 1) {
                // The last packet lands while this one is still being handed on,
                // and the hand-over outlasts the BYE's grace.
                SendTo(self->port, {0x80, 96, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1});
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            return 0;
        }
    } slow;
    slow.port = video;
    IHrefhandler* s = auiCreateHrefhandler();
    // The session keeps a pointer to slow, so it is closed and released before slow goes out of
    // scope.
    ASSERT_EQ(0, s->SetOutputDataMethod(HREF_OUTPUT_PUSH, Slow::Callback, &slow));
    const std::string v = "rtp://127.0.0.1:" + std::to_string(video);
    ASSERT_EQ(0, s->OpenEx(v.c_str(), nullptr, 0));
    // Packet 1 and the BYE are sent before Start, so the expected 1, 2, 0 also needs the session
    // to keep what arrives between OpenEx and Start.
    SendTo(video, {0x80, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1});
    SendTo(video + 1, {0x80, 203, 0, 0});  // BYE
    LONGLONG actual = -1;
    ASSERT_EQ(0, s->Start(0, -1, &actual, nullptr, 1));
    EXPECT_TRUE(WaitFor([&] { return slow.ended.load(); }));
    s->Close();
    s->Release();
    std::lock_guard<std::mutex> hold(slow.lock);
    // An end reported as soon as the slow callback returned would give 1, 0 and lose packet 2,
    // which was already waiting in the socket.
    EXPECT_EQ((std::vector<BYTE>{1, 2, 0}), slow.sequence);
}

}  // namespace
