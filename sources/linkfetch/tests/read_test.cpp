// Linkfetch's pin: positional, synchronous and pulled reads over a loaded
// job, byte for byte, and the codes of the end and of a stall.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "source_fixture.h"
#include "testsupport/pull_sink.h"
#include "testsupport/recording_graph.h"
#include "testsupport/wait.h"

namespace jobtest {
namespace {

using testsupport::RecordingGraph;

std::vector<std::string> DataUrls() {
    std::vector<std::string> urls = {Env().server.Url("/files/data.bin")};
    if (Env().nginxUp)
        urls.push_back(Env().nginx.Url("/data.bin"));
    else
        std::printf("nginx not running: only the Python server is read\n");
    return urls;
}

TEST(LinkfetchRead, RandomOffsetsAreByteExactThroughBothReaders) {
    const auto& data = Env().data;
    const LONGLONG size = static_cast<LONGLONG>(data.size());
    for (const std::string& url : DataUrls()) {
        LinkSource s;
        ASSERT_EQ(S_OK, s.file->Load(Wide(url).c_str(), nullptr)) << url;
        LONGLONG total = 0, available = 0;
        ASSERT_EQ(S_OK, s.reader->Length(&total, &available));
        EXPECT_EQ(size, total);
        std::mt19937 gen(7);
        std::vector<BYTE> buf(70000);
        for (int i = 0; i < 24; ++i) {
            LONG len = static_cast<LONG>(gen() % 65536 + 1);
            LONGLONG pos = gen() % (size - len);
            if (i % 2) {
                ASSERT_EQ(S_OK, s.reader->SyncRead(pos, len, buf.data())) << url << " " << pos;
            } else {
                LONGLONG echoed = -1;
                DWORD got = 0;
                ASSERT_EQ(S_OK, s.vq->ReadAt(pos, len, buf.data(), &echoed, &got)) << pos;
                EXPECT_EQ(pos, echoed);
                EXPECT_EQ(static_cast<DWORD>(len), got);
            }
            ASSERT_EQ(0, std::memcmp(buf.data(), data.data() + pos, len)) << url << " " << pos;
        }
        LONGLONG first = -1;
        EXPECT_EQ(S_OK, s.vq->GetAvailable(&first, &available));
        EXPECT_EQ(0, first);
        // Reading across the end answers "ended" with the last bytes.
        EXPECT_EQ(READ_STATUS_ENDED, s.reader->SyncRead(size - 100, 200, buf.data()));
        DWORD got = 0;
        EXPECT_EQ(READ_STATUS_ENDED, s.vq->ReadAt(size - 100, 200, buf.data(), nullptr, &got));
        EXPECT_EQ(100u, got);
        EXPECT_EQ(0, std::memcmp(buf.data(), data.data() + size - 100, 100));
        // The header is the probe's first bytes.
        HRESULT headerSize = s.vq->GetMediaHeader(reinterpret_cast<void*>(1), nullptr, nullptr);
        ASSERT_GT(headerSize, 0);
        std::vector<BYTE> header(static_cast<size_t>(headerSize));
        EXPECT_EQ(headerSize, s.vq->GetMediaHeader(reinterpret_cast<void*>(2),
                                                   reinterpret_cast<void*>(INT_PTR{headerSize}),
                                                   header.data()));
        EXPECT_EQ(0, std::memcmp(header.data(), data.data(), header.size()));
        EXPECT_EQ(E_NOTIMPL, s.vq->GetMediaHeader(reinterpret_cast<void*>(3), nullptr, nullptr));
        LONGLONG d = 0;
        EXPECT_EQ(E_NOTIMPL, s.vq->GetDuration(&d));
        int caps = 0;
        EXPECT_EQ(S_OK, s.base->GetCapabilities(&caps));
        EXPECT_EQ(LINKFETCH_CAPS, caps);
        EXPECT_EQ(E_FAIL, s.base->GetDuration(&d));
        EXPECT_EQ(E_NOTIMPL, s.base->Seek(0, nullptr, nullptr, nullptr));
        ComPtr<ISrcReaderEx> ex;
        EXPECT_EQ(E_NOINTERFACE, s.pin.As(&ex));
    }
}

// The control's way in, with a short time-out so that a stalled probe ends soon.
HRESULT OpenJob(LinkSource* s, const std::string& path) {
    HRESULT hr = s->job->InitStreamJob(Wide(Env().server.Url(path)).c_str(), 0, nullptr, nullptr);
    if (SUCCEEDED(hr)) hr = s->job->ParameterOperate(SMI_PARAM_TIMEOUT, 300);
    if (SUCCEEDED(hr)) hr = s->job->PreprocessStreamJob(nullptr, nullptr);
    if (SUCCEEDED(hr)) hr = s->job->StartStreamJob();
    return hr;
}

// A server that stops sending: reads answer "not yet" while the job's
// time-out runs; once nothing came for all of it the job is lost, reads fail
// (the splitter's retries end) and the graph hears of it once, with the
// time-out's code. An exited job fails its reads without a word.
TEST(LinkfetchRead, AServerStalledForTheTimeOutLosesTheJobAndTellsTheGraph) {
    LinkSource s;
    RecordingGraph* graph = RecordingGraph::Create();
    graph->AddFilter(s.filter.get(), u"source");
    // 64 KiB, then nothing: the probe's bytes come at once.
    const std::u16string url = Wide(Env().server.Url("/stallat/65536/data.bin"));
    ASSERT_EQ(S_OK, s.job->InitStreamJob(url.c_str(), 0, nullptr, nullptr));
    ASSERT_EQ(S_OK, s.job->PreprocessStreamJob(nullptr, nullptr));
    ASSERT_EQ(S_OK, s.job->StartStreamJob());
    std::vector<BYTE> buf(1000);
    DWORD got = 7;
    EXPECT_EQ(S_OK, s.vq->ReadAtEx(0, 1000, buf.data(), nullptr, &got));
    EXPECT_EQ(0, std::memcmp(buf.data(), Env().data.data(), 1000));
    EXPECT_EQ(READ_STATUS_NOT_YET, s.vq->ReadAtEx(100000, 1000, buf.data(), nullptr, &got));
    EXPECT_EQ(0u, got);

    // Left alone with a short time-out: a reader that asks again on "not
    // yet", as the splitters do, gets the failure within bound.
    ASSERT_EQ(S_OK, s.job->ParameterOperate(SMI_PARAM_TIMEOUT, 300));
    HRESULT hr = READ_STATUS_NOT_YET;
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        hr = s.reader->SyncRead(100000, 1000, buf.data());
        return hr != READ_STATUS_NOT_YET;
    }));
    EXPECT_EQ(E_FAIL, hr);
    EXPECT_EQ(S_OK, smiIsStreamingLost(s.raw->Job()));
    ASSERT_TRUE(graph->WaitForEvent(EC_ERRORABORT, 5000));
    EXPECT_EQ(static_cast<LONG_PTR>(static_cast<HRESULT>(0x800705B4u)),
              graph->EventParam(EC_ERRORABORT));
    // What arrived is still served; further failures tell nothing new.
    EXPECT_EQ(S_OK, s.vq->ReadAtEx(1000, 1000, buf.data(), nullptr, &got));
    EXPECT_EQ(0, std::memcmp(buf.data(), Env().data.data() + 1000, 1000));
    EXPECT_EQ(E_FAIL, s.vq->ReadAtEx(100000, 1000, buf.data(), nullptr, &got));
    EXPECT_EQ(E_FAIL, s.reader->SyncRead(100000, 1000, buf.data()));
    const std::vector<LONG> events = graph->Events();
    EXPECT_EQ(1, std::count(events.begin(), events.end(), EC_ERRORABORT));

    // A new job may be lost and told again; an exited one is not lost.
    ASSERT_EQ(S_OK, s.job->InitStreamJob(url.c_str(), 0, nullptr, nullptr));
    ASSERT_EQ(S_OK, s.job->PreprocessStreamJob(nullptr, nullptr));
    ASSERT_EQ(S_OK, s.job->StartStreamJob());
    EXPECT_EQ(S_OK, s.job->CloseStreamJob());
    EXPECT_EQ(E_FAIL, s.reader->SyncRead(100000, 1000, buf.data()));
    EXPECT_EQ(events, graph->Events());
    s.filter->Stop();
    graph->Release();
}

