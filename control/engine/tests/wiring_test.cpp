// The wiring helpers on the real graph manager: mock filters for the pin
// bookkeeping, the kit's streaming filters for a running graph.
#include <gtest/gtest.h>

#include "engine_env.h"
#include "kit_interfaces.h"
#include "plovexengine/wiring.h"

using namespace enginetest;

namespace {

// The tests build a fresh filter graph, wire filters in it with the helpers under test and then
// ask the pins themselves who they are connected to. Mock filters go in through Add, and Chain
// links three of them for the tests that need neighbours on both sides of a filter. TearDown drops
// the graph and expects its reference count and the number of live mocks to reach zero, so a
// reference leaked by a test or a helper fails the test even if the wiring was right. The last
// test uses streaming filters, because it needs a graph that runs.
class Wiring : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, Bind());
        ASSERT_EQ(S_OK, CreateGraphBuilder(&graph));
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when there may be no graph yet.
        if (graph) {
            EXPECT_EQ(0u, graph->Release());
        }
        // Checked after the graph is released, because the graph holds the last reference to the
        // mocks.
        EXPECT_EQ(0, MockFilter::liveObjects.load());
    }
    // The returned pointer is borrowed: it stays valid only as long as the graph keeps the filter.
    MockFilter* Add(const char* name, int inputs, int outputs) {
        MockFilter* f = MockFilter::Create(name, inputs, outputs, 0, &log);
        EXPECT_EQ(S_OK, graph->AddFilter(f, Wide(name).c_str()));
        f->Release();  // the graph holds it
        return f;
    }
    // Gives back the reference from ConnectedTo at once, so the result is for comparing addresses.
    // A pin without a connection yields null.
    static IPin* PeerOf(IPin* pin) {
        IPin* peer = nullptr;
        if (SUCCEEDED(pin->ConnectedTo(&peer))) peer->Release();
        return peer;
    }
    bool InGraph(const char* name) {
        IBaseFilter* f = nullptr;
        if (FAILED(graph->FindFilterByName(Wide(name).c_str(), &f))) return false;
        f->Release();
        return true;
    }
    // a -> b -> c
    void Chain() {
        a = Add("a", 0, 1);
        b = Add("b", 1, 1);
        c = Add("c", 1, 0);
        ASSERT_EQ(S_OK, graph->ConnectDirect(a->Output(0), b->Input(0), nullptr));
        ASSERT_EQ(S_OK, graph->ConnectDirect(b->Output(0), c->Input(0), nullptr));
    }

    MockLog log;
    CRavoGraphBuilder* graph = nullptr;
    MockFilter *a = nullptr, *b = nullptr, *c = nullptr;
};

TEST_F(Wiring, FindPinMatchesStateAndDirectionInPinOrder) {
    MockFilter* up = Add("up", 0, 1);
    MockFilter* f = Add("f", 2, 2);
    ASSERT_EQ(S_OK, graph->ConnectDirect(up->Output(0), f->Input(0), nullptr));
    // Input 0 is taken by up, so asking for a connected input finds it and asking for a free one
    // moves on to input 1. Both outputs are free: the first wins, and a connected output isn't
    // found.
    struct Case {
        int connected;
        PIN_DIRECTION dir;
        IPin* want;
    } cases[] = {{1, PINDIR_INPUT, f->Input(0)},
                 {0, PINDIR_INPUT, f->Input(1)},
                 {0, PINDIR_OUTPUT, f->Output(0)},
                 {1, PINDIR_OUTPUT, nullptr}};
    for (const Case& c : cases) {
        // Starts as a non-null dummy, so the last case passes only if FindPin writes null when it
        // finds nothing.
        IPin* pin = reinterpret_cast<IPin*>(1);
        HRESULT hr = FindPin(f, c.connected, c.dir, &pin);
        EXPECT_EQ(c.want ? S_OK : VFW_E_NOT_FOUND, hr);
        EXPECT_EQ(c.want, pin);
        if (pin) pin->Release();
    }
}

TEST_F(Wiring, ConnectFiltersConnectsTheFirstOutputThatFindsAFreeInput) {
    MockFilter* split = Add("split", 0, 2);
    MockFilter* sink = Add("sink", 1, 0);
    EXPECT_EQ(S_OK, ConnectFilters(graph, split, sink));
    EXPECT_EQ(sink->Input(0), PeerOf(split->Output(0)));
    // The search ends at the first success, so the second output stays free.
    EXPECT_EQ(nullptr, PeerOf(split->Output(1)));

    // Has an input but no output, so there is no pin to try and the result is the general connect
    // error.
    MockFilter* noOutputs = Add("nothing", 1, 0);
    MockFilter* other = Add("other", 1, 0);
    EXPECT_EQ(VFW_E_CANNOT_CONNECT, ConnectFilters(graph, noOutputs, other));
    // Nothing free downstream: the last attempt's error.
    MockFilter* more = Add("more", 0, 1);
    EXPECT_EQ(VFW_E_NOT_FOUND, ConnectFilters(graph, more, sink));
}

