// A kit source filter connected to a kit sink filter streams, flushes on a
// seek, ends with end-of-stream and leaves no reference behind.
#include <gtest/gtest.h>

#include "interfaces/ravoparts.h"
#include "test_support.h"

namespace {

// Upper limit for a wait on end-of-stream; a good run ends as soon as the event arrives.
constexpr DWORD kWaitMs = 20000;

// Each non-null pointer owns one reference, which ReleaseAll gives back.
struct Graph {
    IBaseFilter* source = nullptr;
    IBaseFilter* sink = nullptr;
    IPin* out = nullptr;
    IPin* in = nullptr;
};

// A failed ASSERT here leaves only this helper, not the test that called it. The pointers not yet
// filled stay null, which ReleaseAll allows for.
void MakeFilters(const KitModule& kit, FakeManager* manager, Graph& g) {
    ASSERT_EQ(S_OK, kit.Create(manager, CLSID_KitSource, IID_IBaseFilter,
                               reinterpret_cast<void**>(&g.source)));
    ASSERT_EQ(S_OK, kit.Create(manager, CLSID_KitSink, IID_IBaseFilter,
                               reinterpret_cast<void**>(&g.sink)));
    ASSERT_EQ(S_OK, g.source->FindPin(u"1", &g.out));
    ASSERT_EQ(S_OK, g.sink->FindPin(u"Input", &g.in));
}

// Both filters are stopped before any pin is disconnected, because base-class pins refuse to
// disconnect while their filter isn't stopped. Each end is disconnected by itself, as one pin
// doesn't do it for the other.
void StopAndDisconnect(Graph& g) {
    EXPECT_EQ(S_OK, g.source->Stop());
    EXPECT_EQ(S_OK, g.sink->Stop());
    EXPECT_EQ(S_OK, g.out->Disconnect());
    EXPECT_EQ(S_OK, g.in->Disconnect());
}

// Pins go first, since a reference on a base-class pin is held on its filter. Only then can the
// filter's own Release return 0, which proves that nothing else still holds it.
void ReleaseAll(Graph& g) {
    if (g.out) g.out->Release();
    if (g.in) g.in->Release();
    if (g.source) {
        EXPECT_EQ(0u, g.source->Release());
    }
    if (g.sink) {
        EXPECT_EQ(0u, g.sink->Release());
    }
    // Clearing the pointers makes a second call harmless, so a test may release early and TearDown
    // can run this again.
    g = Graph{};
}

// Returns a copy of the counters and gives the interface back at once, so it doesn't disturb the
// final reference counts. The copy stays all zero if the query fails.
KitSinkStats Stats(IBaseFilter* sink) {
    KitSinkStats s = {};
    IKitSinkStats* p = nullptr;
    EXPECT_EQ(S_OK, sink->QueryInterface(IID_IKitSinkStats, reinterpret_cast<void**>(&p)));
    if (p) {
        p->GetStats(&s);
        p->Release();
    }
    return s;
}

// A source and a sink of the first kit module, bound to a fake manager; what a
// failed assertion leaves is released at the end.
class KitStreaming : public ::testing::Test {
protected:
    void SetUp() override {
        // Ends the set-up when the module didn't load, before anything is created from it.
        ASSERT_TRUE(kit.loaded());
        MakeFilters(kit, &manager, g);
    }
    void TearDown() override { ReleaseAll(g); }

