// Seeking and rate in every state, rollback when a renderer refuses, and
// the forwarded members.
#include "graph_fixture.h"
#include "renderer_parts.h"

namespace {

constexpr DWORD kAbsolute = AM_SEEKING_AbsolutePositioning;

// The tests go through the graph's own IMediaSeeking while a scripted seeking object stands in on
// the video renderer. That object records the seeks and rates it is given, so a test can compare
// what the graph asked for with the position and state the graph then reports.
class GraphSeekTest : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        seekingItf = Query<IMediaSeeking>();
        ASSERT_TRUE(seekingItf);
    }
    void TearDown() override {
        if (seekingItf) seekingItf->Release();
        GraphTest::TearDown();
    }
    // Just the video renderer gets the scripted object, so one graph seek is expected to leave one
    // record in it.
    void BuildSeekable() {
        BuildPlayback();
        AttachParts(video, &seeking, nullptr);
    }
    // Puts the graph into the state (stopped graphs are paused once so
    // that the graph knows its renderers and clock).
    void Enter(FILTER_STATE state) {
        // Going through Pause even for State_Stopped matters: a graph that was never paused has no
        // renderers worked out yet, and the seek under test would meet a different case.
        ASSERT_EQ(S_OK, control->Pause());
        if (state == State_Running) {
            ASSERT_EQ(S_OK, control->Run());
        }
        if (state == State_Stopped) {
            ASSERT_EQ(S_OK, control->Stop());
        }
    }
    // Gives a looping test a fresh graph for its next round. The interface belongs to the old
    // graph, so it goes first; clearing the pointer keeps TearDown from releasing it twice if
    // SetUp cannot get a new one.
    void Restart() {
        seekingItf->Release();
        seekingItf = nullptr;
        ReleaseGraph();
        SetUp();
    }
    // Allows the graph up to 1000 ms to settle. The -1 matches no filter state, so a call that
    // writes nothing shows up as a failed comparison.
    LONG State() {
        OAFilterState s = -1;
        control->GetState(1000, &s);
        return s;
    }
    LONGLONG Position() {
        LONGLONG p = -1;
        EXPECT_EQ(S_OK, seekingItf->GetCurrentPosition(&p));
        return p;
    }

    // One object serves all rounds of a looping test. Restart does not reset it, so the loops
    // clear its records themselves.
    ScriptSeeking seeking;
    IMediaSeeking* seekingItf = nullptr;
};

// A completed run sought back while running completes again at its next
// end; a seek that does not move leaves the completion as it was.
TEST_F(GraphSeekTest, ASeekStartsTheCompletionAfresh) {
    BuildSeekable();
    Enter(State_Running);
    // Drains the queue without waiting and counts the completions in it, so each call sees just
    // the events since the call before. Parameters of a fetched event are handed back through
    // FreeEventParams.
    auto completions = [&] {
        int n = 0;
        LONG code;
        LONG_PTR p1, p2;
        while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
            n += code == EC_COMPLETE;
            events->FreeEventParams(code, p1, p2);
        }
        return n;
    };
    // Both renderers report, and joining their threads means that Notify has returned before the
    // queue is counted.
    auto toEnd = [&] {
        for (MockFilter* renderer : {video, audio}) {
            renderer->SendEndOfStream();
            renderer->JoinReports();
        }
    };
    toEnd();
    EXPECT_EQ(1, completions());
    LONGLONG ignored = 0;
    ASSERT_EQ(S_OK, seekingItf->SetPositions(&ignored, AM_SEEKING_NoPositioning, nullptr, 0));
    toEnd();
    // Both renderers reported a second time, yet the run had completed already and the seek did
    // not move, so nothing new may come out.
    EXPECT_EQ(0, completions());
    LONGLONG to = 0;
    ASSERT_EQ(S_OK, seekingItf->SetPositions(&to, kAbsolute, nullptr, 0));
    EXPECT_EQ(0, completions());
    toEnd();
    EXPECT_EQ(1, completions());
    ASSERT_EQ(S_OK, control->Stop());
}

