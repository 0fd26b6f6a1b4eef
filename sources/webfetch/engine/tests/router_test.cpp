// The stream router over a scripted session and over HTTP.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fake_session.h"
#include "net_env.h"
#include "webfetch_engine/media_kind.h"
#include "webfetch_engine/url_stream.h"

namespace {

using namespace wftest;

// Checks CVqUrlStream over its two sources: a scripted session that logs the calls it gets, and
// HTTP from the local test server. The script and log are static, so SetUp resets them before each
// test. A test usually fills in the script, opens a stream on the fixture's environment and lock,
// and then compares status codes or log entries. The status numbers a read answers are the main
// contract pinned down here.
class Router : public ::testing::Test {
protected:
    void SetUp() override {
        SessionFactory::Reset();
        env.createSession = SessionFactory::Create;
    }
    std::unique_ptr<CVqUrlStream> Opened(HRESULT expected = S_OK,
                                         const VqStreamSettings& settings = {}) {
        std::unique_ptr<CVqUrlStream> s(new CVqUrlStream(settings, &lock, &env));
        // EXPECT_EQ, because ASSERT_EQ returns without a value and cannot be used in a function
        // that returns one.
        EXPECT_EQ(expected, s->Open(3, u"rtsp://host/a", nullptr));
        return s;
    }
    WebfetchEnv env;
    std::recursive_mutex lock;
};

TEST_F(Router, OpenCallsTheSessionInOrder) {
    VqStreamSettings settings;
    settings.localAddress = 0x0100007F;
    // Hint 4 reaches the session as the pair 257/106, while the scripted kind 264 comes back as
    // type 5, so the two directions of the mapping are told apart.
    settings.contentTypeHint = 4;
    settings.timeoutMs = 1500;
    settings.option2 = 3;
    SessionFactory::script.kind = 264;
    CVqUrlStream s(settings, &lock, &env);
    int kind = -1;
    ASSERT_EQ(S_OK, s.Open(3, u"rtsp://host/\u00e9", &kind));
    EXPECT_EQ(5, kind);
    // The order is part of the check: the local address and option 64 must be set before Open, the
    // output method, timeout and other options after it. 16777343 is 0x0100007F in decimal, and
    // the last letter of the URL arrives as the two UTF-8 bytes C3 A9.
    std::vector<std::string> expected = {"SpecifyLocalIPAddress 16777343",
                                         "SetOption 64 257/106",
                                         "Open rtsp://host/\xc3\xa9",
                                         "SetOutputDataMethod 2 null",
                                         "SetTimeout 1500",
                                         "SetOption 128 -2",
                                         "SetOption 2 3"};
    EXPECT_EQ(expected, SessionFactory::log);
    EXPECT_EQ(3, s.Id());
    s.Close();
    EXPECT_EQ("Release", SessionFactory::log.back());
}

// Three kinds of failure are kept apart: no URL gives E_POINTER, a factory that is null or refuses
// gives E_NOTIMPL, and a session's own error, here -7, passes through unchanged. After that last
// one the stream reports no URL.
TEST_F(Router, OpenFailures) {
    CVqUrlStream s(VqStreamSettings{}, &lock, &env);
    EXPECT_EQ(E_POINTER, s.Open(0, nullptr, nullptr));
    EXPECT_EQ(E_POINTER, s.Open(0, u"", nullptr));
    SessionFactory::refuse = true;
    EXPECT_EQ(E_NOTIMPL, s.Open(0, u"udp://1.2.3.4:5", nullptr));
    env.createSession = nullptr;
    CVqUrlStream bare(VqStreamSettings{}, &lock, &env);
    EXPECT_EQ(E_NOTIMPL, bare.Open(0, u"rtsp://host/a", nullptr));
    SessionFactory::refuse = false;
    env.createSession = SessionFactory::Create;
    SessionFactory::script.openResult = -7;
    CVqUrlStream failing(VqStreamSettings{}, &lock, &env);
    EXPECT_EQ(-7, failing.Open(0, u"rtsp://host/a", nullptr));
    EXPECT_EQ(nullptr, failing.Url());
}

TEST_F(Router, SessionReadStatuses) {
    struct Case {
        int session;
        long bytes;
        bool hadBlock;
        // Status 3 ends the stream and carries the byte count above the low byte: 100 bytes give
        // 100 << 8 | 5 = 0x6405, and no bytes give plain 5.
        HRESULT expected;
    } cases[] = {
        {0, -1, false, 0},
        {3, 100, false, 0x6405},
        {3, 0, false, 5},
        {4, 0, false, 4},
        {5, 0, false, E_FAIL},
        {8, 0, false, E_FAIL},
        {1, 0, false, E_FAIL},
        {2, 0, false, E_FAIL},
        {6, 0, false, E_FAIL},
        {7, 0, false, E_FAIL},
        {9, 0, false, E_FAIL},
        {9, 0, true, 17},
        {1, 0, true, 17},
        {10, 0, false, 10},
        {static_cast<int>(0x80004005), 0, false, E_FAIL},
    };
    for (const auto& c : cases) {
        SessionFactory::script.readStatus = c.session;
        SessionFactory::script.readBytes = c.bytes;
        auto s = Opened();
        BYTE block[4] = {1, 2, 3, 4};
        BYTE buf[200];
        DWORD n = 0;
        // The first read uses up the block, so the checked read below reaches the session.
        // Statuses 9 and 1 then answer 17, where a stream that had no block answers E_FAIL.
        if (c.hadBlock) {
            s->SetDataBlock(4, block);
            s->ReadAt(buf, 0, 200, &n, 0);  // hands the block over
        }
        EXPECT_EQ(c.expected, s->ReadAt(buf, 10, 200, &n, 0)) << c.session;
    }
}

// The sub kind decides the type for kinds 257 and 1280, as their rows show, and a pair without a
// type gives 0.
TEST_F(Router, MediaKindTables) {
    struct Case {
        int kind, sub, type;
    } cases[] = {
        {1, 0, 12},    {2, 0, 21},     {10, 0, 22},    {267, 0, 22},  {268, 0, 22},  {278, 0, 22},
        {256, 0, 2},   {257, 100, 15}, {257, 107, 15}, {257, 103, 4}, {257, 106, 4}, {257, 108, 0},
        {258, 0, 8},   {259, 0, 6},    {262, 0, 18},   {264, 0, 5},   {265, 0, 7},   {269, 0, 13},
        {270, 0, 16},  {271, 0, 14},   {274, 0, 19},   {276, 0, 17},  {773, 0, 10},  {1025, 0, 10},
        {1024, 0, 11}, {1280, 6, 20},  {1280, 5, 0},   {2304, 0, 23}, {3, 0, 0},
    };
    for (const auto& c : cases) {
        SessionFactory::script.kind = c.kind;
        SessionFactory::script.subKind = c.sub;
        auto s = Opened();
        int type = -1;
        EXPECT_EQ(S_OK, s->GetContentType(&type));
        EXPECT_EQ(c.type, type) << c.kind << "/" << c.sub;
    }
    // Every hint maps back to a kind that maps to the hint again.
    for (int hint = 2; hint <= 23; ++hint) {
        // The round trip is checked from the hint only, because several kinds share a type: 10,
        // 267, 268 and 278 all give 22. A kind of 0 means the hint has no counterpart, as for 9.
        MediaKindPair p = MediaKindFromContentType(hint);
        if (p.kind) {
            EXPECT_EQ(hint, ContentTypeFromMediaKind(p.kind, p.subKind)) << hint;
        }
    }
    EXPECT_EQ(0, MediaKindFromContentType(9).kind);
    EXPECT_EQ(0, MediaKindFromContentType(1).kind);
}

TEST_F(Router, OptionsCapabilitiesDurationAndSeek) {
    auto s = Opened();
    int seven = 7;
    // Opening has already logged calls, so the log is emptied to compare just the ones made here.
    SessionFactory::log.clear();
    EXPECT_EQ(S_OK, s->SetOption(1, &seven));
    EXPECT_EQ(S_OK, s->SetOption(1, nullptr));
    EXPECT_EQ(S_OK, s->SetOption(2, &seven));
    EXPECT_EQ(E_INVALIDARG, s->SetOption(3, &seven));
    // Option 1 travels by value as session option 16, with null sent as 0, while option 2 hands
    // the pointer itself on as option 32.
    EXPECT_EQ((std::vector<std::string>{"SetOption 16 7", "SetOption 16 0", "SetOption 32 ptr"}),
              SessionFactory::log);

    // 0x100 is set in each case. Seek type 0 adds 1, type 2 adds 0x202, and types 1 and 5 add
    // nothing.
    struct Caps {
        int seekType, caps;
    } caps[] = {{0, 0x101}, {2, 0x302}, {1, 0x100}, {5, 0x100}};
    for (const auto& c : caps) {
        s->Session();
        SessionFactory::last->s_.seekType = c.seekType;
        int got = 0;
        EXPECT_EQ(S_OK, s->GetCapabilities(&got));
        EXPECT_EQ(c.caps, got);
    }
    EXPECT_EQ(E_POINTER, s->GetCapabilities(nullptr));

    LONGLONG d = 0;
    EXPECT_EQ(E_FAIL, s->GetBaseDuration(&d));
    // The session counts in milliseconds and the stream in units of 100 ns, so 1234 becomes 1234 *
    // 10000 = 12340000.
    SessionFactory::last->s_.durationMs = 1234;
    EXPECT_EQ(S_OK, s->GetBaseDuration(&d));
    EXPECT_EQ(12340000, d);

    SessionFactory::log.clear();
    SessionFactory::last->s_.actualStartMs = 4000;
    LONGLONG t = 0, pos = 9;
    int mode = 0;
    // 50000000 units become 5000 ms in the Start call. The session reports that it really began at
    // 4000 ms, so the resulting time is 40000000, earlier than asked.
    EXPECT_EQ(S_OK, s->Seek(50000000, &t, &pos, &mode));
    EXPECT_EQ((std::vector<std::string>{"Start 5000 -1 null 17"}), SessionFactory::log);
    EXPECT_EQ(40000000, t);
    EXPECT_EQ(0, pos);
    EXPECT_EQ(3, mode);
    SessionFactory::last->s_.startResult = -1;
    EXPECT_EQ(E_FAIL, s->Seek(0, &t, &pos, &mode));

    SessionFactory::last->s_.live = 1;
    EXPECT_EQ(1, s->IsLive());
    LONGLONG available = 0;
    EXPECT_EQ(1000, s->Size(&available));
    EXPECT_EQ(500, available);
    EXPECT_EQ(1, s->Alignment());
}

TEST_F(Router, DataBlocksComeFirst) {
    auto s = Opened();
    BYTE block[32];
    for (int i = 0; i < 32; ++i) block[i] = static_cast<BYTE>(i + 1);
    BYTE buf[64] = {};
    DWORD n = 0;
    EXPECT_EQ(E_INVALIDARG, s->SetDataBlock(0, block));
    EXPECT_EQ(E_INVALIDARG, s->SetDataBlock(4, nullptr));
    EXPECT_EQ(S_OK, s->SetDataBlock(32, block));
    // Setting the same 32 bytes again answers S_FALSE; the changed block further down answers
    // S_OK.
    EXPECT_EQ(S_FALSE, s->SetDataBlock(32, block));
    // The 32 is a status, not the block's length; the copied length is in n. Position 999 plays no
    // part while a block is waiting.
    EXPECT_EQ(32, s->ReadAt(buf, 999, 16, &n, 0));  // new data, cut to the asked length
    EXPECT_EQ(16u, n);
    EXPECT_EQ(0, memcmp(buf, block, 16));
    // The 16 bytes that did not fit are dropped, since the next read goes to the stream.
    EXPECT_EQ(0, s->ReadAt(buf, 0, 64, &n, 0));  // the stream again
    EXPECT_EQ(0x5A, buf[0]);
    // Marking the stream makes the block already held readable again from its start, in full and
    // without another SetDataBlock, this time with status 16.
    s->MarkReassigned();
    EXPECT_EQ(16, s->ReadAt(buf, 0, 64, &n, 0));
    EXPECT_EQ(32u, n);
    block[0] = 99;
    EXPECT_EQ(S_OK, s->SetDataBlock(32, block));
    s->MarkReassigned();
    EXPECT_EQ(16, s->ReadAt(buf, 0, 64, &n, 0));  // reassigned wins over new data
    EXPECT_EQ(99, buf[0]);
}

TEST_F(Router, HttpStreams) {
    WebfetchEnv httpEnv = EngineEnv();
    // A working factory is supplied so that the empty log at the end proves that HTTP URLs do not
    // ask for a session.
    httpEnv.createSession = SessionFactory::Create;
    CVqUrlStream plain(VqStreamSettings{}, &lock, &httpEnv);
    int kind = -1;
    ASSERT_EQ(S_OK, plain.Open(0, Url("/files/media/clip.avi").c_str(), &kind));
    EXPECT_EQ(2, kind);
    int caps = 0;
    EXPECT_EQ(S_OK, plain.GetCapabilities(&caps));
    EXPECT_EQ(0x100, caps);
    EXPECT_EQ(0, plain.IsLive());
    EXPECT_EQ(E_UNEXPECTED, plain.SetOption(1, nullptr));
    BYTE buf[16];
    DWORD n = 0;
    // A read past the end answers the end, not a failure.
    EXPECT_EQ(5, plain.ReadAt(buf, 1 << 30, 16, &n, 0));
    LONGLONG total = plain.Size(nullptr);
    // Only 16 of the 32 bytes exist, and they arrive together with the end: 16 << 8 | 5 = 0x1005.
    EXPECT_EQ(0x1005,
              ReadWaiting([&](DWORD* a) { return plain.ReadAt(buf, total - 16, 32, a, 0); }, &n));

    CVqUrlStream live(VqStreamSettings{}, &lock, &httpEnv);
    ASSERT_EQ(S_OK, live.Open(0, Url("/chunked/small.bin").c_str(), nullptr));
    EXPECT_EQ(S_OK, live.GetCapabilities(&caps));
    // Unlike the plain file with 0x100, this stream counts as live and also has capability bit 1.
    EXPECT_EQ(0x101, caps);
    EXPECT_EQ(1, live.IsLive());
    EXPECT_TRUE(SessionFactory::log.empty());
}

TEST_F(Router, HttpStreamWithABlockOpensAtTheFirstRead) {
    WebfetchEnv httpEnv = EngineEnv();
    CVqUrlStream s(VqStreamSettings{}, &lock, &httpEnv);
    BYTE block[964] = {};
    ASSERT_EQ(S_OK, s.SetDataBlock(964, block));
    s.MarkReassigned();
    ASSERT_EQ(S_OK, s.Open(0, Url("/files/small.bin").c_str(), nullptr));
    // While the block is waiting the size is the largest LONGLONG and the stream counts as live,
    // although small.bin has a fixed length.
    EXPECT_EQ(0x7FFFFFFFFFFFFFFFLL, s.Size(nullptr));
    EXPECT_EQ(1, s.IsLive());
    std::vector<BYTE> buf(2000, 0xEE);
    DWORD n = 0;
    // The block is delivered alone: 964 bytes are returned and the rest of the 2000 is not filled
    // from the URL.
    EXPECT_EQ(16, s.ReadAt(buf.data(), 0, 2000, &n, 0));
    EXPECT_EQ(964u, n);
    EXPECT_EQ(0, buf[963]);
    // Position 0 is read again and now gives the start of the file, so the block's bytes do not
    // count towards stream positions.
    EXPECT_EQ(0, ReadWaiting([&](DWORD* a) { return s.ReadAt(buf.data(), 0, 2000, a, 0); }, &n));
    EXPECT_EQ(PatternByte(1999), buf[1999]);
}

}  // namespace
