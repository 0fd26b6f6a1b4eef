// The HTTP client's texts: URLs, requests, response headers, chunk sizes
// and the content probe.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "webfetch_engine/http_text.h"

namespace {

using namespace http_text;

TEST(HttpText, UrlsAreEncodedAndSplit) {
    struct Case {
        const char16_t* url;
        bool ok;
        const char* scheme;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {u"http://example.com/a b?x=1#f", true, "http", "example.com", 80, "/a%20b?x=1#f"},
        {u"HTTP://user:pw@host:8080/p", true, "HTTP", "host", 8080, "/p"},
        {u"http://[::1]:81/v", true, "http", "::1", 81, "/v"},
        {u"http://host?q", true, "http", "host", 80, "?q"},
        {u"http://host", true, "http", "host", 80, ""},
        {u"http://h/\u00e9\u4e2d", true, "http", "h", 80, "/%C3%A9%E4%B8%AD"},
        {u"http://host:99999/", false, "", "", 0, ""},
        {u"http://host:/", false, "", "", 0, ""},
        {u"http://host:8a/", false, "", "", 0, ""},
        {u"nocolon", false, "", "", 0, ""},
        {u"verylongscheme://h/", false, "", "", 0, ""},
        {u"http://[::1/", false, "", "", 0, ""},
        {u"http:///path", false, "", "", 0, ""},
    };
    for (const auto& c : cases) {
        UrlParts p;
        ASSERT_EQ(c.ok, PrepareUrl(c.url, &p)) << c.path;
        if (!c.ok) continue;
        EXPECT_STREQ(c.scheme, p.scheme);
        EXPECT_STREQ(c.host, p.host);
        EXPECT_EQ(c.port, p.port);
        EXPECT_STREQ(c.path, p.path);
    }
    UrlParts p;
    std::u16string longHost = u"http://" + std::u16string(300, u'h') + u"/";
    EXPECT_FALSE(PrepareUrl(longHost.c_str(), &p));
    std::u16string longPath = u"http://h/" + std::u16string(3000, u'p');
    EXPECT_FALSE(PrepareUrl(longPath.c_str(), &p));
    std::u16string longUser = u"http://" + std::u16string(301, u'u') + u"@h/";
    EXPECT_FALSE(PrepareUrl(longUser.c_str(), &p));
    EXPECT_FALSE(PrepareUrl(nullptr, &p));
}

TEST(HttpText, TracedUrlsDropTheUserPart) {
    struct Case {
        const char16_t* url;
        const char* traced;
    } cases[] = {
        {u"http://user:pw@host:81/a@b", "http://host:81/a@b"},
        {u"http://host/a@b", "http://host/a@b"},
        {u"http://a@b@host?x", "http://host?x"},
        {u"udp://pw@239.1.1.1:5", "udp://239.1.1.1:5"},
        {u"plain", "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.traced, UrlForTrace(c.url));
}

TEST(HttpText, RequestTexts) {
    UrlParts p;
    ASSERT_TRUE(PrepareUrl(u"http://h:8080/x", &p));
    char out[kRequestSize];
    BuildRequest(out, sizeof out, p, 0, false);
    EXPECT_STREQ(
        "GET /x HTTP/1.1\r\nHost: h:8080\r\nUser-Agent: Velquin. Inc.\r\nConnection: close\r\n"
        "Accept: */*\r\n\r\n",
        out);
    BuildRequest(out, sizeof out, p, 1234, false);
    EXPECT_NE(nullptr, strstr(out, "Connection: close\r\nRange: bytes=1234-\r\nAccept"));
    BuildRequest(out, sizeof out, p, 1234, true);
    EXPECT_STREQ(
        "GET /x HTTP/1.0\r\nHost: h:8080\r\nUser-Agent: Velquin. Inc.\r\nAccept: */*\r\n\r\n", out);
    ASSERT_TRUE(PrepareUrl(u"http://h", &p));
    BuildRequest(out, sizeof out, p, 0, true);
    EXPECT_EQ(0, strncmp(out, "GET / HTTP/1.0\r\nHost: h\r\n", 25));
    EXPECT_EQ(0u, BuildRequest(out, 20, p, 0, true));
}

TEST(HttpText, StatusLines) {
    struct Case {
        const char* header;
        int status;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n", 200}, {"HTTP/1.0 503 x\r\n", 503},
        {"HTTP/1.1 302\r\n", 302},        {"HTTP/2.0 200 OK\r\n", -1},
        {"HTTP/1.1 20 OK\r\n", -1},       {"HTTP/1.1 2000\r\n", -1},
        {"ICY 200 OK\r\n", -1},           {"", -1},
        {"HTTP/1.1 abc\r\n", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.status, ParseStatus(c.header)) << c.header;
}

TEST(HttpText, HeaderLookup) {
    const char* h =
        "HTTP/1.1 302 Found\r\nContent-Location: http://wrong/\r\nX-Location: no\r\n"
        "location:   http://right/a\r\ncontent-length: 12\r\nEmpty:\r\n\r\n";
    char v[64];
    EXPECT_EQ(14, FindHeader(h, "Location", v, sizeof v));
    EXPECT_STREQ("http://right/a", v);
    EXPECT_EQ(2, FindHeader(h, "Content-Length", v, sizeof v));
    EXPECT_STREQ("12", v);
    EXPECT_EQ(0, FindHeader(h, "Empty", v, sizeof v));
    EXPECT_EQ(-1, FindHeader(h, "Transfer-Encoding", v, sizeof v));
    EXPECT_STREQ("", v);
    EXPECT_EQ(4, FindHeader(h, "Location", v, 5));
    EXPECT_STREQ("http", v);
    EXPECT_EQ(
        -1, FindHeader("Location: x\r\n\r\n", "Location", v, sizeof v));  // not on the status line
}

TEST(HttpText, LengthsAndChunkSizes) {
    LONGLONG v = 0;
    EXPECT_TRUE(ParseLength("12345", &v));
    EXPECT_EQ(12345, v);
    EXPECT_TRUE(ParseLength("7  ", &v));
    EXPECT_FALSE(ParseLength("", &v));
    EXPECT_FALSE(ParseLength("-1", &v));
    EXPECT_FALSE(ParseLength("12a", &v));
    EXPECT_FALSE(ParseLength("1234567890123456789", &v));
    struct Case {
        const char* line;
        LONGLONG size;
    } cases[] = {{"1a", 26},
                 {"1A;ext=1", 26},
                 {" ff ", 255},
                 {"0", 0},
                 {"0;last", 0},
                 {"", -1},
                 {"g", -1},
                 {"12 x", -1},
                 {"fffffffffffffff", 0xfffffffffffffffLL},
                 {"1000000000000000", -1}};
    for (const auto& c : cases) EXPECT_EQ(c.size, ParseChunkSize(c.line, strlen(c.line))) << c.line;
}

TEST(HttpText, ProbeTable) {
    auto head = [](const char* text, size_t n) {
        std::string s(text, n);
        s.resize(16, '\0');
        return ProbeHead(reinterpret_cast<const BYTE*>(s.data()));
    };
    struct Case {
        const char* bytes;
        size_t n;
        int kind;
    } cases[] = {
        {"FLV\x01", 4, KIND_FLV},
        {"CWS", 3, KIND_SWF},
        {"ID3", 3, KIND_MP3},
        {"RIFF....AVI ", 12, KIND_AVI},
        {"RIFF....WAVE", 12, KIND_WAV},
        {"RIFF....CDXA", 12, KIND_NONE},
        {"\x30\x26\xB2\x75", 4, KIND_WMV},
        {"\x1A\x45\xDF\xA3", 4, KIND_MKV},
        {".RMF", 4, KIND_REAL},
        {"OggS", 4, KIND_OGG},
        {"fLaC", 4, KIND_FLAC},
        {"....ftyp", 8, KIND_MP4},
        {"....moov", 8, KIND_QUICKTIME},
        {"#EXTM3U\n", 8, KIND_M3U8},
        {"\r\n \t#EXTM3U", 11, KIND_M3U8},
        {"\r\n\r\n\r\n\r\n\r#EXTM3U", 16, KIND_NONE},
        {"\x06\x0E\x2B\x34\x02\x05\x01\x99\x0D\x01\x02\x01\x01\x02", 14, KIND_MXF},
        {"\xB7\xD8\x00\x20\x37\x49\xDA\x11\xA6\x4E\x00\x07\xE9\x5E\xAD\x8D", 16, KIND_WTV},
        {"plain text", 10, KIND_NONE},
    };
    for (const auto& c : cases) EXPECT_EQ(c.kind, head(c.bytes, c.n)) << c.bytes;
    std::string ts(817, '\0');
    for (size_t at : {5, 193, 381}) ts[at] = 0x47;
    EXPECT_EQ(KIND_MPEG, ProbeTs(reinterpret_cast<const BYTE*>(ts.data()), ts.size()));
    ts[381] = 0;
    EXPECT_EQ(KIND_NONE, ProbeTs(reinterpret_cast<const BYTE*>(ts.data()), ts.size()));
    EXPECT_EQ(KIND_NONE, ProbeTs(reinterpret_cast<const BYTE*>(ts.data()), 816));
    EXPECT_EQ(KIND_FLV, KindFromContentType("VIDEO/X-FLV"));
    EXPECT_EQ(KIND_NONE, KindFromContentType("video/x-flv; x"));
}

TEST(HttpText, RandomHeaderTextIsAnsweredSafely) {
    std::mt19937 rng(5);
    const char* pieces[] = {"HTTP/1.1 ",           "200", "\r\n", "Location:", "Content-Length: ",
                            "9999999999999999999", ":",   " ",    "\n",        "chunked",
                            "Transfer-Encoding: ", "\0",  "\xff", "location"};
    for (int round = 0; round < 2000; ++round) {
        std::string h;
        int parts = rng() % 40;
        for (int i = 0; i < parts; ++i) h += pieces[rng() % (sizeof pieces / sizeof *pieces)];
        char v[32];
        ParseStatus(h.c_str());
        int n = FindHeader(h.c_str(), "Location", v, sizeof v);
        EXPECT_LT(n, 10240);
        EXPECT_LT(strlen(v), sizeof v);
        LONGLONG len;
        if (FindHeader(h.c_str(), "Content-Length", v, sizeof v) >= 0 && ParseLength(v, &len)) {
            EXPECT_GE(len, 0);
        }
        ParseChunkSize(h.data(), h.size());
    }
}

}  // namespace
