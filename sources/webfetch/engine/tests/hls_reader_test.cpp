// An on-demand HLS stream through the reader: its bytes are the chosen
// variant's segments one after the other, each segment's start marked;
// seeking by time, variant choice, and the first reads before streaming.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_sink_session.h"
#include "net_env.h"
#include "testsupport/bytes.h"
#include "testsupport/media.h"
#include "testsupport/net/nginx_server.h"
#include "webfetch_engine/hls_reader.h"
#include "webfetch_engine/url_stream.h"

namespace {

using wftest::EngineEnv;
using wftest::Url;

constexpr int kSegments = 8;

std::string SegmentPath(int variant, int index) {
    return wftest::Env().root + "/media/hls/v" + std::to_string(variant) + "/seg" +
           std::to_string(index) + ".ts";
}

std::vector<uint8_t> Segment(int variant, int index) {
    return testsupport::ReadBytes(SegmentPath(variant, index));
}

struct Stream {
    std::vector<uint8_t> bytes;
    std::vector<LONGLONG> boundaries;  // stream positions the reader marked
    HRESULT last = S_OK;
};

// Reads from position in chunks until the reader answers the end.
Stream ReadAll(CHlsReader& reader, LONGLONG position, DWORD chunk = 4096) {
    Stream s;
    std::vector<uint8_t> buf(chunk);
    for (int guard = 0; guard < 100000; ++guard) {
        DWORD n = 0;
        HRESULT r = wftest::ReadWaiting(
            [&](DWORD* a) { return reader.read(buf.data(), position, chunk, a); }, &n);
        s.bytes.insert(s.bytes.end(), buf.begin(), buf.begin() + n);
        if ((r & 0xFF) == kHlsSegmentMark) {
            s.boundaries.push_back(position + (static_cast<DWORD>(r) >> 8));
        } else if (r != S_OK) {
            s.last = r;
            break;
        }
        position += n;
    }
    return s;
}

class HlsOnDemand : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(SegmentPath(0, 0))) GTEST_SKIP() << "no HLS media";
        env = EngineEnv();
        HRESULT hr = E_FAIL;
        reader = std::make_unique<CHlsReader>(Url("/files/media/hls/master.m3u8").c_str(), 60, 60,
                                              &hr, 0, &env);
        ASSERT_EQ(S_OK, hr);
        ASSERT_EQ(S_OK, reader->init());
    }

    WebfetchEnv env;
    std::unique_ptr<CHlsReader> reader;
};

TEST_F(HlsOnDemand, OpensAtTheTopVariant) {
    EXPECT_TRUE(reader->IsHls());
    EXPECT_FALSE(reader->IsLive());
    EXPECT_EQ(kHlsContentKind, reader->ContentKind());
    LONGLONG duration = 0;
    reader->GetDuration(&duration);
    EXPECT_EQ(80000000, duration);
    int count = 0;
    ASSERT_EQ(S_OK, reader->GetBandWidths(&count, nullptr));
    ASSERT_EQ(4, count);
    std::vector<int> values(4);
    ASSERT_EQ(S_OK, reader->GetBandWidths(&count, values.data()));
    EXPECT_GT(values[0], values[1]);
    EXPECT_GT(values[1], values[2]);
    EXPECT_EQ(-1, values[3]);
    EXPECT_EQ(values[0], reader->CurrentBandwidth());
    EXPECT_EQ(0x7FFFFFFFFFFFFFFFLL, reader->Size(nullptr));
}

TEST_F(HlsOnDemand, StreamIsTheSegmentsWithEachStartMarked) {
    ASSERT_EQ(S_OK, reader->StartStreaming());
    Stream s = ReadAll(*reader, 0);
    std::vector<uint8_t> expected;
    std::vector<LONGLONG> starts;
    for (int i = 0; i < kSegments; ++i) {
        starts.push_back(static_cast<LONGLONG>(expected.size()));
        std::vector<uint8_t> seg = Segment(0, i);
        expected.insert(expected.end(), seg.begin(), seg.end());
    }
    EXPECT_EQ(expected.size(), s.bytes.size());
    EXPECT_TRUE(expected == s.bytes);
    EXPECT_EQ(starts, s.boundaries);
    // Every segment read and dropped: the end.
    BYTE b[16];
    DWORD n = 0;
    EXPECT_EQ(HTTP_READ_END, reader->read(b, 0, sizeof b, &n));
}