TEST_F(GraphSeekTest, SeekRepositionsTheRenderersAndKeepsTheState) {
    for (FILTER_STATE state : {State_Stopped, State_Paused, State_Running}) {
        SCOPED_TRACE(state);
        BuildSeekable();
        Enter(state);
        // Media time is in units of 100 ns, so 50000000 is 5 s.
        LONGLONG to = 50000000;
        ASSERT_EQ(S_OK, seekingItf->SetPositions(&to, kAbsolute, nullptr, 0));
        EXPECT_EQ(state, State());
        ASSERT_EQ(1u, seeking.seeks.size());
        EXPECT_EQ(50000000, seeking.seeks[0].current);
        EXPECT_EQ(kAbsolute, seeking.seeks[0].flags);
        // A running graph is paused for the seek.
        EXPECT_EQ(state == State_Stopped ? State_Stopped : State_Paused,
                  seeking.seeks[0].stateSeen);
        // A running graph's position moves on with its clock, so an exact value can be expected in
        // the other two states alone.
        if (state != State_Running) {
            EXPECT_EQ(50000000, Position());
        }
        ASSERT_EQ(S_OK, control->Stop());
        // The next round again expects exactly one record and reads it at index 0.
        seeking.seeks.clear();
        Restart();
    }
}

// A seek that leaves the graph paused or stopped answers once the renderer,
// flushed by the seek, holds its new picture: it asks the renderer's state
// until the first settled answer and no further, and gives up on a renderer
// that never settles.
TEST_F(GraphSeekTest, ASeekWithoutRunningWaitsForTheRendererToSettleOnly) {
    // With 3 unsettled answers the renderer is asked 4 times: three intermediate answers and the
    // settled one. The row with -1 shows that the wait is bounded, as the seek still succeeds
    // after 501 questions.
    struct Row {
        FILTER_STATE state;
        int unsettledAnswers;  // -1: never settles
        int wantStateCalls;
    } rows[] = {
        {State_Paused, 0, 1},
        {State_Paused, 3, 4},
        {State_Stopped, 0, 1},
        {State_Paused, -1, 501},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.state << " " << row.unsettledAnswers);
        BuildSeekable();
        Enter(row.state);
        int callsAtSeek = -1;
        // The script is set from inside the seek so that the pause in Enter does not use up the
        // unsettled answers. The count taken here leaves out the state calls made before the seek.
        seeking.onSeek = [&] {
            video->script.intermediate = row.unsettledAnswers;
            callsAtSeek = video->stateCalls;
        };
        LONGLONG to = 50000000;
        ASSERT_EQ(S_OK, seekingItf->SetPositions(&to, kAbsolute, nullptr, 0));
        EXPECT_EQ(row.wantStateCalls, video->stateCalls - callsAtSeek);
        // Without this the row that never settles would also hold up the State and Stop calls
        // below.
        video->script.intermediate = 0;
        EXPECT_EQ(row.state, State());
        ASSERT_EQ(S_OK, control->Stop());
        // The lambda refers to row and callsAtSeek of this round, so it is dropped before they go
        // out of scope.
        seeking.onSeek = nullptr;
        seeking.seeks.clear();
        Restart();
    }
}

TEST_F(GraphSeekTest, ActualPositionWrittenBackByTheRendererIsKept) {
    BuildSeekable();
    Enter(State_Paused);
    // The renderer lands at 4.9 s although 5 s was asked for, and the graph has to report the
    // former.
    seeking.writeBack = 49000000;
    LONGLONG to = 50000000;
    ASSERT_EQ(S_OK, seekingItf->SetPositions(&to, kAbsolute | AM_SEEKING_ReturnTime, nullptr, 0));
    EXPECT_EQ(49000000, Position());
    ASSERT_EQ(S_OK, control->Stop());
}

// Follows the position through the kinds of seek: 5 s absolute plus 1 s relative gives 6 s, and
// the two calls that follow must leave it there.
TEST_F(GraphSeekTest, RelativeAndNoPositioningKeepTheBookkeepingRight) {
    BuildSeekable();
    Enter(State_Paused);
    LONGLONG to = 50000000;
    ASSERT_EQ(S_OK, seekingItf->SetPositions(&to, kAbsolute, nullptr, 0));
    LONGLONG delta = 10000000;
    ASSERT_EQ(S_OK, seekingItf->SetPositions(&delta, AM_SEEKING_RelativePositioning, nullptr, 0));
    EXPECT_EQ(60000000, Position());
    // The 123 would show up as the position if the graph took the value without looking at the
    // flags.
    LONGLONG ignored = 123;
    ASSERT_EQ(S_OK, seekingItf->SetPositions(&ignored, AM_SEEKING_NoPositioning, nullptr, 0));
    EXPECT_EQ(60000000, Position());
    // Null pointers are accepted when the flags ask for no positioning.
    ASSERT_EQ(S_OK, seekingItf->SetPositions(nullptr, 0, nullptr, 0));
    EXPECT_EQ(60000000, Position());
    ASSERT_EQ(S_OK, control->Stop());
}