TEST(LinkfetchRead, CapabilitiesFollowLengthAndRanges) {
    struct Case {
        const char* path;
        int caps;
    } cases[] = {
        {"/files/data.bin", LINKFETCH_CAPS},    // length and ranges
        {"/norange/data.bin", LINKFETCH_CAPS},  // length only
        {"/chunked/data.bin", LINKFETCH_CAPS},  // ranges only
        {"/chunkstall/data.bin", LINKFETCH_CAPS_LIVE},
    };
    for (const auto& c : cases) {
        LinkSource s;
        ASSERT_EQ(S_OK, OpenJob(&s, c.path)) << c.path;
        int caps = 0;
        EXPECT_EQ(S_OK, s.base->GetCapabilities(&caps));
        EXPECT_EQ(c.caps, caps) << c.path;
    }
    LinkSource none;  // no job: the query fails and the caps stay
    int caps = 0;
    EXPECT_EQ(S_OK, none.base->GetCapabilities(&caps));
    EXPECT_EQ(LINKFETCH_CAPS, caps);
    EXPECT_EQ(E_POINTER, none.base->GetCapabilities(nullptr));
}

TEST(LinkfetchRead, APullPinSinkGetsTheWholeFile) {
    LinkSource s;
    ASSERT_EQ(S_OK, s.file->Load(Wide(Env().server.Url("/files/data.bin")).c_str(), nullptr));
    HRESULT hr = S_OK;
    auto* sink = new testsupport::PullSink(true, &hr);
    sink->NonDelegatingAddRef();
    ASSERT_EQ(S_OK, s.pin->Connect(sink->Input(), nullptr));
    testsupport::Puller& puller = sink->Input()->puller;
    ASSERT_EQ(S_OK, puller.Active());
    ASSERT_TRUE(puller.WaitForEnd());
    EXPECT_EQ(S_OK, puller.Error());
    EXPECT_EQ(Env().data, puller.Bytes());
    puller.Inactive();
    EXPECT_EQ(S_OK, s.pin->Disconnect());
    sink->Input()->Disconnect();
    sink->NonDelegatingRelease();
}

