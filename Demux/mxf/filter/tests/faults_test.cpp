// The pull side under a misbehaving upstream or downstream: wrong upstream
// kinds, failing and damaged reads, a read that never returns and a
// downstream that keeps every buffer. Nothing may crash, spin or hang.
#include <chrono>

#include "mxf_test_support.h"
#include "demux/sequential_allocator.h"
#include "mxf_graph.h"

namespace {

using mxfgraph::MxfGraphTest;
using mxftest::MediaPath;
using testsupport::FaultSpec;
using testsupport::ReadFault;
using testsupport::SinkRecord;

// Events the graph queued so far: (code, first parameter).
std::vector<std::pair<LONG, LONG_PTR>> Events(IGraphBuilder* graph) {
    std::vector<std::pair<LONG, LONG_PTR>> out;
    auto* events = mxfgraph::Query<IMediaEventEx>(graph, IID_IMediaEventEx);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (events && events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        out.emplace_back(code, p1);
        events->FreeEventParams(code, p1, p2);
    }
    if (events) events->Release();
    return out;
}

bool Has(const std::vector<std::pair<LONG, LONG_PTR>>& events, LONG code) {
    return std::any_of(events.begin(), events.end(),
                       [&](const auto& e) { return e.first == code; });
}

template <class F>
std::chrono::milliseconds Timed(F f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 t0);
}

TEST_F(MxfGraphTest, PushOnlyUpstreamIsRefused) {
    auto* push =
        testsupport::FaultPushSource::Create(testsupport::ReadWholeFile(MediaPath("small.mxf")));
    ASSERT_EQ(S_OK, graph->AddFilter(push, u"Push"));
    EXPECT_TRUE(FAILED(ConnectSplitter(push->Output())));
    // The input pin's own answer, before the graph maps it.
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Stream;
    EXPECT_EQ(E_FAIL, SplitterPin(u"Input")->ReceiveConnection(push->Output(), &mt));
    EXPECT_TRUE(OutputPins().empty());
    push->Release();  // the graph keeps its own reference
}

// A failing source ends every pin with one end of stream and an error event;
// a damaged packet in mid-file is stepped over without either.
TEST_F(MxfGraphTest, ReadErrorsEndTheStreamOnceAndDamageIsSkipped) {
    struct Case {
        ReadFault kind;
        bool flip;  // a bit flip in the essence instead of a fault
        bool errorEvent;
    };
    for (const Case& c :
         {Case{ReadFault::kShort, false, true}, Case{ReadFault::kError, false, true},
          Case{ReadFault::kError, true, false}}) {
        SCOPED_TRACE(static_cast<int>(c.kind) * 2 + c.flip);
        ReleaseGraph();
        SetUp();
        std::vector<BYTE> bytes = testsupport::ReadWholeFile(MediaPath("op1a_mpeg2.mxf"));
        ASSERT_FALSE(bytes.empty());
        const LONGLONG middle = static_cast<LONGLONG>(bytes.size()) / 2;
        if (c.flip) bytes[static_cast<size_t>(middle)] ^= 0x10;
        reader = testsupport::FaultReaderFilter::Create(bytes);
        ASSERT_EQ(S_OK, graph->AddFilter(reader, u"Reader"));
        if (!c.flip) reader->Bytes().AddFault({middle, c.kind, E_FAIL, 0});
        ASSERT_EQ(S_OK, ConnectSplitter(reader->Output()));
        RenderOutputs();
        ASSERT_EQ(S_OK, control->Run());
        ASSERT_TRUE(WaitAllEnded());
        auto events = Events(graph);
        EXPECT_EQ(c.errorEvent, Has(events, EC_ERRORABORT));
        for (auto& s : sinks) {
            const SinkRecord r = s.second->Record();
            EXPECT_EQ(1, r.endOfStreams);
            EXPECT_FALSE(r.samples.empty());
        }
    }
}

TEST_F(MxfGraphTest, StopEndsAReadThatNeverReturns) {
    std::vector<BYTE> bytes = testsupport::ReadWholeFile(MediaPath("op1a_mpeg2.mxf"));
    reader = testsupport::FaultReaderFilter::Create(bytes);
    ASSERT_EQ(S_OK, graph->AddFilter(reader, u"Reader"));
    ASSERT_EQ(S_OK, ConnectSplitter(reader->Output()));
    RenderOutputs();
    reader->Bytes().AddFault(
        {static_cast<LONGLONG>(bytes.size()) / 2, ReadFault::kBlockUntilFlush});
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(reader->Bytes().WaitBlocked(10000));
    auto took = Timed([&] { EXPECT_TRUE(SUCCEEDED(control->Stop())); });
    EXPECT_LT(took.count(), 5000);
}

TEST_F(MxfGraphTest, StopAndSeekReturnWhileDownstreamKeepsEveryBuffer) {
    ASSERT_NO_FATAL_FAILURE(Open(MediaPath("op1a_mpeg2.mxf")));
    Sink(u"Video")->Block(true);  // the first sample never comes back
    Sink(u"Audio")->Block(true);
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(Sink(u"Video")->WaitForSamples(1));
    IMediaSeeking* vs = Seeking(u"Video");
    REFERENCE_TIME start = 5000000;
    auto took = Timed([&] {
        EXPECT_EQ(S_OK, vs->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0));
    });
    EXPECT_LT(took.count(), 5000);
    vs->Release();
    took = Timed([&] { EXPECT_TRUE(SUCCEEDED(control->Stop())); });
    EXPECT_LT(took.count(), 5000);
}

// A downstream that keeps what it gets: the pull thread stops with the
// reserve of free buffers left, and a flush lets it go on.
TEST_F(MxfGraphTest, PullThreadWaitsAtTheReserveUntilAFlush) {
    ASSERT_NO_FATAL_FAILURE(Open(MediaPath("partitions.mxf")));  // 550 frames, video only
    auto* video = Sink(u"Video");
    auto* mem = mxfgraph::Query<IMemInputPin>(video->Input(), IID_IMemInputPin);
    ASSERT_NE(nullptr, mem);
    IMemAllocator* alloc = nullptr;
    ASSERT_EQ(S_OK, mem->GetAllocator(&alloc));
    ALLOCATOR_PROPERTIES props{};
    ASSERT_EQ(S_OK, alloc->GetProperties(&props));
    alloc->Release();
    mem->Release();
    const int out = props.cBuffers - demux::CSequentialAllocator::kReserveBuffers;
    ASSERT_GT(out, 0);
    video->HoldSamples(props.cBuffers);
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(video->WaitFor([&](const SinkRecord& r) { return r.held == out; }));
    EXPECT_FALSE(video->WaitFor(
        [&](const SinkRecord& r) { return r.samples.size() > static_cast<size_t>(out); }, 300));

    // The seek's flush gives the held buffers back; after it the thread runs
    // on from the new position until the reserve again.
    IMediaSeeking* vs = Seeking(u"Video");
    REFERENCE_TIME start = 10 * 10000000LL;
    ASSERT_EQ(S_OK, vs->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0));
    vs->Release();
    ASSERT_TRUE(video->WaitFor([&](const SinkRecord& r) {
        return r.endFlushes >= 1 && !r.segments.empty() && r.segments.back().start == start &&
               r.held == out;
    }));
    video->HoldSamples(0);
    video->ReleaseHeld();
    ASSERT_TRUE(video->WaitForEndOfStream());
    EXPECT_EQ(1, video->Record().endOfStreams);
}

}  // namespace