    // Declared first and so destroyed last: the module outlasts the manager and graph its filters
    // point to.
    KitModule kit{"bckit_a.so"};
    FakeManager manager;
    FakeGraph graph;
    Graph g;
};

TEST_F(KitStreaming, ConnectsStreamsSeeksAndReleasesEverything) {
    // The filters join the graph before running, so that the completion event has somewhere to go.
    ASSERT_EQ(S_OK, g.source->JoinFilterGraph(&graph, u"source"));
    ASSERT_EQ(S_OK, g.sink->JoinFilterGraph(&graph, u"sink"));

    // Media-type agreement and the allocator from the manager.
    ASSERT_EQ(S_OK, g.out->Connect(g.in, nullptr));
    EXPECT_EQ(CLSID_RavoMemoryAllocator, manager.lastClsid);
    EXPECT_EQ(1u, manager.lastContext);
    // Source and sink share a single allocator for their connection.
    EXPECT_EQ(1, CountingAllocator::live.load());
    CMediaType mt;
    ASSERT_EQ(S_OK, g.in->ConnectionMediaType(&mt));
    EXPECT_EQ(MEDIASUBTYPE_RGB32, *mt.Subtype());
    EXPECT_EQ(sizeof(VIDEOINFOHEADER), mt.FormatLength());

    // 1,000 samples, then end-of-stream.
    ASSERT_EQ(S_OK, g.sink->Run(0));
    ASSERT_EQ(S_OK, g.source->Run(0));
    ASSERT_TRUE(graph.WaitForCompletes(1, kWaitMs));
    KitSinkStats s = Stats(g.sink);
    EXPECT_EQ(kKitSampleCount, s.samples);
    EXPECT_EQ(0, s.timeErrors);
    EXPECT_EQ(0, s.dataErrors);
    EXPECT_EQ(0, s.firstStart);
    EXPECT_EQ(kKitSampleCount * kKitSampleDuration, s.lastStop);
    // The event's second parameter names the filter that completed, which must be the sink and not
    // the source.
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(g.sink), graph.lastParam2());

    // A seek flushes downstream and streams again from the new start.
    IMediaSeeking* seeking = nullptr;
    ASSERT_EQ(S_OK,
              g.source->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)));
    LONGLONG duration = 0;
    EXPECT_EQ(S_OK, seeking->GetDuration(&duration));
    EXPECT_EQ(kKitSampleCount * kKitSampleDuration, duration);
    LONGLONG pos = 600 * kKitSampleDuration;
    // The source is still running, so the seek itself restarts the stream without another Run.
    ASSERT_EQ(S_OK, seeking->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr,
                                          AM_SEEKING_NoPositioning));
    // The graph's count is cumulative: the first run gave one completion and the seek must bring
    // the second.
    ASSERT_TRUE(graph.WaitForCompletes(2, kWaitMs));
    s = Stats(g.sink);
    EXPECT_EQ(1, s.flushes);
    // End-of-stream is counted over both runs, whereas the sample count and first start begin
    // anew: after 1,000 samples, a seek to sample 600 leaves 400, not 1,400.
    EXPECT_EQ(2, s.endOfStreams);
    EXPECT_EQ(pos, s.segmentStart);
    EXPECT_EQ(pos, s.firstStart);
    EXPECT_EQ(kKitSampleCount - 600, s.samples);
    EXPECT_EQ(0, s.timeErrors);
    EXPECT_EQ(0, s.dataErrors);
    // This reference would keep the source alive and make ReleaseAll's check for zero fail.
    seeking->Release();

    // Stop, disconnect and release: every count returns to zero.
    StopAndDisconnect(g);
    EXPECT_EQ(0, CountingAllocator::live.load());
    EXPECT_EQ(S_OK, g.source->JoinFilterGraph(nullptr, nullptr));
    EXPECT_EQ(S_OK, g.sink->JoinFilterGraph(nullptr, nullptr));
    // Called here to make the final counts part of the test; TearDown then finds an empty Graph.
    ReleaseAll(g);
}

// Nothing waits between Run and Stop, so the stop may meet the worker at any point of its stream.
// It must still return, and the allocator must be gone afterwards.
TEST_F(KitStreaming, StopWhileStreamingEndsTheWorker) {
    ASSERT_EQ(S_OK, g.out->Connect(g.in, nullptr));
    ASSERT_EQ(S_OK, g.sink->Run(0));
    ASSERT_EQ(S_OK, g.source->Run(0));
    StopAndDisconnect(g);
    ReleaseAll(g);
    EXPECT_EQ(0, CountingAllocator::live.load());
}

