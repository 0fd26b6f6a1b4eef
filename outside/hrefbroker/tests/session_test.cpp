// RTSP sessions against the scripted server: the requests, the typed
// packets, holding delivery, seeking, the end of a session and servers that
// never answer.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "hrefbroker/hrefhandler.h"
#include "testsupport/bytes.h"
#include "testsupport/export_check.h"
#include "testsupport/media.h"
#include "testsupport/net/free_port.h"
#include "testsupport/net/test_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the push callback saw.
struct Received {
    // Guards packets, which the session fills through Callback while a test reads them. The
    // counters are atomic, so tests poll them without the lock.
    std::mutex lock;
    std::vector<std::pair<unsigned, std::vector<BYTE>>> packets;
    std::atomic<int> ends{0};
    std::atomic<int> afterEnd{0};
    std::atomic<int> holdEvery{0};
    std::atomic<int> count{0};

    // A negative length is the end signal and carries no data. The ends check comes before the
    // increment, so the first end leaves afterEnd at 0, while a second end or a late packet raises
    // it.
    static int Callback(const BYTE* data, int length, unsigned type, void* context) {
        auto* self = static_cast<Received*>(context);
        if (self->ends) ++self->afterEnd;
        if (length < 0) {
            ++self->ends;
            return 0;
        }
        std::lock_guard<std::mutex> l(self->lock);
        self->packets.emplace_back(type, std::vector<BYTE>(data, data + length));
        const int n = ++self->count;
        // Returning 1 asks the session to hold delivery, though this packet is already stored.
        // With holdEvery 7, packets 7, 14, 21 and so on do this; 0 switches it off and keeps the
        // modulo from dividing by zero.
        return self->holdEvery && n % self->holdEvery == 0 ? 1 : 0;
    }
    size_t Count(unsigned type) {
        std::lock_guard<std::mutex> l(lock);
        size_t n = 0;
        for (auto& p : packets) n += p.first == type;
        return n;
    }
};

// Polls every 5 ms and tests the condition before the deadline, so a condition that comes true
// during the last sleep still counts as met.
bool WaitFor(const std::function<bool()>& done, int limitMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class RtspSession : public ::testing::Test {
protected:
    void SetUp() override {
        log = testsupport::TempPath(
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".log");
        // A log left by an earlier run would put its requests in front of this run's and break the
        // comparisons by position.
        std::remove(log.c_str());
    }
    void TearDown() override {
        // The session is null when a test never got as far as Open. Releasing it here comes before
        // received is destroyed, which the session holds as its callback context.
        if (session) session->Release();
    }
    void Serve(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--log", log};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(server.StartScript("tools/rtp/rtsp_stub.py", args, "/usr/bin/python3"));
        url = "rtsp://127.0.0.1:" + std::to_string(server.port()) + "/stream";
    }
    void Open() {
        session = auiCreateHrefhandler();
        ASSERT_NE(nullptr, session);
        // The callback is registered before Open, so no packet can come before there is somewhere
        // to deliver it.
        ASSERT_EQ(0, session->SetOutputDataMethod(HREF_OUTPUT_PUSH, Received::Callback, &received));
        session->SetTimeout(3000);
        ASSERT_EQ(0, session->Open(url.c_str(), 0));
    }
    // Returns the requests the scripted server logged, one per line and in order of arrival,
    // without the newlines.
    std::vector<std::string> Requests() {
        std::vector<std::string> lines;
        std::string text = testsupport::ReadText(log);
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        return lines;
    }

    nettest::TestServer server;
    std::string log, url;
    IHrefhandler* session = nullptr;
    Received received;
};

TEST(Hrefbroker, ExportsOnlyItsFactory) {
    testsupport::ExpectExactExports("Hrefbroker.so", {"auiCreateHrefhandler"});
}

TEST_F(RtspSession, RequestsTypedPacketsAndOneEnd) {
    Serve();
    Open();
    char sdp[10240] = {};
    int length = 0;
    ASSERT_EQ(0, session->GetSDPInfo(sdp, sizeof sdp, &length));
    // The reported length leaves out the terminating zero.
    EXPECT_EQ(static_cast<int>(std::strlen(sdp)), length);
    EXPECT_NE(nullptr, std::strstr(sdp, "m=video"));
    char small[16];
    // A 16-byte buffer can't hold the description, so the call has to fail instead of handing back
    // a cut text.
    EXPECT_NE(0, session->GetSDPInfo(small, sizeof small, &length));
    LONGLONG duration = 0;
    session->GetDuration(&duration);
    EXPECT_EQ(30000, duration);
    LONGLONG actual = -1;
    // An end of -1 leaves the range open, which is why the PLAY request expected below reads
    // npt=0.000- with nothing after the dash.
    ASSERT_EQ(0, session->Start(0, -1, &actual, nullptr, 1));
    EXPECT_EQ(0, actual);
    ASSERT_TRUE(WaitFor([&] { return received.ends > 0; }, 30000));
    EXPECT_EQ(20u, received.Count(HREF_DATA_VIDEO_RTP));
    EXPECT_EQ(20u, received.Count(HREF_DATA_AUDIO_RTP));
    EXPECT_GE(received.Count(HREF_DATA_VIDEO_RTCP), 2u);  // report and BYE
    EXPECT_GE(received.Count(HREF_DATA_AUDIO_RTCP), 2u);
    {
        std::lock_guard<std::mutex> l(received.lock);
        for (auto& p : received.packets) {
            if (p.first == HREF_DATA_VIDEO_RTP || p.first == HREF_DATA_AUDIO_RTP) {
                // Byte 12 is the first payload byte after the fixed 12-byte RTP header. The test
                // expects a V or an A there, so a packet delivered under the wrong track's type
                // shows up.
                EXPECT_EQ(p.first == HREF_DATA_VIDEO_RTP ? 'V' : 'A', p.second[12]);
            }
        }
    }
    EXPECT_EQ(0, session->Close());
    // Checked after Close as well: closing a session that has already ended must not signal a
    // second end.
    EXPECT_EQ(1, received.ends.load());
    EXPECT_EQ(0, received.afterEnd.load());
    const std::vector<std::string> expected = {"OPTIONS " + url,
                                               "DESCRIBE " + url,
                                               "SETUP " + url + "/trackID=0",
                                               "SETUP " + url + "/trackID=1",
                                               "PLAY " + url + " npt=0.000-",
                                               "TEARDOWN " + url};
    EXPECT_EQ(expected, Requests());
}

TEST_F(RtspSession, HeldDeliveryLosesNothing) {
    Serve({"--packets", "60", "--gap-ms", "1"});
    // 60 video and 60 audio packets make at least 120 callbacks, so delivery is held at least 17
    // times.
    received.holdEvery = 7;
    Open();
    LONGLONG actual = 0;
    ASSERT_EQ(0, session->Start(0, -1, &actual, nullptr, 1));
    // Resume whenever the callback held delivery.
    std::atomic<bool> stop{false};
    // Resume is called every 20 ms whether or not delivery is held at that moment, so the test
    // also relies on a needless Resume doing no harm.
    std::thread resumer([&] {
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            session->Resume();
        }
    });
    const bool ended = WaitFor([&] { return received.ends > 0; }, 30000);
    stop = true;
    // The thread is joined before the assertion, because leaving the test with a joinable
    // std::thread would terminate the process.
    resumer.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(60u, received.Count(HREF_DATA_VIDEO_RTP));
    EXPECT_EQ(60u, received.Count(HREF_DATA_AUDIO_RTP));
    std::lock_guard<std::mutex> l(received.lock);
    int next = 0;
    for (auto& p : received.packets) {
        if (p.first != HREF_DATA_VIDEO_RTP) continue;
        // Payload bytes 13 and 14 hold a big-endian packet number: 0 and 59 make 59. Comparing it
        // with a running count catches lost, repeated and reordered packets alike.
        EXPECT_EQ(next, p.second[13] << 8 | p.second[14]);
        ++next;
    }
}

