// Webfetch.so created by CLSID through the component manager, in the real
// filter graph, read by a CPullPin sink and through IVQMediaReader.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "interfaces/ravoengine.h"
#include "interfaces/ravoledger.h"
#include "testsupport/net/nginx_server.h"
#include "net_env.h"
#include "testsupport/pull_sink.h"
#include "sourcecommon/async_stream.h"
#include "testsupport/host_root_test.h"
#include "webfetch/webfetch.h"

extern "C" {
// The caller owns the reference that comes back through the out parameter: SetUp releases the
// register itself, TearDown the manager.
HRESULT Ravo_CreateCOMManager(IRavoledger** manager);
HRESULT Ravo_CreateRegister(IRavoRegister** reg);
}

namespace {

using namespace wftest;
using testsupport::Puller;
using testsupport::PullSink;

// Turns each char into one UTF-16 unit without decoding, so it is right only for ASCII text such
// as the paths and URLs used here; a multi-byte UTF-8 character would become several wrong units.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Each test gets its own registry file, component manager, graph and source filter, with the
// filter already in the graph but no URL loaded. The sink stays null until a test calls Connect.
class WebfetchModule : public ::testing::Test {
protected:
    // The order matters: the register needs its file before the modules are registered, and the
    // manager needs that same file before it can find the classes by CLSID. A failed ASSERT leaves
    // SetUp early, and gtest then skips the test body but still runs TearDown.
    void SetUp() override {
        Env();
        std::string dir = testsupport::FreshFolder("webfetch_registry");
        file = dir + "/test.reg";
        IRavoRegister* reg = nullptr;
        ASSERT_EQ(S_OK, Ravo_CreateRegister(&reg));
        ASSERT_EQ(S_OK, reg->SetRegisterFile(Wide(file).c_str()));
        for (const char* m : {"/Ravoengine.so", "/Ravoparts.so", "/Webfetch.so"})
            ASSERT_EQ(S_OK, reg->Register(Wide(std::string(WEBFETCH_BIN_DIR) + m).c_str())) << m;
        reg->Release();
        ASSERT_EQ(S_OK, Ravo_CreateCOMManager(&manager));
        ASSERT_EQ(S_OK, manager->SetRegisterFile(Wide(file).c_str()));
        ASSERT_EQ(S_OK,
                  manager->CreateInstance(CLSID_RavoFilterGraph, nullptr, nullptr, 1,
                                          IID_IGraphBuilder, reinterpret_cast<void**>(&graph)));
        ASSERT_EQ(S_OK,
                  manager->CreateInstance(CLSID_VqUrlSrcFilter, nullptr, nullptr, 1,
                                          IID_IBaseFilter, reinterpret_cast<void**>(&source)));
        ASSERT_EQ(S_OK, graph->AddFilter(source, u"Velquin Source Filter"));
        // This and the next two queries return further interfaces of the same filter object. Each
        // one adds a reference, so TearDown releases each pointer as well as source.
        ASSERT_EQ(S_OK,
                  source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file_)));
        ASSERT_EQ(S_OK, source->QueryInterface(IID_IHttpSrc, reinterpret_cast<void**>(&http)));
        ASSERT_EQ(S_OK, source->QueryInterface(IID_IBaseSrc, reinterpret_cast<void**>(&base)));
    }
    // Pointers are checked for null because TearDown also runs after a SetUp that stopped halfway.
    // The sink leaves the graph while the graph still exists, and the manager that created the
    // objects is released last.
    void TearDown() override {
        if (sink) {
            graph->RemoveFilter(sink);
            // Gives back the reference that Connect took with NonDelegatingAddRef.
            sink->NonDelegatingRelease();
        }
        for (IUnknown* u : std::initializer_list<IUnknown*>{file_, http, base, source})
            if (u) u->Release();
        if (graph) graph->Release();
        if (manager) manager->Release();
    }
    // Returns a borrowed pointer, or null when the enumerator has no pin to give, which is how
    // tests see that a failed Load left nothing behind. Opening can remove pins, so ask again
    // after a Load instead of keeping the pointer.
    IPin* OutputPin(int index = 0) {
        IEnumPins* pins = nullptr;
        source->EnumPins(&pins);
        IPin* pin = nullptr;
        pins->Skip(static_cast<ULONG>(index));
        if (pins->Next(1, &pin, nullptr) != S_OK) pin = nullptr;
        pins->Release();
        if (pin) pin->Release();  // the filter keeps it
        return pin;
    }
    // Borrowed in the same way as OutputPin: the reference from QueryInterface is dropped at once
    // and the pin's owner keeps the object alive. Null when there is no pin.
    IVQMediaReader* Reader(int index = 0) {
        IVQMediaReader* r = nullptr;
        IPin* pin = OutputPin(index);
        if (pin) pin->QueryInterface(IID_IVQMediaReader, reinterpret_cast<void**>(&r));
        if (r) r->Release();
        return r;
    }
    // Puts a new sink into the graph and joins it to the first output pin, leaving the media type
    // to the two pins. The sink is stored before connecting, so TearDown frees it even when the
    // connection is refused. Call it once per test, since a second call would overwrite the
    // pointer.
    HRESULT Connect(bool askForReader) {
        HRESULT hr = S_OK;
        sink = new PullSink(askForReader, &hr);
        sink->NonDelegatingAddRef();
        graph->AddFilter(sink, u"sink");
        return graph->ConnectDirect(OutputPin(), sink->Input(), nullptr);
    }
    // Reads [pos, pos + n) through IVQMediaReader, waiting while the answer is 4.
    HRESULT Read(IVQMediaReader* r, LONGLONG pos, LONG n, std::vector<BYTE>* out, DWORD* got) {
        // Resizes and zeroes the buffer on each call, so bytes left by an earlier read cannot make
        // a later comparison pass.
        out->assign(static_cast<size_t>(n), 0);
        return ReadWaiting([&](DWORD* a) { return r->ReadAt(pos, n, out->data(), nullptr, a); },
                           got);
    }

    std::string file;
    IRavoledger* manager = nullptr;
    IGraphBuilder* graph = nullptr;
    IBaseFilter* source = nullptr;
    IFileSourceFilter* file_ = nullptr;
    IHttpSrc* http = nullptr;
    IBaseSrc* base = nullptr;
    PullSink* sink = nullptr;
};