TEST_F(HlsOnDemand, BeforeStreamingThePositionCanGoBack) {
    std::vector<uint8_t> first = Segment(0, 0);
    std::vector<uint8_t> buf(first.size() + 1000);
    DWORD n = 0;
    // A read across the first boundary reports where the second segment starts.
    HRESULT r = wftest::ReadWaiting(
        [&](DWORD* a) {
            return reader->read(buf.data(), 100, static_cast<DWORD>(first.size()), a);
        },
        &n);
    EXPECT_EQ((static_cast<HRESULT>(first.size() - 100) << 8) | kHlsSegmentMark, r);
    r = wftest::ReadWaiting([&](DWORD* a) { return reader->read(buf.data(), 0, 188, a); }, &n);
    EXPECT_EQ(kHlsSegmentMark, r);  // a segment starts at byte 0
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 188, first.begin()));

    // Once streaming, a read past the first segment drops it: going back answers 1.
    ASSERT_EQ(S_OK, reader->StartStreaming());
    const LONGLONG second = static_cast<LONGLONG>(first.size());
    r = wftest::ReadWaiting([&](DWORD* a) { return reader->read(buf.data(), second, 188, a); }, &n);
    EXPECT_EQ(kHlsSegmentMark, r);
    EXPECT_EQ(HTTP_READ_FAILED, reader->read(buf.data(), 0, 188, &n));
}

TEST_F(HlsOnDemand, SeekByTimeAndVariantSwitch) {
    struct Case {
        int bandwidthIndex;
        int variant;
    } cases[] = {{0, 0}, {2, 2}};
    int values[4] = {};
    int count = 4;
    ASSERT_EQ(S_OK, reader->GetBandWidths(&count, values));
    for (const Case& c : cases) {
        ASSERT_EQ(S_OK, reader->SetBandWidth(values[c.bandwidthIndex]));
        LONGLONG time = 0, position = -1;
        int mode = 0;
        ASSERT_EQ(S_OK, reader->Seek(35000000, &time, &position, &mode));
        EXPECT_EQ(30000000, time);
        EXPECT_EQ(0, position);
        EXPECT_EQ(2, mode);
        ASSERT_EQ(S_OK, reader->StartStreaming());
        Stream s = ReadAll(*reader, 0);
        std::vector<uint8_t> expected;
        for (int i = 3; i < kSegments; ++i) {
            std::vector<uint8_t> seg = Segment(c.variant, i);
            expected.insert(expected.end(), seg.begin(), seg.end());
        }
        EXPECT_TRUE(expected == s.bytes) << "variant " << c.variant;
        reader->StopStreaming();
    }
}

// The server's live list: three segments sliding by one every 500 ms from
// its first request, for at most `grow` steps (-1: for ever); segment N is
// the top variant's segment N modulo 8.
std::string LivePath(int grow) {
    return "/live/500/" + std::to_string(grow) + "/media/hls/v0/index.m3u8";
}

class HlsLive : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(SegmentPath(0, 0))) GTEST_SKIP() << "no HLS media";
        env = EngineEnv();
    }
    void Open(int grow, int noDataDelayMs = 0) {
        HRESULT hr = E_FAIL;
        reader = std::make_unique<CHlsReader>(Url(LivePath(grow)).c_str(), 1, 1, &hr, noDataDelayMs,
                                              &env);
        ASSERT_EQ(S_OK, hr);
        ASSERT_EQ(S_OK, reader->init());
    }

    WebfetchEnv env;
    std::unique_ptr<CHlsReader> reader;
};

TEST_F(HlsLive, StartsAtTheSecondLastSegmentAndReadsOnWithoutGapOrRepeat) {
    Open(-1);
    EXPECT_TRUE(reader->IsLive());
    LONGLONG time = 0, position = 0;
    int mode = 0;
    EXPECT_EQ(E_FAIL, reader->Seek(20000000, &time, &position, &mode));
    ASSERT_EQ(S_OK, reader->StartStreaming());
    // The first list holds segments 0-2: reading starts at 1. Segment 7
    // comes five slides later, after as many reloads.
    std::vector<uint8_t> expected;
    std::vector<LONGLONG> starts;
    for (int n = 1; n <= 7; ++n) {
        starts.push_back(static_cast<LONGLONG>(expected.size()));
        std::vector<uint8_t> seg = Segment(0, n % kSegments);
        expected.insert(expected.end(), seg.begin(), seg.end());
    }
    Stream s;
    std::vector<uint8_t> buf(4096);
    LONGLONG at = 0;
    while (at < static_cast<LONGLONG>(expected.size())) {
        const DWORD chunk = static_cast<DWORD>(
            std::min<LONGLONG>(4096, static_cast<LONGLONG>(expected.size()) - at));
        DWORD n = 0;
        HRESULT r = wftest::ReadWaiting(
            [&](DWORD* a) { return reader->read(buf.data(), at, chunk, a); }, &n);
        ASSERT_TRUE(r == S_OK || (r & 0xFF) == kHlsSegmentMark) << std::hex << r << " at " << at;
        if ((r & 0xFF) == kHlsSegmentMark)
            s.boundaries.push_back(at + (static_cast<DWORD>(r) >> 8));
        s.bytes.insert(s.bytes.end(), buf.begin(), buf.begin() + n);
        at += n;
    }
    EXPECT_TRUE(expected == s.bytes);
    EXPECT_EQ(starts, s.boundaries);
}

