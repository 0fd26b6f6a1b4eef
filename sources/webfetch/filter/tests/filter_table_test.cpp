// The filter's parameter codes, open lists, reassignments and its pins,
// over scripted sessions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "baseclasses/amalloc.h"
#include "fake_session.h"
#include "testsupport/pull_sink.h"
#include "ravobase/runtime.h"
#include "url_src_filter.h"

namespace {

using namespace wftest;
using testsupport::Puller;
using testsupport::PullSink;

// Units of 100 ns in one second. The pins carry byte positions as sample times scaled by this, so
// byte 990 is the time 9900000000.
constexpr LONGLONG kUnits = 10000000;

// Builds the filter directly, without modules, registry or graph, and checks it through the calls
// its sessions write to SessionFactory::log. That log is static and also collects the calls made
// while opening, so tests clear it just before the step they measure.
class FilterTable : public ::testing::Test {
protected:
    void SetUp() override {
        // The script and the log outlive a test. Without the reset, an openResult of -9 set by one
        // test would make the opens of the next one fail.
        SessionFactory::Reset();
        HRESULT hr = S_OK;
        filter = new CVqUrlSrcFilter(nullptr, &hr);
        // A new object starts with no references, so this one makes the fixture its owner until
        // TearDown.
        filter->NonDelegatingAddRef();
        ASSERT_EQ(S_OK, hr);
    }
    void TearDown() override {
        // A test that connects the sink must disconnect both ends before it gets here, because
        // connected pins hold references to each other.
        if (sink) sink->NonDelegatingRelease();
        filter->NonDelegatingRelease();
    }
    // Opens two sessions with ids 10 and 20.
    HRESULT OpenTwo(int code = HTTPSRC_OPEN_LIST) {
        // The array has no initializer, so an entry is cleared before it is filled; fields not set
        // afterwards are then zero or null.
        entries[0] = {};
        entries[0].id = 10;
        entries[0].url = u"udp://239.1.1.1:1234";
        entries[1] = {};
        entries[1].id = 20;
        entries[1].url = u"rtsp://host/b";
        HttpSrcOpenList list = {2, entries};
        return filter->SetParameter(code, &list);
    }
    // Counts log lines that equal the text as a whole; a longer line that merely contains it does
    // not count.
    size_t Logged(const std::string& line) {
        return static_cast<size_t>(
            std::count(SessionFactory::log.begin(), SessionFactory::log.end(), line));
    }
    CAsyncStreamPin* Pin(int i) { return static_cast<CAsyncStreamPin*>(filter->GetPin(i)); }