TEST_F(WebfetchModule, AnUnloadedFilterAnswersUnexpected) {
    int type = 0;
    EXPECT_EQ(E_UNEXPECTED, http->GetContentType(&type));
    EXPECT_EQ(0, http->IsLive());
    // Unlike its neighbours this query succeeds with nothing loaded, while
    // HlsBandwidthsAndTheirChoice gets E_FAIL for the same code once a plain file is open.
    EXPECT_EQ(S_OK, http->GetParameter(2, &type));
    LPOLESTR name = nullptr;
    EXPECT_EQ(E_UNEXPECTED, file_->GetCurFile(&name, nullptr));
    EXPECT_EQ(E_UNEXPECTED, base->GetCapabilities(&type));
    LONGLONG d = 0;
    EXPECT_EQ(E_UNEXPECTED, base->GetDuration(&d));
    // The value pointer is valid here, so it is the code itself that is refused.
    for (int code : {0, 10, 257, 259})
        EXPECT_EQ(E_INVALIDARG, http->SetParameter(code, &type)) << code;
    EXPECT_EQ(E_POINTER, file_->Load(nullptr, nullptr));
    EXPECT_EQ(E_UNEXPECTED, source->Pause());
    EXPECT_EQ(E_UNEXPECTED, source->Stop());
}

