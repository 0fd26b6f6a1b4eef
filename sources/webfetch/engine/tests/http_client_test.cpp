// The HTTP client and the http:// reader against the Python test server.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "net_env.h"
#include "webfetch_engine/hls_reader.h"
#include "webfetch_engine/http_socket.h"

namespace {

using namespace wftest;

struct Opened {
    HRESULT hr = E_FAIL;
    std::unique_ptr<CHttpSocket> socket;
};

Opened Open(const std::string& path, int mode = HTTP_MODE_PLAIN, DWORD receiveTimeoutMs = 6000,
            const int* warnings = nullptr, DWORD openLimitMs = CHttpSocket::kOpenLimitMs) {
    WebfetchEnv env = EngineEnv(receiveTimeoutMs);
    Opened o;
    o.socket.reset(CHttpSocket::createNew(Url(path).c_str(), &o.hr, warnings, nullptr, mode, &env,
                                          openLimitMs));
    return o;
}

// Reads [position, position + length) and checks it against the pattern.
::testing::AssertionResult ReadsPattern(CHttpSocket* s, LONGLONG position, DWORD length) {
    std::vector<BYTE> buf(length);
    DWORD n = 0;
    HRESULT r = ReadWaiting([&](DWORD* a) { return s->read(buf.data(), position, length, a); }, &n);
    if (r != S_OK || n != length)
        return ::testing::AssertionFailure()
               << "status " << r << ", " << n << " bytes at " << position;
    for (DWORD i = 0; i < length; ++i) {
        if (buf[i] != PatternByte(position + i))
            return ::testing::AssertionFailure() << "byte " << position + i << " differs";
    }
    return ::testing::AssertionSuccess();
}

TEST(HttpClient, PlainFileReadsByteExactAndEndsAtItsLength) {
    Opened o = Open("/files/small.bin");
    ASSERT_EQ(S_OK, o.hr);
    EXPECT_TRUE(ReadsPattern(o.socket.get(), 0, 1000));
    EXPECT_TRUE(ReadsPattern(o.socket.get(), 150000, 50000));
    EXPECT_TRUE(ReadsPattern(o.socket.get(), 10, 10));
    LONGLONG received = 0;
    EXPECT_EQ(static_cast<LONGLONG>(kSmallSize), o.socket->Size(&received));
    BYTE buf[100];
    DWORD n = 7;
    EXPECT_EQ(HTTP_READ_END, o.socket->read(buf, kSmallSize, 100, &n));
    EXPECT_EQ(0u, n);
    DWORD got = 0;
    EXPECT_EQ(
        HTTP_READ_END,
        ReadWaiting([&](DWORD* a) { return o.socket->read(buf, kSmallSize - 40, 100, a); }, &got));
    EXPECT_EQ(40u, got);
    EXPECT_EQ(E_INVALIDARG, o.socket->read(nullptr, 0, 1, &n));
}

TEST(HttpClient, ResponseFormsThatServeTheFile) {
    const char* paths[] = {"/chunked/small.bin",
                           "/oddchunks/small.bin",
                           "/lower/small.bin",
                           "/absredirect/3/files/small.bin",
                           "/norange/small.bin",
                           "/closeonce/small.bin",
                           "/absredirect/10/files/small.bin"};
    for (const char* path : paths) {
        Opened o = Open(path);
        ASSERT_EQ(S_OK, o.hr) << path;
        EXPECT_TRUE(ReadsPattern(o.socket.get(), 0, kSmallSize)) << path;
    }
}

TEST(HttpClient, RefusedResponses) {
    const char* paths[] = {"/absredirect/11/files/small.bin",
                           "/loop",
                           "/tohttps/small.bin",
                           "/nolocation",
                           "/contentloc/small.bin",
                           "/status/404",
                           "/redirect/1/files/small.bin"};
    for (const char* path : paths) {
        auto start = std::chrono::steady_clock::now();
        Opened o = Open(path);
        EXPECT_EQ(E_FAIL, o.hr) << path;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << path;
    }
}

TEST(HttpClient, ServerUnavailableGetsHttp10Requests) {
    Opened o = Open("/unavail/2/small.bin");
    ASSERT_EQ(S_OK, o.hr);
    EXPECT_TRUE(o.socket->Http10());
    EXPECT_TRUE(ReadsPattern(o.socket.get(), 0, kSmallSize));
    std::string port = std::to_string(Env().server.port());
    std::string first = "GET /unavail/2/small.bin HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                        "\r\nUser-Agent: Velquin. Inc.\r\nConnection: close\r\nAccept: */*\r\n\r\n";
    std::string later = "GET /unavail/2/small.bin HTTP/1.0\r\nHost: 127.0.0.1:" + port +
                        "\r\nUser-Agent: Velquin. Inc.\r\nAccept: */*\r\n\r\n";
    EXPECT_EQ(first + later + later, Heads("/unavail/2/small.bin"));
}

TEST(HttpClient, TruncatedBodyEndsWhereItStopped) {
    Opened o = Open("/truncate/small.bin");
    ASSERT_EQ(S_OK, o.hr);
    std::vector<BYTE> buf(kSmallSize);
    DWORD n = 0;
    HRESULT r =
        ReadWaiting([&](DWORD* a) { return o.socket->read(buf.data(), 0, kSmallSize, a); }, &n);
    EXPECT_EQ(HTTP_READ_END, r);
    EXPECT_EQ(kSmallSize / 2, n);
    EXPECT_EQ(static_cast<LONGLONG>(kSmallSize / 2), o.socket->Size(nullptr));
    EXPECT_EQ(HTTP_READ_END, o.socket->read(buf.data(), kSmallSize / 2 + 10, 10, &n));
}

// Generous: the time-outs are 300 ms and 1.5 s, the bound only tells an end
// from a hang on a loaded machine.
constexpr auto kSilenceBound = std::chrono::seconds(30);

TEST(HttpClient, HeadersThenSilenceFailsTheOpenInBoundedTime) {
    auto start = std::chrono::steady_clock::now();
    Opened o = Open("/silence/small.bin", HTTP_MODE_PLAIN, 300, nullptr, 1500);
    // The probe gives up; the open itself succeeded with the Content-Type's kind.
    EXPECT_EQ(S_OK, o.hr);
    o.socket.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, kSilenceBound);
    WebfetchEnv env = EngineEnv(300);
    start = std::chrono::steady_clock::now();
    HRESULT hr = S_OK;
    CHlsReader reader(Url("/silence/small.bin").c_str(), 60, 60, &hr, 0, &env, 1500);
    ASSERT_EQ(S_OK, hr);
    EXPECT_EQ(E_FAIL, reader.init());
    EXPECT_LT(std::chrono::steady_clock::now() - start, kSilenceBound);
}

