// State changes: order, the worker thread, intermediate and live filters,
// the clock, bounded waits.
#include <thread>

#include "fake_clock.h"
#include "graph_fixture.h"

namespace {

using Names = std::vector<std::string>;

// Adds nothing to GraphTest; the tests read the order of calls from the shared log and the results
// from the mock filters.
class GraphStateTest : public GraphTest {};

// Renderers come first and the source last, so a filter is not started before the ones it delivers
// to. The Pause entries are there although the test calls Run alone: the graph passes through
// paused on its way.
TEST_F(GraphStateTest, RunPausesThenRunsInLevelOrderAndStopsTheSameWay) {
    BuildPlayback();
    ASSERT_EQ(S_OK, control->Run());
    OAFilterState state = -1;
    EXPECT_EQ(S_OK, control->GetState(0, &state));
    EXPECT_EQ(State_Running, state);
    EXPECT_EQ((Names{"video", "audio", "splitter", "source"}), log.Order("Pause"));
    EXPECT_EQ((Names{"video", "audio", "splitter", "source"}), log.Order("Run"));
    for (MockFilter* f : {source, splitter, video, audio})
        EXPECT_EQ(State_Running, f->state.load());
    ASSERT_EQ(S_OK, control->Stop());
    EXPECT_EQ((Names{"video", "audio", "splitter", "source"}), log.Order("Stop"));
    EXPECT_EQ(S_OK, control->GetState(0, &state));
    EXPECT_EQ(State_Stopped, state);
}

TEST_F(GraphStateTest, ClockComesThroughTheManagerWhenNoFilterOffersOne) {
    BuildPlayback();
    ASSERT_EQ(S_OK, control->Pause());
    // One request for the whole graph: the clock is made once and shared by the four filters, as
    // the comparison below shows.
    EXPECT_EQ(1, ledger.Requests(CLSID_RavoSystemClock));
    IMediaFilter* mf = Query<IMediaFilter>();
    IReferenceClock* clock = nullptr;
    ASSERT_EQ(S_OK, mf->GetSyncSource(&clock));
    ASSERT_NE(nullptr, clock);
    for (MockFilter* f : {source, splitter, video, audio}) EXPECT_EQ(clock, f->Clock());
    // GetSyncSource hands out a reference, which the caller gives back.
    clock->Release();
    mf->Release();
    ASSERT_EQ(S_OK, control->Stop());
}

// The source offers a clock, so the manager must not be asked for one at all.
TEST_F(GraphStateTest, ClockOfAFilterIsPreferred) {
    source = Add("source", 0, 1, kOfferClock);
    audio = Add("audio", 1, 0, kOfferBasicAudio);
    Connect(source, 0, audio, 0);
    ASSERT_EQ(S_OK, control->Run());
    EXPECT_EQ(0, ledger.Requests(CLSID_RavoSystemClock));
    // The filter's clock reads 5 s; filters start 10 ms before.
    EXPECT_EQ(50000000 - 100000, audio->runStart.load());
    ASSERT_EQ(S_OK, control->Stop());
}

// The manager's refusal reaches the caller as E_OUTOFMEMORY, and it comes before any filter is
// paused, so there is nothing to undo.
TEST_F(GraphStateTest, WithoutAClockThePauseFails) {
    BuildPlayback();
    ledger.Refuse(CLSID_RavoSystemClock);
    EXPECT_EQ(E_OUTOFMEMORY, control->Pause());
    EXPECT_EQ(u"can NOT create CLSID_RavoSystemClock", LastError());
    EXPECT_TRUE(log.Order("Pause").empty());
}

// The lead of 10 ms is 100000 units: a clock at 20000000 gives a start of 19900000, while a clock
// at 50000 would give -50000 and is held at 0.
TEST_F(GraphStateTest, StartTimeIsTheClockLess10msButNotBelowZero) {
    struct Case {
        REFERENCE_TIME now;
        REFERENCE_TIME start;
    } cases[] = {{20000000, 19900000}, {50000, 0}};
    BuildPlayback();
    FakeClock clock;
    IMediaFilter* mf = Query<IMediaFilter>();
    ASSERT_EQ(S_OK, mf->SetSyncSource(&clock));
    for (const Case& c : cases) {
        clock.now = c.now;
        ASSERT_EQ(S_OK, control->Run());
        for (MockFilter* f : {source, splitter, video, audio})
            EXPECT_EQ(c.start, f->runStart.load()) << f->name;
        ASSERT_EQ(S_OK, control->Stop());
    }
    mf->Release();
    // The graph goes before the clock, which lives on the stack. The single reference left
    // afterwards is the test's own, so graph and filters have returned theirs.
    ReleaseGraph();
    EXPECT_EQ(1u, clock.refs.load());
}

// Run has to read the clock to work out the start time. When that fails, the error is returned and
// no filter sees Run, though the graph still has to be stopped.
TEST_F(GraphStateTest, ClockFailureStopsTheRunBeforeAnyFilterRuns) {
    BuildPlayback();
    FakeClock clock;
    clock.timeResult = E_UNEXPECTED;
    IMediaFilter* mf = Query<IMediaFilter>();
    ASSERT_EQ(S_OK, mf->SetSyncSource(&clock));
    mf->Release();
    EXPECT_EQ(E_UNEXPECTED, control->Run());
    EXPECT_TRUE(log.Order("Run").empty());
    ASSERT_EQ(S_OK, control->Stop());
    // The clock is local to the test and would be gone before TearDown, so the graph lets go of it
    // here.
    ReleaseGraph();
}

TEST_F(GraphStateTest, IntermediateSourceFinishesOnTheWorker) {
    BuildPlayback();
    // The source answers its next 20 state queries with intermediate and then settles, which
    // leaves the worker something to poll.
    source->script.intermediate = 20;  // cues for a while
    // S_FALSE means that the change was accepted but is not finished.
    EXPECT_EQ(S_FALSE, control->Run());
    OAFilterState state = -1;
    EXPECT_EQ(VFW_S_STATE_INTERMEDIATE, control->GetState(0, &state));
    // A second Run while the worker polls is refused.
    EXPECT_EQ(E_FAIL, control->Run());
    EXPECT_EQ(u"Last translation is not over", LastError());
    // With a timeout GetState waits for the worker; with 0, as above, it reports where things
    // stand at once.
    EXPECT_EQ(S_OK, control->GetState(5000, &state));
    EXPECT_EQ(State_Running, state);
    EXPECT_EQ(State_Running, source->state.load());
    ASSERT_EQ(S_OK, control->Stop());
}

// Can't-cue is a final answer for a paused live source, not a reason to go on polling. Pause still
// returns S_FALSE first, so the test waits until the worker has seen the answer.
TEST_F(GraphStateTest, LiveSourceThatCannotCue) {
    BuildPlayback();
    source->script.cantCue = true;
    EXPECT_EQ(S_FALSE, control->Pause());
    OAFilterState state = -1;
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return control->GetState(0, &state) == VFW_S_CANT_CUE; }));
    EXPECT_EQ(State_Paused, state);
    ASSERT_EQ(S_OK, control->Stop());
}