    CVqUrlSrcFilter* filter = nullptr;
    HttpSrcOpenEntry entries[2];
    PullSink* sink = nullptr;
};

TEST(UrlForms, LocalAddressGoesBeforeTheHost) {
    struct Case {
        const char16_t* url;
        const char16_t* text;
        const char16_t* expected;  // null: the URL is used as given
    } cases[] = {
        {u"udp://239.1.1.1:1234", u"10.0.0.5", u"udp://10.0.0.5@239.1.1.1:1234"},
        {u"UDP://user@239.1.1.1:1234/x", u"10.0.0.5", u"UDP://10.0.0.5@239.1.1.1:1234/x"},
        {u"rtp://a/b@c", u"ip", u"rtp://ip@a/b@c"},
        {u"rtsp://h/x", u"ip", nullptr},
        {u"http://h/x", u"ip", nullptr},
        {u"udp://h", u"", nullptr},
        {u"udp://h", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        WCHAR* built = UrlWithLocalAddress(c.url, c.text);
        if (!c.expected) {
            EXPECT_EQ(nullptr, built);
        } else {
            ASSERT_NE(nullptr, built);
            EXPECT_EQ(std::u16string(c.expected), std::u16string(built));
        }
        Ravo_Free(built);
    }
}

TEST_F(FilterTable, OpenListOpensEverySessionWithItsEntry) {
    entries[0] = {};
    entries[0].id = 1;
    entries[0].url = u"udp://239.1.1.1:1234";
    entries[0].localAddressText = u"10.0.0.5";
    entries[0].localAddress = 77;
    entries[0].option1 = 7;
    entries[0].timeoutMs = 3000;
    // The second entry sets only its id and URL. The counts of one below therefore also show that
    // the address, timeout and option of the first entry did not reach the second session.
    entries[1] = {};
    entries[1].id = 2;
    entries[1].url = u"rtsp://host/b";
    HttpSrcOpenList list = {2, entries};
    ASSERT_EQ(S_OK, filter->SetParameter(HTTPSRC_OPEN_LIST, &list));
    EXPECT_EQ(2, filter->GetPinCount());
    EXPECT_EQ(1u, Logged("Open udp://10.0.0.5@239.1.1.1:1234"));
    EXPECT_EQ(1u, Logged("Open rtsp://host/b"));
    EXPECT_EQ(1u, Logged("SpecifyLocalIPAddress 77"));
    EXPECT_EQ(1u, Logged("SetTimeout 3000"));
    EXPECT_EQ(1u, Logged("SetOption 1 7"));

    // Bad lists are refused before anything is closed, which is why both pins are still there
    // after the three calls.
    EXPECT_EQ(E_POINTER, filter->SetParameter(HTTPSRC_OPEN_LIST, nullptr));
    HttpSrcOpenList empty = {0, entries};
    EXPECT_EQ(E_INVALIDARG, filter->SetParameter(HTTPSRC_OPEN_LIST, &empty));
    HttpSrcOpenList noEntries = {1, nullptr};
    EXPECT_EQ(E_INVALIDARG, filter->SetParameter(HTTPSRC_OPEN_LIST, &noEntries));
    EXPECT_EQ(2, filter->GetPinCount());

    // A failing open takes every pin and stream with it.
    SessionFactory::script.openResult = -9;
    // The same list opened well above, so only the scripted result differs, and that result
    // reaches the caller unchanged.
    EXPECT_EQ(-9, filter->SetParameter(HTTPSRC_OPEN_LIST, &list));
    EXPECT_EQ(0, filter->GetPinCount());
    int type = 0;
    EXPECT_EQ(E_UNEXPECTED, filter->GetContentType(&type));
}

TEST_F(FilterTable, ParameterCodesReachTheirStreams) {
    ASSERT_EQ(S_OK, OpenTwo());
    // expected is the complete log of one call, so two equal lines mean that both streams got it.
    // HTTPSRC_STREAM_VALUE packs a stream index into the upper 16 bits and the value into the
    // lower: (1 << 16) | 9 sends 9 to stream 1 alone. Indexes 5 and 0xFFFF match neither stream
    // and go to both.
    struct Case {
        int code;
        // False passes a null pointer, which is accepted: the timeout then becomes -2 and session
        // option 4 becomes 0. A value of 5 for option 4 arrives as 1, so only zero or non-zero
        // counts.
        bool hasValue;
        int value;
        std::vector<std::string> expected;
    } cases[] = {
        {HTTPSRC_TIMEOUT, true, 2500, {"SetTimeout 2500", "SetTimeout 2500"}},
        {HTTPSRC_TIMEOUT, false, 0, {"SetTimeout -2", "SetTimeout -2"}},
        {HTTPSRC_LOCAL_ADDRESS, true, 77, {"SpecifyLocalIPAddress 77"}},
        {HTTPSRC_CONTENT_HINT, true, 5, {"SetOption 64 264/0", "SetOption 64 264/0"}},
        {HTTPSRC_STREAM_VALUE, true, (1 << 16) | 9, {"SetOption 8 9"}},
        {HTTPSRC_STREAM_VALUE, true, (5 << 16) | 3, {"SetOption 8 3", "SetOption 8 3"}},
        {HTTPSRC_STREAM_VALUE,
         true,
         static_cast<int>(0xFFFF0004u),
         {"SetOption 8 4", "SetOption 8 4"}},
        {HTTPSRC_SESSION_OPTION4, true, 5, {"SetOption 4 1", "SetOption 4 1"}},
        {HTTPSRC_SESSION_OPTION4, false, 0, {"SetOption 4 0", "SetOption 4 0"}},
        {HTTPSRC_BANDWIDTH, true, 100, {}},
    };
    for (const auto& c : cases) {
        SessionFactory::log.clear();
        int v = c.value;
        EXPECT_EQ(S_OK, filter->SetParameter(c.code, c.hasValue ? &v : nullptr)) << c.code;
        EXPECT_EQ(c.expected, SessionFactory::log) << c.code << " " << c.value;
    }
    // The timeout block goes to streams opened later.
    int timeout = 4321;
    filter->SetParameter(HTTPSRC_TIMEOUT, &timeout);
    // Cleared after the timeout was set, since the two open sessions log it too; the line counted
    // below can then only come from the newly loaded one.
    SessionFactory::log.clear();
    ASSERT_EQ(S_OK, filter->Load(u"rtsp://host/c", nullptr));
    EXPECT_EQ(1u, Logged("SetTimeout 4321"));
}

TEST_F(FilterTable, StreamDataListReassignsStreamsToPins) {
    ASSERT_EQ(S_OK, OpenTwo());
    IAsyncStream* first = Pin(0)->Stream();
    IAsyncStream* second = Pin(1)->Stream();
    BYTE a[8] = {1, 1, 1, 1, 1, 1, 1, 1}, b[8] = {2, 2, 2, 2, 2, 2, 2, 2};

    // Both items name stream 10. The list is checked as a whole before it is applied, so the pin
    // keeps its stream and no session is called, not even for the first item.
    HttpSrcStreamData dup[2] = {{10, 4000, a, 8}, {10, 4000, b, 8}};
    HttpSrcStreamDataList dupList = {2, dup};
    SessionFactory::log.clear();
    EXPECT_EQ(E_INVALIDARG, filter->SetParameter(HTTPSRC_STREAM_DATA_LIST, &dupList));
    EXPECT_EQ(first, Pin(0)->Stream());
    EXPECT_TRUE(SessionFactory::log.empty());

    // Three items are more than the two open streams.
    HttpSrcStreamData tooMany[3] = {};
    HttpSrcStreamDataList tooManyList = {3, tooMany};
    EXPECT_EQ(E_INVALIDARG, filter->SetParameter(HTTPSRC_STREAM_DATA_LIST, &tooManyList));
    EXPECT_EQ(E_POINTER, filter->SetParameter(HTTPSRC_STREAM_DATA_LIST, nullptr));

    // The position in the list is the pin and the id is the stream: the first item, id 20, moves
    // the second stream to pin 0.
    HttpSrcStreamData swap[2] = {{20, 4000, b, 8}, {10, 4000, a, 8}};
    HttpSrcStreamDataList swapList = {2, swap};
    EXPECT_EQ(S_OK, filter->SetParameter(HTTPSRC_STREAM_DATA_LIST, &swapList));
    EXPECT_EQ(second, Pin(0)->Stream());
    EXPECT_EQ(first, Pin(1)->Stream());
    EXPECT_EQ(2u, Logged("SetOption 4 -1"));
    EXPECT_EQ(2u, Logged("SetTimeout 4000"));
    BYTE buf[16] = {};
    DWORD n = 0;
    // Block b came along with stream 20, so pin 0 delivers it first: 16 bytes are asked for, 8
    // arrive, and they hold 2.
    EXPECT_EQ(16, Pin(0)->ReadAt(0, 16, buf, nullptr, &n));
    EXPECT_EQ(8u, n);
    EXPECT_EQ(2, buf[0]);

    HttpSrcStreamData one = {20, 1000, b, 8};
    EXPECT_EQ(S_FALSE, filter->SetParameter(HTTPSRC_STREAM_DATA, &one));  // the same block
    one.data = a;
    EXPECT_EQ(S_OK, filter->SetParameter(HTTPSRC_STREAM_DATA, &one));
    // Stream 20 now sits on pin 0, so its new block is read there. A block replaced this way is
    // announced with 32, where the reassignment above gave 16.
    EXPECT_EQ(32, Pin(0)->ReadAt(0, 16, buf, nullptr, &n));
    EXPECT_EQ(1, buf[0]);
    one.id = 99;
    EXPECT_EQ(E_INVALIDARG, filter->SetParameter(HTTPSRC_STREAM_DATA, &one));
    EXPECT_EQ(E_POINTER, filter->SetParameter(HTTPSRC_STREAM_DATA, nullptr));
}

TEST_F(FilterTable, ReopenKeepsPinsAndTheirConnections) {
    ASSERT_EQ(S_OK, OpenTwo());
    HRESULT hr = S_OK;
    sink = new PullSink(true, &hr);
    sink->NonDelegatingAddRef();
    CAsyncStreamPin* pin = Pin(0);
    ASSERT_EQ(S_OK, pin->Connect(sink->Input(), nullptr));
    // Only the id changes. With one entry for two pins, pin 0 keeps its object and connection and
    // gets the new stream, while pin 1 stays but has no stream, so its reads answer E_UNEXPECTED.
    entries[0].id = 30;
    HttpSrcOpenList list = {1, entries};
    ASSERT_EQ(S_OK, filter->SetParameter(HTTPSRC_REOPEN_LIST, &list));
    EXPECT_EQ(pin, Pin(0));
    EXPECT_EQ(2, filter->GetPinCount());
    EXPECT_TRUE(pin->IsConnected());
    EXPECT_EQ(30, static_cast<CVqUrlStream*>(pin->Stream())->Id());
    EXPECT_EQ(nullptr, Pin(1)->Stream());
    BYTE buf[4];
    DWORD n = 0;
    EXPECT_EQ(E_UNEXPECTED, Pin(1)->ReadAt(0, 4, buf, nullptr, &n));
    EXPECT_EQ(E_POINTER, Pin(0)->ReadAt(0, 4, nullptr, nullptr, &n));
    // There is no graph to break the connection, so the test disconnects both ends itself before
    // TearDown releases the sink and the filter.
    sink->Input()->Disconnect();
    pin->Disconnect();
}

TEST_F(FilterTable, StopAndPauseDriveTheFirstStream) {
    EXPECT_EQ(E_UNEXPECTED, filter->Pause());
    ASSERT_EQ(S_OK, filter->Load(u"rtsp://host/a", nullptr));
    SessionFactory::log.clear();
    EXPECT_EQ(S_OK, filter->Pause());
    EXPECT_EQ(S_OK, filter->Stop());
    // The log was cleared after Load and holds only "Stop", so Pause succeeded without a call to
    // the session.
    EXPECT_EQ((std::vector<std::string>{"Stop"}), SessionFactory::log);
}

TEST_F(FilterTable, PinTypesAndRequests) {
    // Set before Load, so that the session it opens has 1000 bytes; the clipping below depends on
    // this.
    SessionFactory::script.total = 1000;
    ASSERT_EQ(S_OK, filter->Load(u"rtsp://host/a", nullptr));
    CAsyncStreamPin* pin = Pin(0);
    CMediaType mt;
    EXPECT_EQ(E_INVALIDARG, pin->GetMediaType(-1, &mt));
    EXPECT_EQ(E_POINTER, pin->GetMediaType(0, nullptr));
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, pin->GetMediaType(1, &mt));
    ASSERT_EQ(S_OK, pin->GetMediaType(0, &mt));
    EXPECT_EQ(MEDIATYPE_Stream, mt.majortype);
    struct Accept {
        const GUID* major;
        const GUID* sub;
        HRESULT expected;
    } accepts[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_Avi, S_OK},
                   {&MEDIATYPE_Stream, &GUID_NULL, S_OK},
                   {&MEDIATYPE_Video, &GUID_NULL, S_FALSE}};
    // The major type decides: the AVI subtype is accepted although nothing here announced the
    // stream as AVI.
    for (const auto& a : accepts) {
        CMediaType t;
        t.SetType(a.major);
        t.SetSubtype(a.sub);
        EXPECT_EQ(a.expected, pin->CheckMediaType(&t));
    }