TEST_F(KitStreaming, OutputPinMakesItsOwnAllocatorWhenTheInputOffersNone) {
    IKitSinkStats* sink = nullptr;
    ASSERT_EQ(S_OK, g.sink->QueryInterface(IID_IKitSinkStats, reinterpret_cast<void**>(&sink)));
    // Must be set before Connect, which is when the allocator is settled.
    sink->SetOfferAllocator(FALSE);
    ASSERT_EQ(S_OK, g.out->Connect(g.in, nullptr));
    EXPECT_EQ(1, manager.creates.load());  // only the output pin's InitAllocator
    EXPECT_EQ(1, CountingAllocator::live.load());
    EXPECT_EQ(S_OK, g.out->Disconnect());
    EXPECT_EQ(S_OK, g.in->Disconnect());
    // Released before ReleaseAll, which expects the sink's last reference to be its own.
    sink->Release();
    ReleaseAll(g);
    EXPECT_EQ(0, CountingAllocator::live.load());
}

// A plain COM-server module has no component manager: its pins make their
// allocator themselves, so the filters still connect.
TEST(Streaming, ModuleWithoutManagerMakesItsOwnAllocator) {
    // The two missing exports show that this module really has no manager to be given, so
    // MakeFilters passes null.
    KitModule kit("bckit_plain.so");
    ASSERT_TRUE(kit.loaded());
    EXPECT_EQ(nullptr, kit.Get<void*>("DllSetComManager"));
    EXPECT_EQ(nullptr, kit.Get<void*>("DllGetRegisterInfo"));
    Graph g;
    MakeFilters(kit, nullptr, g);
    ASSERT_EQ(S_OK, g.out->Connect(g.in, nullptr));
    IPin* connected = nullptr;
    ASSERT_EQ(S_OK, g.out->ConnectedTo(&connected));
    EXPECT_EQ(g.in, connected);
    // ConnectedTo hands out a reference of its own, which has to be given back before the filters
    // are counted.
    connected->Release();
    EXPECT_EQ(S_OK, g.out->Disconnect());
    EXPECT_EQ(S_OK, g.in->Disconnect());
    EXPECT_EQ(VFW_E_NOT_CONNECTED, g.in->ConnectedTo(&connected));
    ReleaseAll(g);
}

// Puts a transform between source and sink, which makes two connections. The transform's input
// must be connected before its output.
TEST_F(KitStreaming, ThroughATransformFilter) {
    IBaseFilter* xform = nullptr;
    ASSERT_EQ(S_OK, kit.Create(&manager, CLSID_KitTransform, IID_IBaseFilter,
                               reinterpret_cast<void**>(&xform)));
    IPin *xin = nullptr, *xout = nullptr;
    ASSERT_EQ(S_OK, xform->FindPin(u"In", &xin));
    ASSERT_EQ(S_OK, xform->FindPin(u"Out", &xout));
    ASSERT_EQ(S_OK, g.sink->JoinFilterGraph(&graph, u"sink"));

    // The output has no type until the input is connected.
    EXPECT_EQ(VFW_E_NO_ACCEPTABLE_TYPES, xout->Connect(g.in, nullptr));
    ASSERT_EQ(S_OK, g.out->Connect(xin, nullptr));
    ASSERT_EQ(S_OK, xout->Connect(g.in, nullptr));
    // One allocator for each of the two connections.
    EXPECT_EQ(2, CountingAllocator::live.load());

    // Seeking on the output is a pass-through made by the manager (absent here).
    IMediaSeeking* seeking = nullptr;
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              xout->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)));
    // The query did reach the manager, which was asked for the pass-through and didn't have it.
    EXPECT_EQ(CLSID_RavoSeekingPassThru, manager.lastClsid);

    // Started from the sink upwards, so that each filter is running before the one that feeds it.
    ASSERT_EQ(S_OK, g.sink->Run(0));
    ASSERT_EQ(S_OK, xform->Run(0));
    ASSERT_EQ(S_OK, g.source->Run(0));
    ASSERT_TRUE(graph.WaitForCompletes(1, kWaitMs));
    KitSinkStats s = Stats(g.sink);
    EXPECT_EQ(kKitSampleCount, s.samples);
    EXPECT_EQ(0, s.timeErrors);
    EXPECT_EQ(0, s.dataErrors);

    EXPECT_EQ(S_OK, g.source->Stop());
    EXPECT_EQ(S_OK, xform->Stop());
    EXPECT_EQ(S_OK, g.sink->Stop());
    for (IPin* p : {g.out, xin, xout, g.in}) EXPECT_EQ(S_OK, p->Disconnect());
    EXPECT_EQ(0, CountingAllocator::live.load());
    // These references count on the transform, so they go before its Release is expected to return
    // 0.
    xin->Release();
    xout->Release();
    EXPECT_EQ(0u, xform->Release());
    EXPECT_EQ(S_OK, g.sink->JoinFilterGraph(nullptr, nullptr));
    ReleaseAll(g);
}