TEST_F(HlsLive, AListThatStopsGrowingWarnsOnceThenAgain) {
    FakeSinkSession log(FAKE_SINK_LOG);
    ASSERT_TRUE(log.Loaded());
    Open(1);
    ASSERT_EQ(S_OK, reader->StartStreaming());
    // Warnings after 1 s and again after 1 s without a new segment.
    EXPECT_TRUE(log.WaitForEvents(2, 15000));
    FakeSinkRecord r = log.Record();
    ASSERT_GE(r.events, 2);
    EXPECT_EQ(0x10003u, r.eventCodes[0]);
    EXPECT_EQ(0x10004u, r.eventCodes[1]);
    reader.reset();
}

// With a data block the stream gives up on a stalled live list: once the
// time-out and one target duration pass, reads answer "no data".
TEST(HlsLiveStream, StalledListWithADataBlockReadsNoData) {
    if (!std::filesystem::exists(SegmentPath(0, 0))) GTEST_SKIP() << "no HLS media";
    WebfetchEnv env = EngineEnv();
    std::recursive_mutex lock;
    VqStreamSettings settings;
    settings.timeoutMs = 500;
    CVqUrlStream stream(settings, &lock, &env);
    const BYTE block[4] = {1, 2, 3, 4};
    ASSERT_EQ(S_OK, stream.SetDataBlock(4, block));
    ASSERT_EQ(S_OK, stream.Open(0, Url(LivePath(0)).c_str(), nullptr));
    std::vector<BYTE> buf(1 << 20);
    HRESULT r = S_OK;
    LONGLONG at = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (r != READ_STATUS_NO_DATA && std::chrono::steady_clock::now() < deadline) {
        DWORD n = 0;
        r = stream.ReadAt(buf.data(), at, static_cast<DWORD>(buf.size()), &n, 0);
        if (r == S_OK || (r & 0xFF) == kHlsSegmentMark) at += n;
    }
    EXPECT_EQ(READ_STATUS_NO_DATA, r);
    int caps = 0;
    ASSERT_EQ(S_OK, stream.GetCapabilities(&caps));
    EXPECT_EQ(CAPS_LIVE, caps);
}

// A segment without a length gets a small ring; its bytes still all arrive.
TEST(HlsSegments, UnknownLengthSegmentGetsABoundedRing) {
    if (!std::filesystem::exists(SegmentPath(0, 0))) GTEST_SKIP() << "no HLS media";
    WebfetchEnv env = EngineEnv();
    HRESULT hr = E_FAIL;
    std::unique_ptr<CHttpSocket> client(
        CHttpSocket::createNew(Url("/chunked/media/hls/v0/seg0.ts").c_str(), &hr, nullptr, nullptr,
                               HTTP_MODE_SEGMENT, &env));
    ASSERT_EQ(S_OK, hr);
    EXPECT_TRUE(client->LengthUnknown());
    EXPECT_GT(client->RingSize(), 0);
    EXPECT_LE(client->RingSize(), CHttpSocket::kUnknownSegmentWindow);
    const std::vector<uint8_t> expected = Segment(0, 0);
    std::vector<uint8_t> got(expected.size());
    DWORD n = 0;
    ASSERT_EQ(S_OK, wftest::ReadWaiting(
                        [&](DWORD* a) {
                            return client->read(got.data(), 0, static_cast<DWORD>(got.size()), a);
                        },
                        &n));
    EXPECT_TRUE(expected == got);
}

