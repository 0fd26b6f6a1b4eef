// Frame step through the renderer's property set.
#include <thread>

#include "graph_fixture.h"
#include "renderer_parts.h"

namespace {

// Property ids, compared with the ids that the renderer's property set records.
constexpr DWORD kStep = 1, kCancel = 2, kCanStep = 3;

// Steps go through the graph's IVideoFrameStep to a property set attached to the video renderer,
// which records the requests it gets. A second thread plays the renderer's part of reporting the
// step done.
class GraphStepTest : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        step = Query<IVideoFrameStep>();
        ASSERT_TRUE(step);
    }
    void TearDown() override {
        // The thread uses the renderer and the graph's event sink, so it ends before either is
        // released. A std::thread destroyed while still joinable would also end the process.
        if (completer.joinable()) completer.join();
        if (step) step->Release();
        GraphTest::TearDown();
    }
    void BuildSteppable() {
        BuildPlayback();
        AttachParts(video, nullptr, &frames);
        // A step is refused on a stopped graph, so the helper leaves it paused.
        ASSERT_EQ(S_OK, control->Pause());
    }
    // The renderer reports the step done once the graph runs it.
    void CompleteWhenRunning() {
        // The sink is fetched on the test's thread, and its reference passes to the new thread,
        // which releases it after the report.
        IMediaEventSink* sink = Query<IMediaEventSink>();
        MockFilter* renderer = video;
        completer = std::thread([sink, renderer] {
            testsupport::WaitUntil([renderer] { return renderer->state.load() == State_Running; });
            sink->Notify(EC_STEP_COMPLETE, 0,
                         reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(renderer)));
            sink->Release();
        });
    }
    LONG State() {
        OAFilterState s = -1;
        control->GetState(1000, &s);
        return s;
    }

    FrameStepSet frames;
    IVideoFrameStep* step = nullptr;
    std::thread completer;
};

TEST_F(GraphStepTest, OneFrameOnAPausedGraphEndsPausedOneFrameOn) {
    BuildSteppable();
    IRavoLastSample* lastSample = Query<IRavoLastSample>();
    FakeQualProp quality;
    ASSERT_EQ(S_OK, lastSample->SetRenderer(&quality));
    // Three samples of 400000 units, 40 ms each, follow one another without a gap.
    for (LONGLONG t : {0, 400000, 800000})
        ASSERT_EQ(S_OK, lastSample->SetLastSample(t, t + 400000));
    // Started before Step, since Step runs the graph and waits for the report before it returns.
    CompleteWhenRunning();
    ASSERT_EQ(S_OK, step->Step(1, nullptr));
    completer.join();
    EXPECT_EQ(State_Paused, State());
    ASSERT_FALSE(frames.Calls().empty());
    EXPECT_EQ(kStep, frames.Calls()[0].id);
    EXPECT_EQ(1u, frames.Calls()[0].frames);
    IMediaSeeking* seeking = Query<IMediaSeeking>();
    LONGLONG position = -1;
    EXPECT_EQ(S_OK, seeking->GetCurrentPosition(&position));
    // One frame from 0 is 400000.
    EXPECT_EQ(400000, position);
    seeking->Release();
    LONG code = 0;
    LONG_PTR p1, p2;
    bool sawStepComplete = false;
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK)
        sawStepComplete = sawStepComplete || code == EC_STEP_COMPLETE;
    EXPECT_TRUE(sawStepComplete);
    EXPECT_EQ(VFW_E_WRONG_STATE, step->CancelStep());  // the step is over
    // The quality object lives on the stack, so it is detached before it goes out of scope.
    lastSample->SetRenderer(nullptr);
    lastSample->Release();
    ASSERT_EQ(S_OK, control->Stop());
}

TEST_F(GraphStepTest, StoppedGraphCannotStep) {
    // BuildSteppable would pause the graph, so the parts are put together by hand. The refusal
    // comes before the property set is asked anything.
    BuildPlayback();
    AttachParts(video, nullptr, &frames);
    EXPECT_EQ(VFW_E_WRONG_STATE, step->Step(1, nullptr));
    EXPECT_TRUE(frames.Calls().empty());
}

