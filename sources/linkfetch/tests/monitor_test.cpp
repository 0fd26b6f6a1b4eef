// The buffering monitor: its decisions as a table, the hold/go step against a
// recording graph, the monitor over a rate-limited download, and who may run
// it at all.
#include <gtest/gtest.h>

#include "buffer_monitor.h"
#include "source_fixture.h"
#include "testsupport/bytes.h"
#include "testsupport/pull_sink.h"
#include "testsupport/recording_graph.h"
#include "testsupport/wait.h"

namespace jobtest {
namespace {

using testsupport::RecordingGraph;
constexpr LONGLONG kMs = 10000;  // 100-ns units per millisecond

TEST(BufferMonitor, HoldsAndGoesAroundTheMargins) {
    struct Case {
        LONGLONG position, bufferedMs, total, bufferedBytes;
        MonitorStep step;
    } cases[] = {
        {0, 0, 100, 10, MonitorStep::Go},
        {999, 0, 0, 0, MonitorStep::Go},           // never hold in the first second
        {1000, 0, 0, 0, MonitorStep::Hold},        // unknown length: nothing counts as buffered
        {1000, 0, 0, 5000, MonitorStep::Hold},     // ... however much came
        {2000, 3000, 100, 50, MonitorStep::Hold},  // at most a second ahead
        {2000, 3001, 100, 50, MonitorStep::Keep},
        {2000, 6000, 100, 50, MonitorStep::Keep},  // up to four seconds ahead
        {2000, 6001, 100, 50, MonitorStep::Go},
        {2000, 0, 100, 100, MonitorStep::GoAndFinish},  // everything is here
        {2000, 0, 100, 150, MonitorStep::GoAndFinish},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.step, DecideMonitorStep(c.position, c.bufferedMs, c.total, c.bufferedBytes))
            << c.position << " " << c.bufferedMs << " " << c.total << " " << c.bufferedBytes;
    EXPECT_EQ(0, BufferedTimeByBytes(10000, 0, 50));
    EXPECT_EQ(5000, BufferedTimeByBytes(10000, 100, 50));
    // A day of a 2^40-byte stream: the product passes 64 bits.
    EXPECT_EQ(43200000, BufferedTimeByBytes(86400000, LONGLONG{1} << 40, LONGLONG{1} << 39));
}

// A Linkfetch filter in a recording graph, connected or told it was.
struct MonitoredSource {
    explicit MonitoredSource(bool withSeeking = true, streamjob::CNetWatcher* watcher = nullptr)
        : s(watcher), graph(RecordingGraph::Create(withSeeking)) {
        graph->AddFilter(s.filter.get(), u"source");
        s.raw->SetMonitorPeriod(3600000);  // only the tests drive the steps
    }
    ~MonitoredSource() {
        s.filter->Stop();
        graph->Release();
    }
    HRESULT Init(const std::string& url) {
        return s.job->InitStreamJob(Wide(url).c_str(), 0, &listener, nullptr);
    }
    RecordingListener listener;  // outlives the job, which may still report to it
    LinkSource s;
    RecordingGraph* graph;
};

TEST(BufferMonitor, HoldAndGoDriveTheGraphOncePerChange) {
    MonitoredSource m;
    ASSERT_EQ(S_OK, m.Init(Env().server.Url("/files/data.bin")));
    m.s.raw->OnOutputConnected(nullptr);
    ASSERT_EQ(S_OK, m.s.filter->Pause());
    ASSERT_EQ(S_OK, m.s.job->SetPlayState(2));
    struct Step {
        int hold, timeout;
        HRESULT graphAnswer;
        int result;
        const char* calls;  // graph calls the step adds
        int event;          // listener event it adds, or 0
    } steps[] = {
        {1, 0, S_OK, 0, "Pause", 51},
        {1, 0, S_OK, 0, "", 0},  // the same decision again does nothing
        {0, 0, S_OK, 0, "Run", 52},
        {0, 0, S_OK, 0, "", 0},
        {1, 100, S_FALSE, 1, "Pause GetState", 51},  // still changing after the wait
        {0, 0, E_FAIL, E_FAIL, "Run", 52},
    };
    size_t calls = 0, events = 0;
    for (const Step& st : steps) {
        m.graph->controlAnswer = st.graphAnswer;
        EXPECT_EQ(st.result, m.s.raw->Notify(st.hold, st.timeout, 0)) << st.calls;
        std::vector<std::string> all = m.graph->Calls();
        std::string added;
        for (size_t i = calls; i < all.size(); ++i) added += (added.empty() ? "" : " ") + all[i];
        EXPECT_EQ(st.calls, added);
        calls = all.size();
        std::vector<int> ev = m.listener.Events();
        EXPECT_EQ(events + (st.event ? 1 : 0), ev.size());
        if (st.event && !ev.empty()) {
            EXPECT_EQ(st.event, ev.back());
        }
        events = ev.size();
    }
    // While holding, a play state of 2 pauses the graph again.
    m.graph->controlAnswer = S_OK;
    m.s.raw->Notify(1, 0, 0);
    int pauses = m.graph->Count("Pause");
    EXPECT_EQ(S_OK, m.s.job->SetPlayState(2));
    EXPECT_EQ(pauses + 1, m.graph->Count("Pause"));
    // Not playing, or a stopped filter: the listener hears it, the graph does not.
    m.s.job->SetPlayState(1);
    EXPECT_EQ(0, m.s.raw->Notify(0, 0, 0));
    m.s.job->SetPlayState(2);
    m.s.filter->Stop();
    EXPECT_EQ(0, m.s.raw->Notify(1, 0, 0));
    EXPECT_EQ(pauses + 1, m.graph->Count("Pause"));
    EXPECT_EQ(0, m.graph->Count("Run") - 2);
    EXPECT_EQ(STREAMING_EVENT_HOLD, m.listener.Events().back());
}

TEST(BufferMonitor, NetworkKindAndParameter51DecideWhatTheFilterTakes) {
    struct Case {
        INT_PTR kind;
        bool param51;
        bool monitor;  // the monitor runs
        bool control;  // a hold pauses the graph
    } cases[] = {
        {-1, false, true, true},  // Load's way: kind stays 0
        {0, false, true, true},
        {5, false, false, false},
        {5, true, false, true},
    };
    for (const Case& c : cases) {
        MonitoredSource m;
        ASSERT_EQ(S_OK, m.Init(Env().server.Url("/files/data.bin")));
        if (c.kind >= 0) m.s.job->ParameterOperate(11, c.kind);
        if (c.param51) m.s.job->ParameterOperate(51, 1);
        m.s.raw->OnOutputConnected(nullptr);
        EXPECT_EQ(c.monitor, m.s.raw->BufferMonitorRunning()) << c.kind;
        m.s.filter->Pause();
        m.s.job->SetPlayState(2);
        m.s.raw->Notify(1, 0, 0);
        EXPECT_EQ(c.control ? 1 : 0, m.graph->Count("Pause")) << c.kind;
        EXPECT_EQ(1, m.listener.Count(STREAMING_EVENT_HOLD));
        EXPECT_EQ(S_OK, m.s.job->CloseStreamJob());
        EXPECT_FALSE(m.s.raw->BufferMonitorRunning());
    }
}

// A sink whose filter may answer the splitter's buffered-time query.
class TimedSink : public testsupport::PullSink, public ISplitterTimeInfo {
public:
    TimedSink(bool answer, HRESULT* phr) : PullSink(true, phr), answer_(answer) {}
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (answer_ && riid == IID_ISplitterTimeInfo)
            return GetInterface(static_cast<ISplitterTimeInfo*>(this), ppv);
        return PullSink::NonDelegatingQueryInterface(riid, ppv);
    }
    // Half the time the byte share gives, so the answer is told apart and
    // never reaches a go before everything is here.
    STDMETHODIMP Query(DWORD code, void* value, void*) override {
        if (code != SPLITTER_TIME_BUFFERED || !value) return E_INVALIDARG;
        auto* v = static_cast<LONGLONG*>(value);
        ++queries;
        *v = *v * 10000 / 2 / static_cast<LONGLONG>(Env().data.size());
        return S_OK;
    }
    std::atomic<int> queries{0};

private:
    bool answer_;
};

class MonitorOverSlowDownload : public ::testing::TestWithParam<bool> {};

TEST_P(MonitorOverSlowDownload, HoldsOnceThenRunsOnceAndReportsTimes) {
    if (!Env().nginxUp) GTEST_SKIP() << "nginx not running: no rate-limited server";
    const bool timeInfo = GetParam();
    MonitoredSource m;
    m.s.raw->SetMonitorPeriod(40);
    m.graph->duration = 10000 * kMs;
    m.graph->position = 500 * kMs;
    ASSERT_EQ(S_OK, m.Init(Env().nginx.Url("/slow/data.bin")));
    ASSERT_EQ(S_OK, m.s.job->ParameterOperate(
                        41, reinterpret_cast<INT_PTR>(static_cast<IStreamingTime*>(&m.listener))));
    ASSERT_EQ(S_OK, m.s.job->PreprocessStreamJob(nullptr, nullptr));
    ASSERT_EQ(S_OK, m.s.job->StartStreamJob());
    HRESULT hr = S_OK;
    auto* sink = new TimedSink(timeInfo, &hr);
    sink->NonDelegatingAddRef();
    m.graph->AddFilter(sink, u"sink");
    ASSERT_EQ(S_OK, m.s.pin->Connect(sink->Input(), nullptr));
    ASSERT_TRUE(m.s.raw->BufferMonitorRunning());
    ASSERT_EQ(S_OK, m.s.filter->Pause());
    ASSERT_EQ(S_OK, m.s.job->SetPlayState(2));
    // Inside the first second nothing holds, however little has come.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(0, m.graph->Count("Pause"));
    EXPECT_EQ(0, m.listener.Count(STREAMING_EVENT_HOLD));
    // Past it, near the end while the download (4 s at nginx's rate) is not:
    // one hold, then one go when it is all there.
    m.graph->position = 9500 * kMs;
    ASSERT_TRUE(m.graph->WaitForCall("Pause", 1, 10000));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !m.s.raw->BufferMonitorRunning(); },
                                       std::chrono::seconds(15)));
    EXPECT_EQ(1, m.graph->Count("Pause"));
    EXPECT_EQ(1, m.graph->Count("Run"));
    std::vector<int> monitorEvents;  // the job's own events go to the same listener
    for (int e : m.listener.Events())
        if (e == STREAMING_EVENT_HOLD || e == STREAMING_EVENT_GO) monitorEvents.push_back(e);
    EXPECT_EQ((std::vector<int>{STREAMING_EVENT_HOLD, STREAMING_EVENT_GO}), monitorEvents);
    auto times = m.listener.Times();
    ASSERT_GE(times.size(), 2u);
    EXPECT_EQ(std::make_pair(10000, 10000), times.back());
    for (size_t i = 0; i + 1 < times.size(); ++i) {
        EXPECT_EQ(10000, times[i].second);
        if (i) {
            EXPECT_GE(times[i].first, times[i - 1].first);
        }
    }
    EXPECT_EQ(timeInfo, sink->queries.load() > 0);
    m.s.pin->Disconnect();
    sink->Input()->Disconnect();
    sink->NonDelegatingRelease();
}