// Segments that announce 2 GB and send a few bytes, or never answer with a
// body: the stream ends or fails within its bounds instead of waiting or
// allocating what was announced.
TEST(HlsSegments, HostileSegmentsEndInBoundedTime) {
    if (!std::filesystem::exists(SegmentPath(0, 0))) GTEST_SKIP() << "no HLS media";
    const std::string list =
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n"
        "#EXTINF:1,\n/hugelength/2147483648\n"
        "#EXTINF:1,\n/status/404\n"
        "#EXTINF:1,\n/files/media/hls/v0/seg1.ts\n#EXT-X-ENDLIST\n";
    ASSERT_TRUE(testsupport::WriteBytes(wftest::Env().root + "/hostile.m3u8", list));
    WebfetchEnv env = EngineEnv(2000);
    HRESULT hr = E_FAIL;
    CHlsReader reader(Url("/files/hostile.m3u8").c_str(), 60, 60, &hr, 0, &env, 3000);
    ASSERT_EQ(S_OK, hr);
    ASSERT_EQ(S_OK, reader.init());
    ASSERT_EQ(S_OK, reader.StartStreaming());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<uint8_t> buf(65536);
    LONGLONG at = 0;
    HRESULT r = S_OK;
    while (std::chrono::steady_clock::now() < deadline) {
        DWORD n = 0;
        r = reader.read(buf.data(), at, static_cast<DWORD>(buf.size()), &n);
        at += n;
        if (r != S_OK && r != HTTP_READ_NOT_YET && (r & 0xFF) != kHlsSegmentMark) break;
        if (r == HTTP_READ_NOT_YET) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(r == HTTP_READ_END || r == HTTP_READ_FAILED) << std::hex << r;
    EXPECT_LT(at, 2147483648LL);
}

// A stop while segment servers stall returns at once, not after the
// client's time-outs.
TEST(HlsSegments, StopWhileASegmentStallsReturnsPromptly) {
    if (!std::filesystem::exists(SegmentPath(0, 0))) GTEST_SKIP() << "no HLS media";
    const std::string list =
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n"
        "#EXTINF:1,\n/files/media/hls/v0/seg0.ts\n"
        "#EXTINF:1,\n/silence/media/hls/v0/seg1.ts\n"
        "#EXTINF:1,\n/stall/media/hls/v0/seg2.ts\n#EXT-X-ENDLIST\n";
    ASSERT_TRUE(testsupport::WriteBytes(wftest::Env().root + "/stalling.m3u8", list));
    WebfetchEnv env = EngineEnv();
    HRESULT hr = E_FAIL;
    auto reader =
        std::make_unique<CHlsReader>(Url("/files/stalling.m3u8").c_str(), 60, 60, &hr, 0, &env);
    ASSERT_EQ(S_OK, hr);
    ASSERT_EQ(S_OK, reader->init());
    ASSERT_EQ(S_OK, reader->StartStreaming());
    // Read into the silent segment, then give the download a moment to block.
    std::vector<uint8_t> buf(Segment(0, 0).size() + 100);
    DWORD n = 0;
    reader->read(buf.data(), 0, static_cast<DWORD>(buf.size()), &n);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    reader->StopStreaming();
    reader.reset();
    // Well under the 6 s receive and 20 s open limits that would end it otherwise.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

// With the automatic choice, a server slower than the top variant's rate
// makes the download step down.
TEST(HlsAdaptation, AutomaticChoiceStepsDownOnASlowServer) {
    if (!nettest::NginxServer::Installed()) GTEST_SKIP() << "nginx is not installed";
    if (!std::filesystem::exists(SegmentPath(0, 0))) GTEST_SKIP() << "no HLS media";
    nettest::NginxServer nginx;
    ASSERT_TRUE(nginx.Start(wftest::Env().root, testsupport::FreshFolder("hls_nginx"), 40000));
    WebfetchEnv env = EngineEnv();
    const std::string url = nginx.Url("/slow/media/hls/master.m3u8");
    HRESULT hr = E_FAIL;
    CHlsReader reader(std::u16string(url.begin(), url.end()).c_str(), 60, 60, &hr, 0, &env);
    ASSERT_EQ(S_OK, hr);
    ASSERT_EQ(S_OK, reader.init());
    const int top = reader.CurrentBandwidth();
    ASSERT_EQ(S_OK, reader.SetBandWidth(-1));
    ASSERT_EQ(S_OK, reader.StartStreaming());
    std::vector<uint8_t> buf(16384);
    LONGLONG at = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (reader.CurrentBandwidth() >= top && std::chrono::steady_clock::now() < deadline) {
        DWORD n = 0;
        HRESULT r = reader.read(buf.data(), at, static_cast<DWORD>(buf.size()), &n);
        at += n;
        if (r == HTTP_READ_END || r == HTTP_READ_FAILED) break;
        if (r == HTTP_READ_NOT_YET) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LT(reader.CurrentBandwidth(), top);
}

}  // namespace
