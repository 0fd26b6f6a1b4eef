// Events: the merged completion, the queue, cancelled codes, the notify
// window and parameter ownership.
#include "graph_fixture.h"
#include "notify_window.h"

namespace {

// Adds two helpers to the graph fixture: one empties the event queue, the other ends a stream and
// waits for the filter's reports, so that the checks after it do not race with them.
class GraphEventTest : public GraphTest {
protected:
    // Every queued event as (code, param1, param2), without waiting.
    std::vector<LONG> DrainCodes() {
        std::vector<LONG> codes;
        LONG code;
        LONG_PTR p1, p2;
        // A timeout of 0 ends the loop at the first call that finds no event. Each event's
        // parameters are given back before the next one is read.
        while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
            codes.push_back(code);
            events->FreeEventParams(code, p1, p2);
        }
        return codes;
    }
    void EndOfStream(MockFilter* f) {
        f->SendEndOfStream();
        f->JoinReports();
    }
};

// The playback graph has two renderers, so the completion is due only when both video and audio
// have reported. The queue and the window are checked before and after the second report.
TEST_F(GraphEventTest, RenderersCompletionsMergeIntoOneEventAndOneMessage) {
    FakeNotifyWindow window;
    BuildPlayback();
    ASSERT_EQ(S_OK,
              events->SetNotifyWindow(reinterpret_cast<OAHWND>(window.Handle()), 0x8001, 0x1234));
    ASSERT_EQ(S_OK, control->Run());
    EndOfStream(video);
    EndOfStream(video);   // twice from one renderer counts once
    EndOfStream(source);  // not a renderer
    EXPECT_TRUE(DrainCodes().empty());
    EXPECT_TRUE(window.Drain().empty());
    EndOfStream(audio);
    LONG code = 0;
    EXPECT_EQ(S_OK, events->WaitForCompletion(1000, &code));
    EXPECT_EQ(EC_COMPLETE, code);
    // Starting from -1 shows that the zeros below were really written. The event is still queued
    // here, so the wait above did not consume it.
    LONG_PTR p1 = -1, p2 = -1;
    ASSERT_EQ(S_OK, events->GetEvent(&code, &p1, &p2, 0));
    EXPECT_EQ(EC_COMPLETE, code);
    EXPECT_EQ(0, p1);
    EXPECT_EQ(0, p2);
    auto messages = window.Drain();
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(0x8001u, messages[0].message);
    EXPECT_EQ(0u, messages[0].wParam);
    EXPECT_EQ(0x1234, messages[0].lParam);
    // A late duplicate does not complete the run a second time.
    EndOfStream(audio);
    EXPECT_TRUE(DrainCodes().empty());
    // After a stop and a new run the merge starts from zero.
    ASSERT_EQ(S_OK, control->Stop());
    ASSERT_EQ(S_OK, control->Run());
    // The order is reversed from the first run: audio alone must not complete, which it would if
    // video's earlier report were still counted.
    EndOfStream(audio);
    EXPECT_TRUE(DrainCodes().empty());
    EndOfStream(video);
    EXPECT_EQ(std::vector<LONG>{EC_COMPLETE}, DrainCodes());
    ASSERT_EQ(S_OK, control->Stop());
    // The window is a local and is destroyed before TearDown releases the graph, so the graph is
    // told to forget it first.
    events->SetNotifyWindow(0, 0, 0);
}

// Cancelling the default handling keeps EC_COMPLETE out of the queue, but the wait does not depend
// on the queue and still reports it. Cancelling the same code twice is an error.
TEST_F(GraphEventTest, CancelledCompletionStillSignalsTheWait) {
    BuildPlayback();
    ASSERT_EQ(S_OK, events->CancelDefaultHandling(EC_COMPLETE));
    EXPECT_EQ(E_INVALIDARG, events->CancelDefaultHandling(EC_COMPLETE));
    ASSERT_EQ(S_OK, control->Run());
    LONG code = 0;
    EXPECT_EQ(E_ABORT, events->WaitForCompletion(0, &code));  // the first wait finds nothing
    EndOfStream(video);
    EndOfStream(audio);
    EXPECT_TRUE(DrainCodes().empty());
    EXPECT_EQ(S_OK, events->WaitForCompletion(1000, &code));
    EXPECT_EQ(EC_COMPLETE, code);
    ASSERT_EQ(S_OK, control->Stop());
}