TEST_F(GraphStateTest, StopOnAStoppedGraphCallsNoFilter) {
    BuildPlayback();
    EXPECT_EQ(S_OK, control->Stop());
    EXPECT_TRUE(log.Order("Stop").empty());
}

// Pausing goes from the renderers up, so video and audio are already paused when the splitter
// fails, and they have to be taken back to stopped.
TEST_F(GraphStateTest, FailedPauseStopsEveryFilterAgain) {
    BuildPlayback();
    splitter->script.pauseResult = E_UNEXPECTED;
    EXPECT_EQ(E_UNEXPECTED, control->Pause());
    EXPECT_EQ(u"splitter Fileter: Pause failed 0x8000ffff", LastError());
    for (MockFilter* f : {source, splitter, video, audio})
        EXPECT_EQ(State_Stopped, f->state.load()) << f->name;
    splitter->script.pauseResult = S_OK;
    // Succeeds only if the failed attempt left no transition behind that would refuse a new one.
    EXPECT_EQ(S_OK, control->Pause());  // the transition ended
    ASSERT_EQ(S_OK, control->Stop());
}

// A filter with no connection still joins the graph and so appears in the log. The search for
// "loose:P" picks out Pause calls, and four Run entries leave no room for a fifth filter.
TEST_F(GraphStateTest, UnconnectedFilterIsNeverDrivenAndDoesNotHoldThePause) {
    BuildPlayback();
    MockFilter* loose = Add("loose", 1, 1);
    EXPECT_EQ(S_OK, control->Pause());
    EXPECT_EQ(S_OK, control->Run());
    ASSERT_EQ(S_OK, control->Stop());
    for (const std::string& call : log.Calls())
        EXPECT_EQ(std::string::npos, call.find("loose:P")) << call;
    EXPECT_TRUE(log.Order("Run").size() == 4u);
    EXPECT_EQ(State_Stopped, loose->state.load());
}