// Filters of two modules, each bound to its own manager, connect and stream.
TEST(Streaming, AcrossTwoModules) {
    // Declared before the filters' managers and pointers, so both modules outlast all use of them.
    KitModule a("bckit_a.so"), b("bckit_b.so");
    FakeManager ma, mb;
    FakeGraph graph;
    Graph g;
    ASSERT_EQ(S_OK,
              a.Create(&ma, CLSID_KitSource, IID_IBaseFilter, reinterpret_cast<void**>(&g.source)));
    ASSERT_EQ(S_OK,
              b.Create(&mb, CLSID_KitSink, IID_IBaseFilter, reinterpret_cast<void**>(&g.sink)));
    ASSERT_EQ(S_OK, g.source->FindPin(u"1", &g.out));
    ASSERT_EQ(S_OK, g.sink->FindPin(u"Input", &g.in));
    ASSERT_EQ(S_OK, g.sink->JoinFilterGraph(&graph, u"sink"));
    ASSERT_EQ(S_OK, g.out->Connect(g.in, nullptr));
    // The two counters tell the modules apart: a global shared between them would send the request
    // to the wrong manager.
    EXPECT_EQ(0, ma.creates.load());  // the sink's module made the allocator
    EXPECT_EQ(1, mb.creates.load());
    ASSERT_EQ(S_OK, g.sink->Run(0));
    ASSERT_EQ(S_OK, g.source->Run(0));
    ASSERT_TRUE(graph.WaitForCompletes(1, kWaitMs));
    EXPECT_EQ(kKitSampleCount, Stats(g.sink).samples);
    StopAndDisconnect(g);
    EXPECT_EQ(S_OK, g.sink->JoinFilterGraph(nullptr, nullptr));
    ReleaseAll(g);
    EXPECT_EQ(0, CountingAllocator::live.load());
}

TEST(Streaming, SourcePinsAreFoundByNumber) {
    KitModule kit("bckit_b.so");
    FakeManager manager;
    Graph g;
    MakeFilters(kit, &manager, g);
    LPWSTR id = nullptr;
    ASSERT_EQ(S_OK, g.out->QueryId(&id));
    EXPECT_EQ(u'1', id[0]);
    EXPECT_EQ(0, id[1]);
    // The id is memory owned by the caller, taken from the COM task allocator.
    CoTaskMemFree(id);
    // Starts as a non-null value so that the check below proves a failed FindPin clears the
    // pointer.
    IPin* none = reinterpret_cast<IPin*>(1);
    EXPECT_EQ(VFW_E_NOT_FOUND, g.source->FindPin(u"2", &none));
    EXPECT_EQ(nullptr, none);
    ReleaseAll(g);
}

}  // namespace