TEST_F(RtspSession, StartAtATimeAnswersTheServersStart) {
    Serve({"--packets", "2000", "--gap-ms", "5"});
    Open();
    LONGLONG actual = -1;
    ASSERT_EQ(0, session->Start(5000, -1, &actual, nullptr, 1));
    // The server answers 4960 for the 5000 asked, and the caller must get the server's value, not
    // its own request back.
    EXPECT_EQ(4960, actual);
    EXPECT_EQ(0, session->Stop());
    // A start of -1 resumes after the pause, so the second PLAY carries no range.
    ASSERT_EQ(0, session->Start(-1, -1, &actual, nullptr, 1));
    session->Close();
    const std::vector<std::string> lines = Requests();
    // OPTIONS, DESCRIBE and two SETUPs take places 0 to 3, which puts the first PLAY at 4. More
    // lines may follow the seventh.
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ("PLAY " + url + " npt=5.000-", lines[4]);
    EXPECT_EQ("PAUSE " + url, lines[5]);
    EXPECT_EQ("PLAY " + url, lines[6]);
    // Nothing reaches the callback once Close returned.
    const int count = received.count;
    // With packets 5 ms apart, a delivery still running would add several within these 50 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(count, received.count.load());
}

TEST_F(RtspSession, SilenceEndsTheSession) {
    Serve({"--packets", "5", "--no-bye"});
    Open();
    // Replaces the 3000 ms set in Open. Without a BYE the server never says it is done, so only
    // this timeout can bring the end.
    session->SetTimeout(500);
    LONGLONG actual = 0;
    ASSERT_EQ(0, session->Start(0, -1, &actual, nullptr, 1));
    const auto begun = Clock::now();
    ASSERT_TRUE(WaitFor([&] { return received.ends > 0; }, 15000));
    EXPECT_LT(Clock::now() - begun, std::chrono::seconds(8));
    EXPECT_EQ(5u, received.Count(HREF_DATA_VIDEO_RTP));
}

TEST_F(RtspSession, DeadAndMuteServersFailInTime) {
    // A port nobody listens on.
    const int deadPort = nettest::FreeLoopbackPort(SOCK_STREAM);
    IHrefhandler* dead = auiCreateHrefhandler();
    dead->SetTimeout(500);
    const std::string deadUrl = "rtsp://127.0.0.1:" + std::to_string(deadPort) + "/x";
    auto begun = Clock::now();
    EXPECT_LT(dead->Open(deadUrl.c_str(), 0), 0);
    // Well inside the 10 s default: the 500 ms set holds, with room for a loaded machine.
    EXPECT_LT(Clock::now() - begun, std::chrono::seconds(8));
    // The same object is used again after its failed Open, this time with a scheme that isn't
    // RTSP.
    EXPECT_LT(dead->Open("http://127.0.0.1/x", 0), 0);
    dead->Release();

    // Here the server is started but stays silent, so the timeout has to cut short the wait for an
    // answer instead of the connection attempt.
    Serve({"--mode", "mute"});
    IHrefhandler* mute = auiCreateHrefhandler();
    mute->SetTimeout(500);
    begun = Clock::now();
    EXPECT_LT(mute->Open(url.c_str(), 0), 0);
    EXPECT_LT(Clock::now() - begun, std::chrono::seconds(8));
    mute->Release();
}

}  // namespace