TEST_F(GraphStepTest, NamedFilterMustBeInTheGraph) {
    BuildSteppable();
    // Created directly and never added, so it is a valid filter that the graph does not know. It
    // has no log and belongs to the test, which releases it.
    MockFilter* stranger = MockFilter::Create("stranger", 1, 0, 0, nullptr);
    EXPECT_EQ(E_INVALIDARG, step->Step(1, static_cast<IBaseFilter*>(stranger)));
    EXPECT_EQ(E_INVALIDARG, step->CanStep(0, static_cast<IBaseFilter*>(stranger)));
    stranger->Release();
    EXPECT_EQ(State_Paused, State());
    EXPECT_TRUE(log.Order("Run").empty());
    ASSERT_EQ(S_OK, control->Stop());
}

TEST_F(GraphStepTest, CanStepFollowsThePropertySet) {
    BuildSteppable();
    // The property set now says no, which separates the two ways of asking: whether some renderer
    // has the set, and what the named renderer answers.
    frames.canStepResult = S_FALSE;
    // Any renderer with the property set makes the graph answer yes...
    EXPECT_EQ(S_OK, step->CanStep(0, nullptr));
    // ...but asked by name, the renderer's own answer counts.
    EXPECT_EQ(VFW_E_FRAME_STEP_UNSUPPORTED, step->CanStep(0, static_cast<IBaseFilter*>(video)));
    frames.canStepResult = S_OK;
    EXPECT_EQ(S_OK, step->CanStep(1, static_cast<IBaseFilter*>(video)));
    // The audio renderer has no property set, which gives the same code as a set that says no.
    EXPECT_EQ(VFW_E_FRAME_STEP_UNSUPPORTED, step->CanStep(0, static_cast<IBaseFilter*>(audio)));
    EXPECT_EQ(kCanStep, frames.Calls()[0].id);
    ASSERT_EQ(S_OK, control->Stop());
}

// CanStep and Step agree when no renderer has the set, and the refused step leaves the graph
// paused instead of running.
TEST_F(GraphStepTest, WithoutThePropertySetStepIsUnsupported) {
    BuildPlayback();
    ASSERT_EQ(S_OK, control->Pause());
    EXPECT_EQ(VFW_E_FRAME_STEP_UNSUPPORTED, step->CanStep(0, nullptr));
    EXPECT_EQ(VFW_E_FRAME_STEP_UNSUPPORTED, step->Step(1, nullptr));
    EXPECT_EQ(State_Paused, State());
    ASSERT_EQ(S_OK, control->Stop());
}

TEST_F(GraphStepTest, CancelStepReturnsToPaused) {
    BuildSteppable();
    // Nothing is being stepped yet, so there is nothing to cancel.
    EXPECT_EQ(VFW_E_WRONG_STATE, step->CancelStep());
    // No completion comes: Step gives up waiting, the step stays recorded.
    ASSERT_EQ(S_OK, step->Step(2, nullptr));
    IMediaSeeking* seeking = Query<IMediaSeeking>();
    EXPECT_EQ(VFW_E_WRONG_STATE, seeking->SetRate(2.0));  // refused while stepping
    seeking->Release();
    // Works once: the renderer gets the cancel request, the graph goes back to paused, and the
    // next call is refused again.
    ASSERT_EQ(S_OK, step->CancelStep());
    EXPECT_EQ(State_Paused, State());
    EXPECT_EQ(kCancel, frames.Calls().back().id);
    EXPECT_EQ(VFW_E_WRONG_STATE, step->CancelStep());
    ASSERT_EQ(S_OK, control->Stop());
}

// When the graph cannot run, Step returns the renderer's error, sends it the cancel request and
// forgets the step, so CancelStep finds none.
TEST_F(GraphStepTest, FailedRunCallsTheStepOff) {
    BuildSteppable();
    video->script.runResult = E_UNEXPECTED;
    EXPECT_EQ(E_UNEXPECTED, step->Step(1, nullptr));
    EXPECT_EQ(VFW_E_WRONG_STATE, step->CancelStep());
    EXPECT_EQ(kCancel, frames.Calls().back().id);
    control->Stop();
}

}  // namespace