TEST(LinkfetchRead, LoadSetsTheTypeAndKeepsTheUrl) {
    LinkSource s;
    EXPECT_EQ(E_POINTER, s.file->Load(nullptr, nullptr));
    LPOLESTR name = reinterpret_cast<LPOLESTR>(1);
    EXPECT_EQ(S_OK, s.file->GetCurFile(&name, nullptr));
    EXPECT_EQ(nullptr, name);
    std::u16string url = Wide(Env().server.Url("/files/data.bin"));
    ASSERT_EQ(S_OK, s.file->Load(url.c_str(), nullptr));
    AM_MEDIA_TYPE mt = {};
    ASSERT_EQ(S_OK, s.file->GetCurFile(&name, &mt));
    EXPECT_EQ(url, std::u16string(name));
    CoTaskMemFree(name);
    EXPECT_EQ(MEDIATYPE_Stream, mt.majortype);
    EXPECT_EQ(GUID_NULL, mt.subtype);
    FreeMediaType(mt);
    // A failed open leaves the earlier URL.
    EXPECT_LT(s.file->Load(u"http://127.0.0.1:1/x", nullptr), 0);
    ASSERT_EQ(S_OK, s.file->GetCurFile(&name, nullptr));
    EXPECT_EQ(url, std::u16string(name));
    CoTaskMemFree(name);
}

}  // namespace
}  // namespace jobtest