TEST_F(WebfetchModule, LoadConnectAndPull) {
    ASSERT_EQ(S_OK, file_->Load(Url("/files/small.bin").c_str(), nullptr));
    int type = 0;
    EXPECT_EQ(S_OK, http->GetContentType(&type));
    EXPECT_EQ(4, type);
    EXPECT_EQ(0, http->IsLive());
    int caps = 0;
    EXPECT_EQ(S_OK, base->GetCapabilities(&caps));
    EXPECT_EQ(0x100, caps);
    LPOLESTR name = nullptr;
    AM_MEDIA_TYPE mt = {};
    ASSERT_EQ(S_OK, file_->GetCurFile(&name, &mt));
    EXPECT_EQ(Url("/files/small.bin"), std::u16string(name));
    EXPECT_EQ(MEDIATYPE_Stream, mt.majortype);
    EXPECT_EQ(GUID_NULL, mt.subtype);
    CoTaskMemFree(name);
    ASSERT_EQ(S_OK, Connect(true));
    // The stock pull pin does not ask again on 4: let the download finish first.
    IVQMediaReader* r = Reader();
    // first starts at 1 so that the later check for 0 proves that GetAvailable wrote it. The loop
    // has to query before it compares: total and available both start at 0, and 0 < 0 would end a
    // plain while loop at once.
    LONGLONG total = 0, available = 0, first = 1;
    // Bounds the polling, so a stalled download makes the checks below fail instead of hanging the
    // test.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        r->GetTotal(&total);
        r->GetAvailable(&first, &available);
    } while (available < total && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(0, first);
    EXPECT_EQ(static_cast<LONGLONG>(kSmallSize), total);
    Puller& puller = sink->Input()->puller;
    // Active starts the pulling thread. The error and the bytes are read only after WaitForEnd,
    // when the thread has delivered its data, and Inactive ends it.
    ASSERT_EQ(S_OK, puller.Active());
    ASSERT_TRUE(puller.WaitForEnd());
    EXPECT_EQ(S_OK, puller.Error());
    std::vector<BYTE> bytes = puller.Bytes();
    // The size is asserted first because the loop below compares only the bytes that are there; a
    // short result would otherwise pass.
    ASSERT_EQ(kSmallSize, bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(PatternByte(i), bytes[i]) << i;
    puller.Inactive();
}

TEST_F(WebfetchModule, ContentTypesOfRealFiles) {
    struct Case {
        const char* file;
        int type;
        const GUID* subtype;
    } cases[] = {
        {"clip.flv", 10, &GUID_NULL},  {"clip.mp4", 5, &GUID_NULL},
        {"clip.mkv", 16, &GUID_NULL},  {"clip.avi", 2, &MEDIASUBTYPE_Avi},
        {"clip.wav", 12, &GUID_NULL},  {"clip.ogg", 13, &GUID_NULL},
        {"clip.flac", 14, &GUID_NULL}, {"clip.asf", 8, &GUID_NULL},
        {"clip.mxf", 17, &GUID_NULL},  {"clip.ts", 4, &GUID_NULL},
    };
    // One filter loads all the files in turn, so each round also checks that a new Load replaces
    // the type left by the one before. In this table only the AVI file has a subtype of its own.
    for (const auto& c : cases) {
        ASSERT_EQ(S_OK, file_->Load(Url(std::string("/files/media/") + c.file).c_str(), nullptr))
            << c.file;
        int type = 0;
        EXPECT_EQ(S_OK, http->GetContentType(&type));
        EXPECT_EQ(c.type, type) << c.file;
        AM_MEDIA_TYPE mt = {};
        LPOLESTR name = nullptr;
        ASSERT_EQ(S_OK, file_->GetCurFile(&name, &mt));
        CoTaskMemFree(name);
        EXPECT_EQ(*c.subtype, mt.subtype) << c.file;
    }
}

TEST_F(WebfetchModule, OnDemandHlsIsATimeSeekableStream) {
    ASSERT_EQ(S_OK, file_->Load(Url("/files/media/hls/master.m3u8").c_str(), nullptr));
    int type = 0;
    EXPECT_EQ(S_OK, http->GetContentType(&type));
    EXPECT_EQ(9, type);
    EXPECT_EQ(0, http->IsLive());
    int caps = 0;
    EXPECT_EQ(S_OK, base->GetCapabilities(&caps));
    EXPECT_EQ(0x302, caps);
    LONGLONG duration = 0;
    EXPECT_EQ(S_OK, base->GetDuration(&duration));
    // The duration is in units of 100 ns: 80000000 / 10000000 = 8 seconds.
    EXPECT_EQ(80000000, duration);
}

TEST_F(WebfetchModule, HlsBandwidthsAndTheirChoice) {
    ASSERT_EQ(S_OK, file_->Load(Url("/files/media/hls/master.m3u8").c_str(), nullptr));
    // Zeroed so that the -1 expected in values[3] must have been written by the filter. The list
    // then reads as three bandwidths followed by -1.
    int values[4] = {};
    struct {
        int* values;
        int count;
    } list = {values, 4};
    ASSERT_EQ(S_OK, http->GetParameter(1, &list));
    ASSERT_EQ(4, list.count);
    EXPECT_EQ(-1, values[3]);
    int current = 0;
    ASSERT_EQ(S_OK, http->GetParameter(2, &current));
    EXPECT_EQ(values[0], current);
    // Takes the entry at index 2 because index 0 is already the current one, so the read-back
    // shows that the choice took effect.
    int choice = values[2];
    ASSERT_EQ(S_OK, http->SetParameter(8, &choice));
    ASSERT_EQ(S_OK, http->GetParameter(2, &current));
    EXPECT_EQ(values[2], current);
    // The closing -1 of the list is itself a valid choice, and it reads back as -1, not as one of
    // the listed bandwidths.
    choice = -1;
    ASSERT_EQ(S_OK, http->SetParameter(8, &choice));
    ASSERT_EQ(S_OK, http->GetParameter(2, &current));
    EXPECT_EQ(-1, current);
    EXPECT_EQ(E_INVALIDARG, http->GetParameter(2, nullptr));

    ASSERT_EQ(S_OK, file_->Load(Url("/files/small.bin").c_str(), nullptr));
    EXPECT_EQ(E_FAIL, http->GetParameter(2, &current));
}

// The content type is 9, as for on-demand HLS, so a caller has to tell the two apart by IsLive and
// the capabilities (0x101 here, 0x302 there).
TEST_F(WebfetchModule, LiveHlsIsALiveStream) {
    ASSERT_EQ(S_OK, file_->Load(Url("/live/500/-1/media/hls/v1/index.m3u8").c_str(), nullptr));
    int type = 0;
    EXPECT_EQ(S_OK, http->GetContentType(&type));
    EXPECT_EQ(9, type);
    EXPECT_EQ(1, http->IsLive());
    int caps = 0;
    EXPECT_EQ(S_OK, base->GetCapabilities(&caps));
    EXPECT_EQ(0x101, caps);
}

TEST_F(WebfetchModule, APeerThatAsksForNoReaderIsRefused) {
    ASSERT_EQ(S_OK, file_->Load(Url("/files/small.bin").c_str(), nullptr));
    // The refusal comes back through ConnectDirect. The sink is then in the graph but unconnected,
    // and TearDown removes it as usual.
    EXPECT_EQ(VFW_E_NO_TRANSPORT, Connect(false));
}

TEST_F(WebfetchModule, RandomReadsAreByteExact) {
    ASSERT_EQ(S_OK, file_->Load(Url("/files/big.bin").c_str(), nullptr));
    IVQMediaReader* r = Reader();
    ASSERT_NE(nullptr, r);
    // A fixed seed gives the same positions and lengths in each run, so a failure can be repeated.
    std::mt19937 rng(3);
    std::vector<BYTE> buf;
    for (int i = 0; i < 25; ++i) {
        LONG n = 1 + static_cast<LONG>(rng() % 200000);
        // Keeps the whole range inside the file. pos is at most kBigSize - n - 1, so a full answer
        // is always due, and the read stops at least one byte before the end. This relies on
        // kBigSize being larger than the longest n, 200000.
        LONGLONG pos = static_cast<LONGLONG>(rng() % (kBigSize - static_cast<size_t>(n)));
        DWORD got = 0;
        ASSERT_EQ(S_OK, Read(r, pos, n, &buf, &got)) << pos;
        ASSERT_EQ(static_cast<DWORD>(n), got);
        for (LONG k = 0; k < n; ++k) ASSERT_EQ(PatternByte(pos + k), buf[k]) << pos + k;
    }
}

TEST_F(WebfetchModule, ResponseFormsThroughTheFilter) {
    struct Case {
        const char* path;
        HRESULT load;
        size_t size;  // bytes the stream holds
    } cases[] = {
        {"/unavail/3/small.bin", S_OK, kSmallSize},
        {"/absredirect/4/files/small.bin", S_OK, kSmallSize},
        {"/loop", E_FAIL, 0},
        {"/tohttps/small.bin", E_FAIL, 0},
        {"/nolocation", E_FAIL, 0},
        {"/lower/small.bin", S_OK, kSmallSize},
        {"/oddchunks/small.bin", S_OK, kSmallSize},
        {"/truncate/small.bin", S_OK, kSmallSize / 2},
        {"/closeonce/small.bin", S_OK, kSmallSize},
    };
    // Failing and working URLs alternate on one filter, so the table also shows that a failed Load
    // does not spoil the next one.
    for (const auto& c : cases) {
        EXPECT_EQ(c.load, file_->Load(Url(c.path).c_str(), nullptr)) << c.path;
        if (FAILED(c.load)) {
            EXPECT_EQ(nullptr, OutputPin()) << c.path;
            continue;
        }
        IVQMediaReader* r = Reader();
        std::vector<BYTE> buf;
        DWORD got = 0;
        // Asks for the full size in each case. The truncated response holds only kSmallSize / 2
        // bytes, so there the count is short and the result must be the ReadEnded code for that
        // count instead of S_OK.
        HRESULT hr = Read(r, 0, static_cast<LONG>(kSmallSize), &buf, &got);
        EXPECT_EQ(c.size, got) << c.path;
        EXPECT_EQ(c.size == kSmallSize ? S_OK : ReadEnded(static_cast<DWORD>(c.size)), hr)
            << c.path;
        for (size_t k = 0; k < got; ++k) ASSERT_EQ(PatternByte(k), buf[k]) << c.path << " " << k;
        // Past the end: the end, not a failure.
        EXPECT_EQ(5, Read(r, static_cast<LONGLONG>(c.size) + 5, 10, &buf, &got)) << c.path;
    }
}

TEST_F(WebfetchModule, HeadersThenSilenceFailsLoadInBoundedTime) {
    int timeout = 1500;
    // Set before Load, because the timeout has to be in place when the stream is opened.
    ASSERT_EQ(S_OK, http->SetParameter(HTTPSRC_TIMEOUT, &timeout));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(E_FAIL, file_->Load(Url("/silence/small.bin").c_str(), nullptr));
    // 12 s is eight times the 1.5 s timeout: the test checks that Load gives up, not how closely
    // it keeps to the timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(12));
    EXPECT_EQ(nullptr, OutputPin());
}

TEST_F(WebfetchModule, UnreachableAndSessionUrlsLeaveNoPin) {
    // The HTTP failure must be exactly E_FAIL, while for the RTSP URL below any failure code
    // passes.
    EXPECT_EQ(E_FAIL, file_->Load(u"http://127.0.0.1:1/x", nullptr));
    EXPECT_EQ(nullptr, OutputPin());
    // Nothing listens on the RTSP port: the session library's open fails.
    EXPECT_TRUE(FAILED(file_->Load(u"rtsp://127.0.0.1/x", nullptr)));
    EXPECT_EQ(nullptr, OutputPin());
}

TEST_F(WebfetchModule, TheControlsOpenRecordDeliversItsBlockFirst) {
    ASSERT_EQ(S_OK, file_->Load(Url("/files/small.bin").c_str(), nullptr));
    // The block and the URL are locals of the test, so the pointers stored in the entry stay valid
    // through the reads below.
    std::vector<BYTE> block(964, 0);
    std::u16string url = Url("/files/small.bin");
    HttpSrcOpenEntry entry = {};
    entry.url = url.c_str();
    entry.data = block.data();
    entry.dataLength = 964;
    HttpSrcOpenList list = {1, &entry};
    ASSERT_EQ(S_OK, http->SetParameter(HTTPSRC_OPEN_LIST, &list));
    // The reader is fetched after the open list was set, since opening may replace the pins that
    // Load made.
    IVQMediaReader* r = Reader();
    ASSERT_NE(nullptr, r);
    // Filled with 0xEE because the block is all zeros: finding zeros at 0 and 963 then proves that
    // the read wrote them.
    std::vector<BYTE> buf(2000, 0xEE);
    DWORD got = 0;
    // Calls ReadAt directly, as the Read helper would zero the buffer first. The answer is cut at
    // the block: 2000 bytes are asked for, 964 come, and the code is 16.
    EXPECT_EQ(16, r->ReadAt(0, 2000, buf.data(), nullptr, &got));
    EXPECT_EQ(964u, got);
    EXPECT_EQ(0, buf[0]);
    EXPECT_EQ(0, buf[963]);
    // The block has been delivered and takes up no stream positions, so the same offset 0 now
    // yields the first bytes of the file.
    EXPECT_EQ(S_OK, Read(r, 0, 1000, &buf, &got));
    EXPECT_EQ(PatternByte(999), buf[999]);
}

// Repeats RandomReadsAreByteExact against a real nginx that serves the same folder, with another
// seed and lengths up to 300000.
TEST_F(WebfetchModule, NginxRandomReads) {
    if (!nettest::NginxServer::Installed()) GTEST_SKIP() << "nginx is not installed";
    nettest::NginxServer nginx;
    ASSERT_TRUE(nginx.Start(Env().root, testsupport::FreshFolder("webfetch_nginx")));
    std::string url = nginx.Url("/big.bin");
    ASSERT_EQ(S_OK, file_->Load(Wide(url).c_str(), nullptr));
    IVQMediaReader* r = Reader();
    std::mt19937 rng(9);
    std::vector<BYTE> buf;
    for (int i = 0; i < 15; ++i) {
        LONG n = 1 + static_cast<LONG>(rng() % 300000);
        LONGLONG pos = static_cast<LONGLONG>(rng() % (kBigSize - static_cast<size_t>(n)));
        DWORD got = 0;
        ASSERT_EQ(S_OK, Read(r, pos, n, &buf, &got)) << pos;
        for (LONG k = 0; k < n; ++k) ASSERT_EQ(PatternByte(pos + k), buf[k]) << pos + k;
    }
}

}  // namespace
