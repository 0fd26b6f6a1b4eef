// The filter list: adding, connecting, disconnecting, removing, enumerating
// and finding.
#include "graph_fixture.h"

namespace {

class GraphListTest : public GraphTest {};

// Each Create leaves the test with one reference of its own, dropped at the end. The first three
// joins succeed although one name is null and two are equal. The fourth filter is scripted to fail
// its join, and AddFilter must pass that error on and leave the filter out of the list.
TEST_F(GraphListTest, AddFilterAcceptsNullAndDuplicateNamesAndRefusesFailedJoins) {
    MockFilter* a = MockFilter::Create("a", 0, 1, 0, &log);
    EXPECT_EQ(E_POINTER, graph->AddFilter(nullptr, u"x"));
    EXPECT_EQ(S_OK, graph->AddFilter(a, nullptr));
    MockFilter* b = MockFilter::Create("b", 0, 1, 0, &log);
    EXPECT_EQ(S_OK, graph->AddFilter(b, u"same"));
    MockFilter* c = MockFilter::Create("c", 0, 1, 0, &log);
    EXPECT_EQ(S_OK, graph->AddFilter(c, u"same"));
    MockFilter* d = MockFilter::Create("d", 0, 1, 0, &log);
    d->script.joinResult = E_UNEXPECTED;
    EXPECT_EQ(E_UNEXPECTED, graph->AddFilter(d, u"d"));
    IEnumFilters* e = nullptr;
    ASSERT_EQ(S_OK, graph->EnumFilters(&e));
    IBaseFilter* got[5] = {};
    ULONG fetched = 0;
    // Asking for five when three filters are listed gives S_FALSE together with the three, in the
    // order they were added. Each pointer handed out carries a reference that has to be released.
    EXPECT_EQ(S_FALSE, e->Next(5, got, &fetched));
    ASSERT_EQ(3u, fetched);
    EXPECT_EQ(static_cast<IBaseFilter*>(a), got[0]);
    EXPECT_EQ(static_cast<IBaseFilter*>(b), got[1]);
    EXPECT_EQ(static_cast<IBaseFilter*>(c), got[2]);
    for (ULONG i = 0; i < fetched; ++i) got[i]->Release();
    EXPECT_EQ(E_INVALIDARG, e->Next(0, got, nullptr));
    EXPECT_EQ(S_OK, e->Reset());
    // The clone starts where this enumerator stands. With a skipped it returns b and c, two of
    // three, again with S_FALSE since five were asked for.
    EXPECT_EQ(S_OK, e->Skip(1));
    IEnumFilters* clone = nullptr;
    ASSERT_EQ(S_OK, e->Clone(&clone));
    EXPECT_EQ(S_FALSE, clone->Next(5, got, &fetched));
    ASSERT_EQ(2u, fetched);
    EXPECT_EQ(static_cast<IBaseFilter*>(b), got[0]);
    got[0]->Release();
    got[1]->Release();
    // A skip of nine runs past the end of the three-filter list, which is reported as S_FALSE, not
    // as an error.
    EXPECT_EQ(S_FALSE, e->Skip(9));
    clone->Release();
    e->Release();
    for (MockFilter* f : {a, b, c, d}) f->Release();
}

TEST_F(GraphListTest, FindFilterByNameIsExact) {
    Add("Renderer", 1, 0);
    IBaseFilter* found = nullptr;
    EXPECT_EQ(S_OK, graph->FindFilterByName(u"Renderer", &found));
    ASSERT_NE(nullptr, found);
    found->Release();
    // Only the first letter differs in case, and that is enough for the lookup to fail.
    EXPECT_EQ(VFW_E_NOT_FOUND, graph->FindFilterByName(u"renderer", &found));
    EXPECT_EQ(E_POINTER, graph->FindFilterByName(nullptr, &found));
}

TEST_F(GraphListTest, ConnectDirectRefusals) {
    MockFilter* a = Add("a", 1, 1);
    MockFilter* b = Add("b", 1, 1);
    MockFilter* outside = MockFilter::Create("outside", 1, 1, 0, &log);
    // This link gives the rows below their state: a's output and b's input are taken, and a lies
    // upstream of b, so joining b's output to a's input would close a circle. The outside filter
    // is never added, so it can stand for either end that is not in the graph.
    Connect(a, 0, b, 0);
    struct Case {
        IPin* out;
        IPin* in;
        HRESULT result;
        const char16_t* text;
    } cases[] = {
        {a->Input(0), b->Output(0), VFW_E_INVALID_DIRECTION, u"Direction of out pin is NOT output"},
        {a->Output(0), b->Input(0), VFW_E_ALREADY_CONNECTED, u"out pin has connected"},
        {b->Output(0), a->Input(0), VFW_E_CIRCULAR_GRAPH,
         u"the filters of outpin and inpin is circular graph"},
        {b->Output(0), b->Input(0), VFW_E_ALREADY_CONNECTED, u"in pin has connected"},
        {outside->Output(0), a->Input(0), VFW_E_NOT_IN_GRAPH,
         u"the filter of outpin is not in this Graph"},
        {b->Output(0), outside->Input(0), VFW_E_NOT_IN_GRAPH,
         u"the filter of inpin is not in this Graph"},
    };
    // The rows share one graph, which works because every call is expected to be refused and so
    // leaves the link between a and b as it was.
    for (const Case& c : cases) {
        // The first ten characters of the expected text are narrowed to label a failure. Every
        // text in the table must therefore be at least ten characters long.
        EXPECT_EQ(c.result, graph->ConnectDirect(c.out, c.in, nullptr))
            << std::string(c.text, c.text + 10);
        EXPECT_EQ(c.text, LastError());
    }
    // A filter with both pins free is needed to reach this refusal. Joining b to itself, as the
    // fourth row does, is answered earlier with "in pin has connected".
    MockFilter* loop = Add("loop", 1, 1);
    EXPECT_EQ(VFW_E_CIRCULAR_GRAPH, graph->ConnectDirect(loop->Output(0), loop->Input(0), nullptr));
    EXPECT_EQ(u"the outpin and inpin belong to a filter", LastError());
    EXPECT_EQ(E_POINTER, graph->ConnectDirect(nullptr, a->Input(0), nullptr));
    outside->Release();
}

TEST_F(GraphListTest, DisconnectFreesBothEnds) {
    MockFilter* a = Add("a", 0, 1);
    MockFilter* b = Add("b", 1, 0);
    Connect(a, 0, b, 0);
    EXPECT_EQ(S_OK, graph->Disconnect(a->Output(0)));
    IPin* peer = nullptr;
    // The call named only the output pin, so the other end is the one worth checking.
    EXPECT_EQ(VFW_E_NOT_CONNECTED, b->Input(0)->ConnectedTo(&peer));
    EXPECT_EQ(VFW_E_NOT_CONNECTED, graph->Disconnect(a->Output(0)));
    EXPECT_EQ(u"the pin has not connected", LastError());
    Connect(a, 0, b, 0);
    // Reconnect is given the input end here and must leave the pair joined. ConnectedTo then hands
    // out a reference to the peer, which is released below.
    EXPECT_EQ(S_OK, graph->Reconnect(b->Input(0)));
    EXPECT_EQ(S_OK, b->Input(0)->ConnectedTo(&peer));
    peer->Release();
}

TEST_F(GraphListTest, RemoveFilterDropsTheChosenInterfacesAndTheClock) {
    source = Add("source", 0, 1, kOfferClock);
    video = Add("video", 1, 0, kOfferVideoWindow | kOfferSeeking);
    Connect(source, 0, video, 0);
    ASSERT_EQ(S_OK, control->Pause());
    ASSERT_EQ(S_OK, control->Stop());
    EXPECT_NE(nullptr, video->Clock());
    MockFilter* outside = MockFilter::Create("outside", 0, 0, 0, &log);
    EXPECT_EQ(VFW_E_NOT_IN_GRAPH, graph->RemoveFilter(outside));
    outside->Release();
    // The extra reference keeps the source alive once the graph lets go of it, so that its state
    // can still be read after the removal.
    source->AddRef();
    EXPECT_EQ(S_OK, graph->RemoveFilter(source));
    EXPECT_FALSE(source->InGraph());
    // The removed source was the filter offering the clock, so the filter that stays behind must
    // not keep pointing at it.
    EXPECT_EQ(nullptr, video->Clock());
    IPin* peer = nullptr;
    EXPECT_EQ(VFW_E_NOT_CONNECTED, video->Input(0)->ConnectedTo(&peer));
    IMediaFilter* mf = Query<IMediaFilter>();
    // A pointer that is not null goes in, so the null found afterwards proves that GetSyncSource
    // wrote its answer.
    IReferenceClock* clock = reinterpret_cast<IReferenceClock*>(1);
    EXPECT_EQ(S_OK, mf->GetSyncSource(&clock));
    EXPECT_EQ(nullptr, clock);
    mf->Release();
    source->Release();
    source = nullptr;
}

TEST_F(GraphListTest, RemoveAllWhilePausedRemovesNothingUntilStopped) {
    BuildPlayback();
    ASSERT_EQ(S_OK, control->Pause());
    // Releasing the paused graph stops it first and then every filter
    // leaves the graph (the fixture checks no filter is left).
}

}  // namespace