INSTANTIATE_TEST_SUITE_P(SplitterTime, MonitorOverSlowDownload, ::testing::Bool());

TEST(BufferMonitor, WithoutSeekingThePositionStaysAtZero) {
    MonitoredSource m(false);
    m.s.raw->SetMonitorPeriod(20);
    ASSERT_EQ(S_OK, m.Init(Env().server.Url("/stall/data.bin")));
    m.s.raw->OnOutputConnected(nullptr);
    m.s.filter->Pause();
    m.s.job->SetPlayState(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(m.s.raw->BufferMonitorRunning());
    EXPECT_EQ(0, m.graph->Count("Pause"));
    EXPECT_TRUE(m.listener.Times().empty());
}

// The monitor over a job that is lost: it holds the graph while nothing
// comes; when the network is back the job restarts, the paused graph is
// sought to where it stands, and the monitor lets it run once all is here.
TEST(BufferMonitor, HoldsWhileTheJobIsLostAndSeeksOnceItIsBack) {
    auto* addresses = new ScriptedAddresses(2);
    streamjob::CNetWatcher watcher{std::unique_ptr<streamjob::NetAddressSource>(addresses)};
    MonitoredSource m(true, &watcher);
    m.s.raw->SetMonitorPeriod(40);
    m.graph->duration = 10000 * kMs;
    m.graph->position = 500 * kMs;  // inside the first second: no hold yet
    ASSERT_TRUE(testsupport::WaitUntil([&] { return addresses->Reads() >= 1; }));
    const std::vector<BYTE> data = Noise(300000, 51);
    testsupport::WriteBytes(Env().dir + "/lost.bin", data);
    // The first request is refused; the job is then lost until started again.
    ASSERT_EQ(S_OK, m.Init(Env().server.Url("/unavail/1/lost.bin")));
    EXPECT_LT(m.s.job->StartStreamJob(), 0);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return smiIsStreamingLost(m.s.raw->Job()) == S_OK; }));
    m.s.raw->OnOutputConnected(nullptr);
    ASSERT_TRUE(m.s.raw->BufferMonitorRunning());
    ASSERT_EQ(S_OK, m.s.filter->Pause());
    ASSERT_EQ(S_OK, m.s.job->SetPlayState(2));

    m.graph->position = 2500 * kMs;
    ASSERT_TRUE(m.graph->WaitForCall("Pause", 1, 5000));
    EXPECT_EQ(S_OK, smiIsStreamingLost(m.s.raw->Job()));
    EXPECT_EQ(0, m.graph->Count("Run"));

    addresses->Change(2);
    ASSERT_TRUE(m.graph->WaitForCall("Seek 25000000", 1, 5000));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !m.s.raw->BufferMonitorRunning(); },
                                       std::chrono::seconds(15)));
    EXPECT_EQ(1, m.graph->Count("Pause"));
    EXPECT_EQ(1, m.graph->Count("Run"));
    EXPECT_EQ(S_FALSE, smiIsStreamingLost(m.s.raw->Job()));
    std::vector<BYTE> all(data.size());
    ASSERT_EQ(S_OK, m.s.reader->SyncRead(0, static_cast<LONG>(all.size()), all.data()));
    EXPECT_EQ(data, all);
}

TEST(BufferMonitor, AGraphReleasedUnderARunningMonitorStopsIt) {
    LinkSource s;
    RecordingGraph* graph = RecordingGraph::Create();
    graph->AddFilter(s.filter.get(), u"source");
    s.raw->SetMonitorPeriod(5);
    graph->duration = 1000 * kMs;
    graph->position = 2000 * kMs;
    s.raw->OnOutputConnected(nullptr);
    s.filter->Pause();
    s.job->SetPlayState(2);
    ASSERT_TRUE(graph->WaitForCall("Pause", 1, 2000));  // no job: nothing is buffered
    EXPECT_TRUE(s.raw->BufferMonitorRunning());
    s.filter->Stop();
    graph->Release();  // the filter leaves the graph and forgets it
    EXPECT_FALSE(s.raw->BufferMonitorRunning());
    EXPECT_EQ(0, s.raw->Notify(0, 0, 0));
}

}  // namespace
}  // namespace jobtest
