// Location classification: scheme and host tables, extension tests, content
// types, DTCP parameters, and the probe of local folders and remote texts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine_env.h"
#include "plovexengine/classify.h"
#include "testsupport/net/test_server.h"
#include "testsupport/host_root_test.h"

using namespace enginetest;

namespace {

TEST(Classify, SchemesGiveTheirNetworkKinds) {
    struct Case {
        const char16_t* url;
        int kind;
    } cases[] = {
        {nullptr, kNetUnknown},
        {u"udp://239.0.0.1:1234", kNetUdp},
        {u"FTP://host/a.ts", kNetFtp},
        {u"RTSP://host/stream", kNetRtsp},
        {u"rtp://239.0.0.1:5004", kNetRtp},
        {u"http://host/a.mp4", kNetHttp},
        {u"http://host/ksv.content?id=1&url=udp://239.0.0.1:1234", kNetMediaServiceUdp},
        {u"http://host/ksv.content?url=UDP://239.0.0.1:1234", kNetMediaServiceUdp},
        {u"http://host/KSV.content?url=udp://239.0.0.1:1234", kNetHttp},
        {u"http://host/ksv.content?URL=udp://239.0.0.1:1234", kNetHttp},
        {u"http://host/ksv.content?url=http://x", kNetHttp},
        {u"rtmp://host/app", kNetRtmp},
        {u"mms://host/a.wmv", kNetUnknown},
        {u"C:\\media\\a.mp4", kNetUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.kind, ClassifyUrl(c.url)) << (c.url ? win32::Narrow(c.url) : "null");
}

TEST(Classify, LocalOrNumericHosts) {
    struct Case {
        const char16_t* url;
        bool local;
    } cases[] = {
        {nullptr, true},
        {u"C:\\a.mp4", true},
        {u"rtsp://host/x", true},
        {u"http://192.168.1.2:8080/a.mp4", true},
        {u"http://user:pw@10.0.0.1:80/x", true},
        {u"http://10.0.0.1", true},
        {u"http://10.0.0.1\\x", true},
        {u"http://user@example.com/x", false},
        {u"http://example.com:80/x", false},
        {u"http://localhost/x", true},
        {u"http://localhostile.example/x", true},  // a prefix test
        {u"http://10.0.0.1a/x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.local, IsLocalOrNumericHost(c.url) != 0)
            << (c.url ? win32::Narrow(c.url) : "null");
}

// The image test has three answers: 1 for an image, 0 for another extension and -1 for none, which
// covers null, "noext" and a bare trailing dot. The playlist test answers only 0 or 1 in these
// rows. Queries are not cut off, so "g.png?x=1" is no image, and the dot in "dir.v/file" counts as
// an extension although it belongs to the folder.
TEST(Classify, ImageAndPlaylistExtensions) {
    struct Case {
        const char16_t* url;
        int image, playlist;
    } cases[] = {
        {u"a.jpg", 1, 0},  {u"b.JPEG", 1, 0},     {u"http://h/c.Png", 1, 0}, {u"d.gif", 1, 0},
        {u"e.tif", 1, 0},  {u"f.bmp", 1, 0},      {u"g.png?x=1", 0, 0},      {u"h.mp4", 0, 0},
        {u"noext", -1, 0}, {u"dot.", -1, 0},      {u"list.m3u8", 0, 1},      {u"LIST.M3U", 0, 1},
        {u"a.m3", 0, 0},   {u"dir.v/file", 0, 0}, {nullptr, -1, 0},
    };
    for (const Case& c : cases) {
        std::string name = c.url ? win32::Narrow(c.url) : "null";
        EXPECT_EQ(c.image, IsImageExtension(c.url)) << name;
        EXPECT_EQ(c.playlist, IsPlaylistExtension(c.url)) << name;
    }
}

// Several types may share a kind: 4 and 15 both give 257 and differ only in the sub value, 106
// against 107, while 9 and 20 agree in both. Numbers without a mapping, such as 0, 1, 3, 24 and
// -1, give 0 for both.
TEST(Classify, ContentTypesConvertToMediaKinds) {
    struct Case {
        int type, kind, sub;
    } cases[] = {{2, 256, 0},   {4, 257, 106}, {15, 257, 107}, {5, 264, 0},   {6, 259, 0},
                 {7, 265, 0},   {8, 258, 0},   {9, 1280, 6},   {20, 1280, 6}, {10, 1025, 0},
                 {11, 1024, 0}, {12, 1, 0},    {13, 269, 0},   {14, 271, 0},  {16, 270, 0},
                 {17, 276, 0},  {18, 262, 0},  {19, 274, 0},   {21, 2, 0},    {22, 278, 0},
                 {23, 2304, 0}, {0, 0, 0},     {1, 0, 0},      {3, 0, 0},     {24, 0, 0},
                 {-1, 0, 0}};
    for (const Case& c : cases) {
        // Starts at a value no row expects, so a call that leaves the sub value unwritten fails
        // even where 0 is the right answer.
        int sub = -5;
        EXPECT_EQ(c.kind, MapContentTypeToMediaKind(&sub, c.type)) << c.type;
        EXPECT_EQ(c.sub, sub) << c.type;
    }
    // The sub value is optional: a null pointer for it must not change the kind returned.
    EXPECT_EQ(257, MapContentTypeToMediaKind(nullptr, 4));
}

// The host ends at '&' if there is one, else at ';'. That is why the second row's host takes in
// ";DTCP1PORT=8000", while the port is still read as 8000. The port is looked up on its own, so an
// empty host gives null and port 80 all the same. Key names must be in upper case.
TEST(Classify, DtcpHostAndPortFromProtocolInformation) {
    struct Case {
        const char16_t* text;
        const char16_t* host;  // null: none
        // A port is taken from 0 to 65535 at most: 65535 is stored, while 65536, a number too long
        // for an int, -2 and an empty value leave the caller's variable as it was.
        int port;              // -1: unchanged
    } cases[] = {
        {u"DLNA.ORG_PN=X;DTCP1HOST=192.168.0.5;DTCP1PORT=8000", u"192.168.0.5", 8000},
        {u"DTCP1HOST=192.168.0.5;DTCP1PORT=8000&x=1", u"192.168.0.5;DTCP1PORT=8000", 8000},
        {u"DTCP1HOST=10.0.0.1&DTCP1PORT=65535", u"10.0.0.1", 65535},
        {u"DTCP1HOST=10.0.0.1;DTCP1PORT=65536", u"10.0.0.1", -1},
        {u"DTCP1HOST=10.0.0.1;DTCP1PORT=99999999999", u"10.0.0.1", -1},
        {u"DTCP1HOST=10.0.0.1;DTCP1PORT=-2", u"10.0.0.1", -1},
        {u"DTCP1HOST=10.0.0.1;DTCP1PORT=", u"10.0.0.1", -1},
        {u"DTCP1HOST=;DTCP1PORT=80", nullptr, 80},
        {u"dtcp1host=10.0.0.1", nullptr, -1},
        {nullptr, nullptr, -1},
    };
    for (const Case& c : cases) {
        int port = -1;
        WCHAR* host = ParseDtcpHost(c.text, &port);
        std::string name = c.text ? win32::Narrow(c.text) : "null";
        if (c.host) {
            // Must stop the test here, because building a string from a null host on the next line
            // would be undefined.
            ASSERT_NE(nullptr, host) << name;
            EXPECT_EQ(std::u16string(c.host), std::u16string(host)) << name;
        } else {
            EXPECT_EQ(nullptr, host) << name;
        }
        EXPECT_EQ(c.port, port) << name;
        // The caller owns the returned host and gives it back with free. Rows without a host pass
        // null, which free ignores.
        std::free(host);
    }
    // The port pointer may be null when only the host is wanted.
    WCHAR* host = ParseDtcpHost(u"DTCP1HOST=1.2.3.4", nullptr);
    EXPECT_EQ(std::u16string(u"1.2.3.4"), std::u16string(host));
    std::free(host);
}

// VIDEO_TS or AUDIO_TS alone makes a folder a DVD, with or without a trailing slash. A folder with
// neither is taken for a Blu-ray, even an empty one, so BDMV is not what decides. A plain file and
// a missing path both give kNetLocalFile.
TEST(Classify, LocalFoldersProbeAsDiscs) {
    std::string root = testsupport::FreshFolder("probe_local");
    namespace fs = std::filesystem;
    fs::create_directories(root + "/dvd/VIDEO_TS");
    fs::create_directories(root + "/audio_only/AUDIO_TS");
    fs::create_directories(root + "/bluray/BDMV");
    fs::create_directories(root + "/empty");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // probe looks at it.
    std::ofstream(root + "/file.mp4") << "x";
    struct Case {
        std::string path;
        int kind;
    } cases[] = {
        {root + "/dvd", kNetDvd},           {root + "/dvd/", kNetDvd},
        {root + "/audio_only", kNetDvd},    {root + "/bluray", kNetBluray},
        {root + "/empty", kNetBluray},      {root + "/file.mp4", kNetLocalFile},
        {root + "/missing", kNetLocalFile},
    };
    for (const Case& c : cases) EXPECT_EQ(c.kind, ProbeMediaSource(Wide(c.path).c_str())) << c.path;
    EXPECT_EQ(kNetUnknown, ProbeMediaSource(nullptr));
    EXPECT_EQ(kNetUnknown, ProbeMediaSource(u""));
    EXPECT_EQ(kNetRtsp, ProbeMediaSource(u"rtsp://127.0.0.1/x"));
    // FileExists answers 1 for a folder too, not only for a plain file.
    EXPECT_EQ(1, FileExists(Wide(root + "/dvd/VIDEO_TS").c_str()));
    EXPECT_EQ(0, FileExists(Wide(root + "/dvd/AUDIO_TS").c_str()));
}

// A listing counts as a disc only with type "1": other.xml names VIDEO_TS under type "2" and stays
// plain http. A session description needs "v=0" and a line end after optional blanks and empty
// lines, so "v=01" is none. A 404 also falls back to kNetHttp.
TEST(Classify, RemoteTextsProbeAsListingsOrSessionDescriptions) {
    std::string root = testsupport::FreshFolder("probe_remote");
    // Binary mode keeps the line ends exactly as given, which the session description texts depend
    // on.
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(root + "/" + name, std::ios::binary) << text;
    };
    write("dvd.xml",
          "<?xml version=\"1.0\"?><contents "
          "type=\"1\"><item><name>VIDEO_TS</name></item></contents>");
    write("audio.xml", "<contents type=\"1\"><item><name>AUDIO_TS</name></item></contents>");
    write("bd.xml", "<contents type=\"1\"><item><name>BDMV</name></item></contents>");
    write("other.xml", "<contents type=\"2\"><item><name>VIDEO_TS</name></item></contents>");
    write("sdp.txt", "\r\n\r\nv=0\no=- 0 0 IN IP4 127.0.0.1\n");
    write("sdp_tabs.txt", "\t \nv=0\r\ns=x\r\n");
    write("not_sdp.txt", "v=01\n");
    write("page.html", "<html></html>");
    // Larger than any probe buffer, without a length up front: the probe
    // reads what arrived until its buffer is full and stops there.
    {
        // The inner block closes the stream, and so flushes the file, before the server starts to
        // hand it out.
        std::ofstream big(root + "/big.xml", std::ios::binary);
        // The item that decides comes first and the document is never closed. Thirty fillers of 1
        // MiB follow, so a probe that waited for a whole, well-formed text could not answer
        // kNetDvd.
        big << "<contents type=\"1\"><item><name>VIDEO_TS</name></item>";
        std::string filler(1 << 20, ' ');
        for (int i = 0; i < 30; ++i) big << filler;
    }
    nettest::TestServer server;
    ASSERT_TRUE(server.Start(root));
    struct Case {
        std::string path;
        int kind;
    } cases[] = {
        {"/files/dvd.xml", kNetDvd},
        {"/files/audio.xml", kNetDvd},
        {"/files/bd.xml", kNetBluray},
        {"/files/other.xml", kNetHttp},
        {"/files/sdp.txt", kNetSessionDescription},
        {"/files/sdp_tabs.txt", kNetSessionDescription},
        {"/files/not_sdp.txt", kNetHttp},
        {"/files/page.html", kNetHttp},
        {"/status/404", kNetHttp},
        // A long URL gives a buffer that holds the first chunk but not the
        // second: the text that arrived decides.
        {"/chunked/big.xml?pad=" + std::string(1500, 'p'), kNetDvd},
        {"/files/big.xml", kNetHttp},  // announced too long: nothing arrives
    };
    for (const Case& c : cases) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(c.kind, ProbeMediaSource(server.WUrl(c.path).c_str())) << c.path;
        // Bounds each probe's time once it has returned; a probe that never returns is not cut off
        // here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.path;
    }
}

}  // namespace