// VFW_S_PARTIAL_RENDER is a success code, so a caller that tests with FAILED would miss it. The
// decoder's open output keeps the graph stopped, and neither filter is paused or run.
TEST_F(GraphStateTest, PartialRenderLeavesNoTransitionPending) {
    source = Add("source", 0, 1);
    MockFilter* decoder = Add("decoder", 1, 1);
    Connect(source, 0, decoder, 0);
    EXPECT_EQ(VFW_S_PARTIAL_RENDER, control->Pause());
    EXPECT_EQ(u"There is no connected outputpin in decoderFileter: outpins=1", LastError());
    OAFilterState state = -1;
    EXPECT_EQ(S_OK, control->GetState(0, &state));
    EXPECT_EQ(State_Stopped, state);
    EXPECT_EQ(VFW_S_PARTIAL_RENDER, control->Run());
    EXPECT_TRUE(log.Order("Pause").empty());
    EXPECT_TRUE(log.Order("Run").empty());
    EXPECT_EQ(S_OK, control->Stop());
}

// The first Stop may return S_FALSE because the source never confirms its state, but it has to
// return. The limit covers both Stop calls together.
TEST_F(GraphStateTest, StopReturnsWhileAFilterIsStuck) {
    BuildPlayback();
    source->script.intermediate = -1;  // never arrives, not even at stopped
    EXPECT_EQ(S_FALSE, control->Pause());
    ULONGLONG start = Ravo_GetTime();
    EXPECT_EQ(S_FALSE, control->Stop());
    // A repeated Stop does not wait for the worker's stopped poll either.
    EXPECT_EQ(S_OK, control->Stop());
    EXPECT_LT(Ravo_GetTime() - start, 4000000u);
    EXPECT_EQ(State_Stopped, source->state.load());
    // From here on the source answers as settled, so a poll still under way can end before the
    // graph is released.
    source->script.intermediate = 0;
}

// The mock's Stop sends its completion on another thread and waits for Notify to return. If the
// graph held a lock during Stop that Notify also needs, each would wait for the other.
TEST_F(GraphStateTest, StopWaitingForAStreamingThreadThatReportsDoesNotDeadlock) {
    BuildPlayback();
    ASSERT_EQ(S_OK, control->Run());
    audio->script.reportOnStop = true;
    EXPECT_EQ(S_OK, control->Stop());
    EXPECT_EQ(4u, log.Order("Stop").size());
}