TEST_F(Wiring, ConnectFilterToFilterAndPinHelpersUseTheFirstFreePins) {
    MockFilter* up = Add("up", 0, 2);
    MockFilter* down = Add("down", 2, 0);
    EXPECT_EQ(S_OK, ConnectFilterToFilter(graph, up, down));
    EXPECT_EQ(down->Input(0), PeerOf(up->Output(0)));
    EXPECT_EQ(S_OK, ConnectPinDirectToFilter(graph, up->Output(1), down));
    EXPECT_EQ(down->Input(1), PeerOf(up->Output(1)));
    // Both inputs of down are taken by now, so the search for a free one fails.
    EXPECT_EQ(VFW_E_NOT_FOUND, ConnectPinToFilter(graph, up->Output(1), down));
}

TEST_F(Wiring, DisconnectAndRemoveFilterLeavesItsNeighboursUnconnected) {
    Chain();
    // The graph held the only reference to b, so b is not touched after this; the checks go by
    // name and by the neighbours' pins.
    EXPECT_EQ(S_OK, DisconnectAndRemoveFilter(graph, b));
    EXPECT_FALSE(InGraph("b"));
    EXPECT_TRUE(InGraph("a"));
    EXPECT_TRUE(InGraph("c"));
    EXPECT_EQ(nullptr, PeerOf(a->Output(0)));
    EXPECT_EQ(nullptr, PeerOf(c->Input(0)));
}

TEST_F(Wiring, ReconnectAndListKeepThePeers) {
    Chain();
    InputConnection* list = nullptr;
    int count = 0;
    ASSERT_EQ(S_OK, ListInputConnections(b, &list, &count));
    ASSERT_EQ(1, count);
    EXPECT_EQ(b->Input(0), list[0].pin);
    EXPECT_EQ(a->Output(0), list[0].peer);
    // The entries are compared before this call, since the list belongs to the caller only until
    // it is freed.
    FreeInputConnections(list, count);

    EXPECT_EQ(S_OK, ReconnectFilter(graph, b));
    EXPECT_EQ(a->Output(0), PeerOf(b->Input(0)));
    EXPECT_EQ(c->Input(0), PeerOf(b->Output(0)));
    IPin* pins[] = {b->Output(0)};
    EXPECT_EQ(1, ReconnectPins(graph, pins, 0));
    EXPECT_EQ(c->Input(0), PeerOf(b->Output(0)));
}

TEST_F(Wiring, IsolateAndDisconnectDownstreamWalkTheChain) {
    Chain();
    EXPECT_EQ(S_OK, DisconnectDownstream(graph, a));
    EXPECT_EQ(nullptr, PeerOf(a->Output(0)));
    EXPECT_EQ(nullptr, PeerOf(b->Output(0)));  // recursed into b

    // The call above broke both links, so the chain is joined again for IsolateFilter.
    ASSERT_EQ(S_OK, graph->ConnectDirect(a->Output(0), b->Input(0), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(b->Output(0), c->Input(0), nullptr));
    EXPECT_EQ(S_OK, IsolateFilter(graph, b));
    EXPECT_EQ(nullptr, PeerOf(b->Input(0)));
    EXPECT_EQ(nullptr, PeerOf(b->Output(0)));
    EXPECT_EQ(nullptr, PeerOf(a->Output(0)));
    // Nothing connected on either side: no success to report.
    EXPECT_EQ(E_FAIL, IsolateFilter(graph, b));
    // c is the end of the chain and has no output pins, which counts as nothing disconnected.
    EXPECT_EQ(E_FAIL, DisconnectDownstream(graph, c));
}

TEST_F(Wiring, RenderOutputPinsCountsWhatRendered) {
    MockFilter* up = Add("up", 0, 2);
    // Starts at -1 to show that the count is written even when the call fails.
    int rendered = -1;
    EXPECT_TRUE(FAILED(RenderOutputPins(graph, up, &rendered)));
    EXPECT_EQ(0, rendered);
}

TEST_F(Wiring, DisconnectDownstreamWhileRunningKeepsNotStopped) {
    IBaseFilter* source = nullptr;
    IBaseFilter* sink = nullptr;
    ASSERT_EQ(S_OK, AddFilterByClsid(graph, &CLSID_KitSource, &source, u"kit source"));
    ASSERT_EQ(S_OK, AddFilterByClsid(graph, &CLSID_KitSink, &sink, u"kit sink"));
    ASSERT_EQ(S_OK, ConnectFilters(graph, source, sink));
    IMediaControl* control = nullptr;
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)));
    // Run may succeed with S_FALSE while the graph is still changing state, so any success code is
    // accepted.
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    EXPECT_EQ(VFW_E_NOT_STOPPED, DisconnectDownstream(graph, source));
    EXPECT_EQ(VFW_E_NOT_STOPPED, DisconnectAndRemoveFilter(graph, sink));
    EXPECT_TRUE(SUCCEEDED(control->Stop()));
    // S_OK rather than E_FAIL also shows that the refused calls above left the connection in
    // place.
    EXPECT_EQ(S_OK, DisconnectDownstream(graph, source));
    IPin* free = nullptr;
    EXPECT_EQ(S_OK, FindPin(sink, 0, PINDIR_INPUT, &free));
    if (free) free->Release();
    // These references must go before TearDown, which expects the graph's count to drop to zero.
    control->Release();
    source->Release();
    sink->Release();
}

}  // namespace