TEST(HttpClient, RingKeepsOneBlockBackAndRestartsFurther) {
    Opened o = Open("/files/big.bin");
    ASSERT_EQ(S_OK, o.hr);
    const DWORD step = 1000000;
    // BufferSize 20000: three blocks of 6,666,666 bytes; read into the third.
    for (LONGLONG pos = 0; pos < 14000000; pos += step)
        ASSERT_TRUE(ReadsPattern(o.socket.get(), pos, step));
    std::string heads = Heads("/files/big.bin");
    EXPECT_EQ(0u, Count(heads, "Range:"));
    EXPECT_TRUE(ReadsPattern(o.socket.get(), 7000000, 1000));  // one block back: from the buffer
    EXPECT_EQ(0u, Count(Heads("/files/big.bin"), "Range:"));
    EXPECT_TRUE(ReadsPattern(o.socket.get(), 100000, 1000));  // two blocks back: downloaded again
    EXPECT_EQ(1u, Count(Heads("/files/big.bin"), "Range: bytes=100000-\r\n"));
    EXPECT_TRUE(ReadsPattern(o.socket.get(), 23000000, 1000));  // far ahead
    EXPECT_EQ(1u, Count(Heads("/files/big.bin"), "Range: bytes=23000000-\r\n"));
}

TEST(HttpClient, ContentKinds) {
    struct Case {
        const char* path;
        int kind;
    } cases[] = {
        {"/files/media/clip.flv", 10},
        {"/files/media/clip.mp4", 5},
        {"/files/media/clip.mkv", 16},
        {"/files/media/clip.avi", 2},
        {"/files/media/clip.wav", 12},
        {"/files/media/clip.ogg", 13},
        {"/files/media/clip.flac", 14},
        {"/files/media/clip.asf", 8},
        {"/files/media/clip.mxf", 17},
        {"/files/media/clip.ts", 4},
        {"/files/media/list.m3u8", 20},
        {"/ctype/video/x-flv/small.bin", 10},
        {"/ctype/VIDEO/X-MS-ASF/small.bin", 1},
        {"/ctype/video/mp4/small.bin", 5},
        {"/files/small.bin", 4},
    };
    for (const auto& c : cases) {
        Opened o = Open(c.path);
        ASSERT_EQ(S_OK, o.hr) << c.path;
        EXPECT_EQ(c.kind, o.socket->ContentKind()) << c.path;
    }
}

TEST(HttpReader, PlaylistIsPlayedAsHlsAndUnknownLengthIsLive) {
    WebfetchEnv env = EngineEnv();
    HRESULT hr = S_OK;
    CHlsReader playlist(Url("/files/media/list.m3u8").c_str(), 60, 60, &hr, 0, &env);
    ASSERT_EQ(S_OK, playlist.init());
    EXPECT_TRUE(playlist.IsHls());
    EXPECT_EQ(kHlsContentKind, playlist.ContentKind());
    CHlsReader chunked(Url("/chunked/small.bin").c_str(), 60, 60, &hr, 0, &env);
    ASSERT_EQ(S_OK, chunked.init());
    EXPECT_TRUE(chunked.IsLive());
    CHlsReader plain(Url(" /files/small.bin ").c_str(), 60, 60, &hr, 0, &env);
    EXPECT_EQ(E_FAIL, plain.init());  // the space stays inside the URL
    CHlsReader trimmed((u"  " + Url("/files/small.bin") + u"\t").c_str(), 60, 60, &hr, 0, &env);
    ASSERT_EQ(S_OK, trimmed.init());
    EXPECT_FALSE(trimmed.IsLive());
    EXPECT_EQ(static_cast<LONGLONG>(kSmallSize), trimmed.Size(nullptr));
}

}  // namespace