// The renderer's own error reaches the caller, the error text names the filter and the call, and
// the position goes back to 0, where it stood before the seek.
TEST_F(GraphSeekTest, RefusedSeekRestoresThePosition) {
    BuildSeekable();
    Enter(State_Paused);
    seeking.seekResult = E_UNEXPECTED;
    LONGLONG to = 50000000;
    EXPECT_EQ(E_UNEXPECTED, seekingItf->SetPositions(&to, kAbsolute, nullptr, 0));
    EXPECT_EQ(u"video Fileter: SetPositions of IMediaSeeking failed 0x8000ffff", LastError());
    EXPECT_EQ(0, Position());
    EXPECT_EQ(State_Paused, State());
    ASSERT_EQ(S_OK, control->Stop());
}

// The audio renderer offers no seeking, so the position stays at 0. The two members fail with
// different codes: SetPositions with E_NOTIMPL, SetRate with E_NOINTERFACE.
TEST_F(GraphSeekTest, NoRendererWithSeekingAnswersNotImplemented) {
    source = Add("source", 0, 1);
    audio = Add("audio", 1, 0, kOfferBasicAudio);
    Connect(source, 0, audio, 0);
    Enter(State_Paused);
    LONGLONG to = 50000000;
    EXPECT_EQ(E_NOTIMPL, seekingItf->SetPositions(&to, kAbsolute, nullptr, 0));
    EXPECT_EQ(0, Position());
    EXPECT_EQ(E_NOINTERFACE, seekingItf->SetRate(2.0));  // no rate to read
    ASSERT_EQ(S_OK, control->Stop());
}

TEST_F(GraphSeekTest, RateChangeRepositionsAndReturnsToTheState) {
    for (FILTER_STATE state : {State_Stopped, State_Paused, State_Running}) {
        SCOPED_TRACE(state);
        BuildSeekable();
        Enter(state);
        ASSERT_EQ(S_OK, seekingItf->SetRate(2.0));
        EXPECT_EQ(state, State());
        ASSERT_EQ(1u, seeking.seeks.size());
        EXPECT_EQ(kAbsolute, seeking.seeks[0].flags);
        // Unlike a plain seek, which finds a running graph paused, a rate change has the graph
        // stopped in all three states when the renderer is repositioned.
        EXPECT_EQ(State_Stopped, seeking.seeks[0].stateSeen);
        EXPECT_EQ(std::vector<double>{2.0}, seeking.rates);
        double rate = 0;
        EXPECT_EQ(S_OK, seekingItf->GetRate(&rate));
        EXPECT_EQ(2.0, rate);
        ASSERT_EQ(S_OK, control->Stop());
        seeking.seeks.clear();
        seeking.rates.clear();
        // The scripted object outlives the graph, so the rate of 2.0 would otherwise carry over
        // into the next round.
        seeking.rate = 1.0;
        Restart();
    }
}

TEST_F(GraphSeekTest, RefusedRateGivesTheOldRateBack) {
    BuildSeekable();
    Enter(State_Paused);
    seeking.rateResult = E_INVALIDARG;
    EXPECT_EQ(E_INVALIDARG, seekingItf->SetRate(-3.0));
    // The refused rate is tried first, then the graph sets 1.0, the rate that held before.
    EXPECT_EQ((std::vector<double>{-3.0, 1.0}), seeking.rates);
    EXPECT_EQ(u"video Fileter: SetRate of IMediaSeeking failed 0x80070057", LastError());
    EXPECT_EQ(State_Paused, State());
    ASSERT_EQ(S_OK, control->Stop());
}

// The error tells the cases apart: E_FAIL for an empty graph, E_NOINTERFACE when there are filters
// but none that seeks. Once a seeking renderer is added, the call succeeds without any Pause
// before it.
TEST_F(GraphSeekTest, ForwardedMembersFindTheirTarget) {
    LONGLONG duration = 0;
    EXPECT_EQ(E_FAIL, seekingItf->GetDuration(&duration));  // no filter at all
    source = Add("source", 0, 1);
    EXPECT_EQ(E_NOINTERFACE, seekingItf->GetDuration(&duration));
    BuildSeekable();
    EXPECT_EQ(S_OK, seekingItf->GetDuration(&duration));  // never analysed: found by the search
    EXPECT_EQ(90000000, duration);
    IMediaPosition* position = Query<IMediaPosition>();
    ASSERT_TRUE(position);
    REFTIME length = 0;
    // The graph itself answers the query for IMediaPosition, but no filter here does, so the
    // forwarded call has no target.
    EXPECT_EQ(E_NOINTERFACE, position->get_Duration(&length));
    position->Release();
}

}  // namespace