// The source settles just before Stop, while the worker may still be polling for the pause. Stop
// has to end that poll and still bring the four filters to stopped.
TEST_F(GraphStateTest, StopWhilePausePendingLeavesThePoll) {
    BuildPlayback();
    source->script.intermediate = -1;
    EXPECT_EQ(S_FALSE, control->Pause());
    source->script.intermediate = 0;
    EXPECT_EQ(S_OK, control->Stop());
    for (MockFilter* f : {source, splitter, video, audio})
        EXPECT_EQ(State_Stopped, f->state.load()) << f->name;
}

TEST_F(GraphStateTest, ReleasingARunningGraphStopsItFirst) {
    BuildPlayback();
    ASSERT_EQ(S_OK, control->Run());
    ReleaseGraph();
    EXPECT_EQ((Names{"video", "audio", "splitter", "source"}), log.Order("Stop"));
}

TEST_F(GraphStateTest, SecondOperationIsRefusedWithTheRunningOperationsText) {
    BuildPlayback();
    // The source is paused last, so its delay keeps Run in progress for 300 ms after the first
    // filters have logged their Pause.
    source->script.pauseDelayMs = 300;
    std::thread runner([this] { EXPECT_EQ(S_OK, control->Run()); });
    // Waiting for the first Pause entry makes sure that Run has begun before the second operation
    // is tried.
    ASSERT_TRUE(testsupport::WaitUntil([this] { return !log.Order("Pause").empty(); }));
    EXPECT_EQ(VFW_E_WRONG_STATE, control->Pause());
    // The text names Run although a filter is being paused at that moment: it tells the operation
    // the caller started, not its current step.
    EXPECT_EQ(u"still Operating Run", LastError());
    runner.join();
    ASSERT_EQ(S_OK, control->Stop());
}

TEST_F(GraphStateTest, StopWhenReady) {
    BuildPlayback();
    ASSERT_EQ(S_OK, control->Run());
    EXPECT_EQ(VFW_E_WRONG_STATE, control->StopWhenReady());
    ASSERT_EQ(S_OK, control->Stop());
    // Drops the entries of the first run, so that the counts below belong to StopWhenReady alone:
    // it pauses the four filters and then stops them.
    log.Clear();
    EXPECT_EQ(S_OK, control->StopWhenReady());
    EXPECT_EQ(4u, log.Order("Pause").size());
    EXPECT_EQ(4u, log.Order("Stop").size());
    EXPECT_EQ(State_Stopped, source->state.load());
}

TEST_F(GraphStateTest, SyncSourceIsRefusedUnlessStopped) {
    BuildPlayback();
    ASSERT_EQ(S_OK, control->Pause());
    IMediaFilter* mf = Query<IMediaFilter>();
    FakeClock clock;
    EXPECT_EQ(VFW_E_NOT_STOPPED, mf->SetSyncSource(&clock));
    EXPECT_EQ(VFW_E_NOT_STOPPED, graph->SetDefaultSyncSource());
    IReferenceClock* kept = nullptr;
    EXPECT_EQ(S_OK, mf->GetSyncSource(&kept));
    // The clock chosen at Pause stays in place; a refused call must not swap it.
    EXPECT_NE(&clock, kept);
    if (kept) kept->Release();
    mf->Release();
    ASSERT_EQ(S_OK, control->Stop());
}

// Setting no clock on purpose differs from having set none: the graph then does not ask the
// manager for one.
TEST_F(GraphStateTest, NullSyncSourceLeavesFiltersWithoutAClock) {
    BuildPlayback();
    IMediaFilter* mf = Query<IMediaFilter>();
    ASSERT_EQ(S_OK, mf->SetSyncSource(nullptr));
    mf->Release();
    ASSERT_EQ(S_OK, control->Run());
    EXPECT_EQ(0, ledger.Requests(CLSID_RavoSystemClock));
    EXPECT_EQ(nullptr, video->Clock());
    // A filter that was never told anything would also have a null clock, so the call count proves
    // that null was passed on.
    EXPECT_GT(video->syncCalls.load(), 0);
    ASSERT_EQ(S_OK, control->Stop());
}

}  // namespace