    // One buffer of 2000 bytes, so the same sample serves all the requests. The allocator must be
    // committed before GetBuffer can hand it out.
    ALLOCATOR_PROPERTIES props = {1, 2000, 0, 0};
    IMemAllocator* alloc = nullptr;
    ASSERT_EQ(S_OK, pin->RequestAllocator(nullptr, &props, &alloc));
    ASSERT_EQ(S_OK, alloc->Commit());
    IMediaSample* sample = nullptr;
    ASSERT_EQ(S_OK, alloc->GetBuffer(&sample, nullptr, nullptr, 0));
    // Start and stop are byte positions. 0 to 3000 does not fit the 2000-byte buffer and is
    // refused with its times unchanged. 990 to 1500 fits but passes the end of the stream, so its
    // stop is cut to 1000.
    struct Req {
        LONGLONG start, stop;
        HRESULT expected;
        LONGLONG stopAfter;
    } reqs[] = {
        {-10, 10, E_INVALIDARG, 10}, {0, 3000, E_INVALIDARG, 3000}, {990, 1500, S_OK, 1000}};
    for (const auto& r : reqs) {
        REFERENCE_TIME t1 = r.start * kUnits, t2 = r.stop * kUnits;
        sample->SetTime(&t1, &t2);
        EXPECT_EQ(r.expected, pin->Request(sample, 5)) << r.start;
        sample->GetTime(&t1, &t2);
        EXPECT_EQ(r.stopAfter * kUnits, t2);
    }
    IMediaSample* done = nullptr;
    DWORD_PTR user = 0;
    // Only the last request was accepted, so it is the one that completes. It returns the user
    // value 5 and 1000 - 990 = 10 bytes.
    EXPECT_EQ(S_OK, pin->WaitForNext(5000, &done, &user));
    EXPECT_EQ(sample, done);
    EXPECT_EQ(5u, user);
    EXPECT_EQ(10, sample->GetActualDataLength());

    // Between BeginFlush and EndFlush the pin turns away new requests as well as waits.
    EXPECT_EQ(S_OK, pin->BeginFlush());
    EXPECT_EQ(VFW_E_WRONG_STATE, pin->Request(sample, 0));
    EXPECT_EQ(VFW_E_WRONG_STATE, pin->WaitForNext(1000, &done, &user));
    EXPECT_EQ(S_OK, pin->EndFlush());
    // WaitForNext returned the same sample without a further reference to release, so one Release
    // is enough. It goes back to the allocator before that is decommitted and released.
    sample->Release();
    alloc->Decommit();
    alloc->Release();
}

}  // namespace