// Only a code that is cancelled at the moment can be restored, so a code never cancelled and a
// second restore both fail. At the end EC_REPAINT is still cancelled and only EC_PAUSED reaches
// the queue.
TEST_F(GraphEventTest, CancelListRestores) {
    EXPECT_EQ(S_OK, events->CancelDefaultHandling(EC_REPAINT));
    EXPECT_EQ(S_OK, events->CancelDefaultHandling(EC_PAUSED));
    EXPECT_EQ(E_INVALIDARG, events->RestoreDefaultHandling(EC_COMPLETE));
    EXPECT_EQ(S_OK, events->RestoreDefaultHandling(EC_PAUSED));
    EXPECT_EQ(E_INVALIDARG, events->RestoreDefaultHandling(EC_PAUSED));
    IMediaEventSink* sink = Query<IMediaEventSink>();
    sink->Notify(EC_PAUSED, 7, 8);
    sink->Notify(EC_REPAINT, 0, 0);
    sink->Release();
    EXPECT_EQ(std::vector<LONG>{EC_PAUSED}, DrainCodes());
}

TEST_F(GraphEventTest, QueueReadsAndWaits) {
    LONG code;
    LONG_PTR p1, p2;
    EXPECT_EQ(E_ABORT, events->GetEvent(&code, &p1, &p2, 0));
    EXPECT_EQ(E_POINTER, events->GetEvent(nullptr, &p1, &p2, 0));
    // The graph has not been run, so waiting for completion is a wrong state and not a timeout.
    EXPECT_EQ(VFW_E_WRONG_STATE, events->WaitForCompletion(0, &code));
    EXPECT_EQ(E_INVALIDARG, events->SetNotifyFlags(0));
    // The call reports E_NOTIMPL and yet writes its output; the -1 makes that visible.
    LONG flags = -1;
    EXPECT_EQ(E_NOTIMPL, events->GetNotifyFlags(&flags));
    EXPECT_EQ(0, flags);
    OAEVENT handle = 0;
    ASSERT_EQ(S_OK, events->GetEventHandle(&handle));
    IMediaEventSink* sink = Query<IMediaEventSink>();
    sink->Notify(EC_USER + 1, 11, 22);
    sink->Release();
    // The handle is signalled by the queued event, and waiting on it takes nothing from the queue:
    // the GetEvent below still finds the event.
    EXPECT_EQ(WAIT_OBJECT_0,
              Ravo_WaitForSingleObject(reinterpret_cast<RavoSyncHandle*>(handle), 1000));
    ASSERT_EQ(S_OK, events->GetEvent(&code, &p1, &p2, 1000));
    EXPECT_EQ(EC_USER + 1, code);
    EXPECT_EQ(11, p1);
    EXPECT_EQ(22, p2);
}

// A second SetNotifyWindow with a null handle replaces the first, and the event must then arrive
// by the queue alone.
TEST_F(GraphEventTest, NullWindowStopsMessagesButNotEvents) {
    FakeNotifyWindow window;
    ASSERT_EQ(S_OK, events->SetNotifyWindow(reinterpret_cast<OAHWND>(window.Handle()), 0x8001, 5));
    ASSERT_EQ(S_OK, events->SetNotifyWindow(0, 0x8001, 5));
    IMediaEventSink* sink = Query<IMediaEventSink>();
    sink->Notify(EC_PAUSED, 0, 0);
    sink->Release();
    EXPECT_TRUE(window.Drain().empty());
    EXPECT_EQ(std::vector<LONG>{EC_PAUSED}, DrainCodes());
}

// Three cases of ownership: two allocated blocks, two plain numbers that must not be treated as
// pointers, and one filter reference.
TEST_F(GraphEventTest, FreeEventParamsFreesByCode) {
    // Under the sanitizer a missed or wrong free shows as a leak or a fault.
    void* a = Ravo_Malloc(16);
    void* b = Ravo_Malloc(16);
    EXPECT_EQ(S_OK, events->FreeEventParams(0x41 /* EC_STATUS */, reinterpret_cast<LONG_PTR>(a),
                                            reinterpret_cast<LONG_PTR>(b)));
    EXPECT_EQ(S_OK, events->FreeEventParams(EC_COMPLETE, 1, 2));
    MockFilter* f = MockFilter::Create("repainter", 0, 0, 0, &log);
    // This second reference is the one FreeEventParams gives back; the Release below drops the one
    // from Create, and TearDown checks that no mock filter is left.
    f->AddRef();
    EXPECT_EQ(S_OK, events->FreeEventParams(
                        EC_REPAINT, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(f)), 0));
    f->Release();
}

TEST_F(GraphEventTest, GraphWithoutRenderersCompletesAtOnce) {
    // Stored in the fixture's member, so that ReleaseGraph also joins this filter's reports.
    source = Add("source", 0, 1);
    IMediaEventSink* sink = Query<IMediaEventSink>();
    sink->Notify(EC_COMPLETE, 0, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(source)));
    sink->Release();
    EXPECT_EQ(std::vector<LONG>{EC_COMPLETE}, DrainCodes());
}

}  // namespace
