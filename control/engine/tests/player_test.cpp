// The engine over a graph that a test seam builds from mock filters on the
// real graph manager: notifications, network kinds, transport, volume,
// events, failures, still images and stream-job calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine_env.h"
#include "notify_window.h"
#include "testsupport/net/test_server.h"
#include "testsupport/host_root_test.h"
#include "ui/gdi.h"

using namespace enginetest;

namespace {

// SetUp registers this value with the player and PumpGraph filters on it. The two must stay equal,
// or posted graph messages are dropped and waits for graph events time out.
constexpr UINT kGraphMessage = 0x8001;
// Graph times count 100-nanosecond units, so 2 * kSecond is 20000000 and reads back as 2000 ms.
constexpr LONGLONG kSecond = 10000000;

// Seek and Stop take a 64-bit position as two ints. For -10 * kSecond the low half is 0xFA0A1F00
// and the high half 0xFFFFFFFF, so the sign travels in the high half.
int Low(LONGLONG v) { return static_cast<int>(static_cast<DWORD>(v)); }
int High(LONGLONG v) {
    // The cast to unsigned comes before the shift, so a negative position is moved as plain bits.
    return static_cast<int>(static_cast<DWORD>(static_cast<ULONGLONG>(v) >> 32));
}

// A stream job that records the engine's calls.
class RecordingJob final : public IVqMediaStreaming {
public:
    // No interface is offered, not even IUnknown. The out pointer is still cleared, as COM asks of
    // a failed query.
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++ref; }
    // Reaching zero deletes nothing, because the job is a local variable of the test. The count is
    // there only to be compared at the end.
    STDMETHODIMP_(ULONG) Release() override { return --ref; }
    STDMETHODIMP InitStreamJob(LPCWSTR, DWORD, IStreamingState*, const AM_MEDIA_TYPE*) override {
        return Log("InitStreamJob");
    }
    // Code and value go into the text, so an expected entry reads "ParameterOperate 12 1" and a
    // wrong argument fails the comparison as a wrong call would.
    STDMETHODIMP ParameterOperate(int code, INT_PTR value) override {
        return Log("ParameterOperate " + std::to_string(code) + " " + std::to_string(value));
    }
    STDMETHODIMP PreprocessStreamJob(int*, int*) override { return Log("PreprocessStreamJob"); }
    STDMETHODIMP StartStreamJob() override { return Log("StartStreamJob"); }
    STDMETHODIMP StopStreamJob() override { return Log("StopStreamJob"); }
    STDMETHODIMP ExitStreamJob() override { return Log("ExitStreamJob"); }
    STDMETHODIMP IsReadyToOutput() override { return Log("IsReadyToOutput"); }
    STDMETHODIMP SpeedupStreamJob() override { return Log("SpeedupStreamJob"); }
    STDMETHODIMP GetDataSize(LONGLONG*, LONGLONG*) override { return Log("GetDataSize"); }
    STDMETHODIMP SetPlayState(int state) override {
        return Log("SetPlayState " + std::to_string(state));
    }
    STDMETHODIMP CloseStreamJob() override { return Log("CloseStreamJob"); }

    // Calls are kept in arrival order, and S_OK is the answer to every job method, so the engine
    // sees a job that does not fail.
    HRESULT Log(const std::string& call) {
        calls.push_back(call);
        return S_OK;
    }
    std::vector<std::string> calls;
    // Starts at 1 for the test's own reference, so a balanced engine leaves it at 1.
    ULONG ref = 1;
};

// Fixture with one player wired to a recording sink, a mock graph assembly and a window that
// collects posted messages. A test acts on the player, then compares what the sink or the mocks
// recorded.
class PlayerTest : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs, which is why TearDown
    // checks player for null.
    void SetUp() override {
        ASSERT_EQ(S_OK, Bind());
        player = CUMPlayer::Create(&sink);
        ASSERT_NE(nullptr, player);
        // The assembly has to be in place before the first Open. With none set the player uses its
        // own, which fails in this environment.
        player->SetGraphAssembly(&assembly);
        ASSERT_EQ(S_OK, player->SetNotifyWindow(window.Handle(), kGraphMessage));
    }
    void TearDown() override {
        if (player) {
            // The sink is detached before the reference is dropped, so whatever the release sets
            // off is not reported to it.
            player->SetSink(nullptr);
            player->Release();
        }
        window.Drain();
        // Counted after the release, since an open graph still holds its filters until then. A
        // leaked reference to a mock filter shows up here, whichever test caused it.
        EXPECT_EQ(0, MockFilter::liveObjects.load());
    }
    // Hands every graph message of the window to the engine, as the video
    // window does.
    void PumpGraph() {
        // The player is tested again for every message: a sink callback may release the engine and
        // clear the member while drained messages are still waiting in this loop.
        for (const PostedMessage& m : window.Drain())
            if (m.message == kGraphMessage && player) player->PumpGraphEvents();
    }
    // The type 0x00090000 makes the path a local file. Start mode 0 leaves the clip stopped, 1
    // runs it, and 2 seeks and stays stopped.
    HRESULT OpenClip(int startMode = 0) {
        return player->Open(u"C:\\Media\\Clip.mp4", nullptr, 0x00090000, startMode);
    }
    // The target is in 100-nanosecond units, while the position handed back through outMs is in
    // milliseconds. Leaving outMs null is allowed.
    HRESULT SeekTo(LONGLONG target, int flags, int* outMs = nullptr) {
        return player->Seek(Low(target), High(target), flags, outMs, kCallerPage);
    }

    // The player is given the addresses of the sink and the assembly and the handle of the window.
    // TearDown releases it before these members are destroyed.
    RecordingSink sink;
    MockAssembly assembly;
    FakeNotifyWindow window;
    CUMPlayer* player = nullptr;
};

TEST_F(PlayerTest, OpenAndCloseNotifyInOrder) {
    ASSERT_EQ(S_OK, OpenClip());
    // Comparing the whole list checks the order and also that nothing else was sent. Take empties
    // the sink, so the next comparison starts from here.
    EXPECT_EQ((std::vector<SinkEntry>{Event(kEventOpenProgress, 3), Notify(kNotifyOpenStarted),
                                      Notify(kNotifyOpened)}),
              sink.Take());
    EXPECT_EQ(kStateStopped, player->State());
    EXPECT_EQ(S_OK, player->Close());
    EXPECT_EQ((std::vector<SinkEntry>{Event(kEventCloseStarted), Notify(kNotifyClosed)}),
              sink.Take());
    EXPECT_EQ(kStateClosed, player->State());
    // Closing a closed player says nothing.
    EXPECT_EQ(S_OK, player->Close());
    EXPECT_TRUE(sink.Take().empty());

    ASSERT_EQ(S_OK, OpenClip());
    sink.Take();
    // Opening over an open clip closes the old one first, so both close entries come before the
    // progress event of the new open.
    ASSERT_EQ(S_OK, OpenClip());
    EXPECT_EQ((std::vector<SinkEntry>{Event(kEventCloseStarted), Notify(kNotifyClosed),
                                      Event(kEventOpenProgress, 3), Notify(kNotifyOpenStarted),
                                      Notify(kNotifyOpened)}),
              sink.Take());
}

TEST_F(PlayerTest, StartModesPlaySeekOrStay) {
    struct Case {
        int mode;
        int state;
        int seeks;
    } cases[] = {{0, kStateStopped, 0}, {1, kStateRunning, 0}, {2, kStateStopped, 1}};
    // (the graph may reposition the renderer more than once for one seek)
    for (const Case& c : cases) {
        // The assembly is shared by the cases, so the count is zeroed; otherwise repositioning in
        // an earlier case would count for a later one.
        assembly.seeking.sets = 0;
        ASSERT_EQ(S_OK, OpenClip(c.mode)) << c.mode;
        EXPECT_EQ(c.state, player->State()) << c.mode;
        EXPECT_EQ(c.seeks > 0, assembly.seeking.sets.load() > 0) << c.mode;
        std::vector<LONG> notes = sink.Codes(1);
        // Starting in mode 1 reports a finished play state change exactly once, as an explicit
        // SetPlayState does.
        EXPECT_EQ(c.mode == 1, std::count(notes.begin(), notes.end(), kNotifyPlayStateDone) == 1)
            << c.mode;
        sink.Take();
        player->Close();
    }
}

TEST_F(PlayerTest, NetworkTypeDecidesTheNetworkKind) {
    std::string folder = testsupport::FreshFolder("netkind_folder");
    struct Case {
        std::u16string url;
        int type;
        int kind;
    } cases[] = {
        {u"http://media.example/a.mp4", -1, kNetUnknown},  // a named host is not probed
        {u"http://127.0.0.1:1/a.mp4", -1, kNetHttp},       // probed; the fetch fails
        {u"http://media.example/a.mp4", 0x00030001, kNetMediaServiceUdp},
        {u"udp://239.0.0.1:1234", 0x00030001, kNetUdp},
        {u"HTTP://media.example/a.mp4", 0x00040000, kNetHttp},
        {u"ftp://media.example/a.ts", 0x00040000, kNetFtp},
        {u"C:\\a.mp4", 0x00090000, kNetLocalFile},
        {u"/nonexistent/a.mp4", 0x00000001, kNetLocalFile},  // kind 0 with a stream kind: probed
        {u"/nonexistent/a.mp4", 0, kNetUnknown},
        {Wide(folder), -1, kNetBluray},
    };
    for (const Case& c : cases) {
        // Reset to a value no row expects, so a kind left by the previous case cannot pass for
        // this one.
        assembly.lastNetworkKind = -1;
        // The mock source does not need the medium to exist, so even the nonexistent paths open
        // with S_OK and only the chosen kind is under test.
        EXPECT_EQ(S_OK, player->Open(c.url.c_str(), nullptr, c.type, 0))
            << win32::Narrow(c.url.c_str());
        EXPECT_EQ(c.kind, assembly.lastNetworkKind.load())
            << win32::Narrow(c.url.c_str()) << " " << c.type;
        player->Close();
    }
}

TEST_F(PlayerTest, PlayStateTogglesAndRefusesOtherStates) {
    ASSERT_EQ(S_OK, OpenClip());
    // Stopped and opening are not valid targets here: stopping goes through Stop, and opening is a
    // state the engine enters by itself.
    EXPECT_EQ(E_INVALIDARG, player->SetPlayState(kStateStopped, 0));
    EXPECT_EQ(E_INVALIDARG, player->SetPlayState(kStateOpening, 0));
    sink.Take();
    const int expected[] = {kStateRunning, kStatePaused, kStateRunning};
    for (int state : expected) {
        // -1 means toggle. From stopped it runs, from running it pauses, and from paused it runs
        // again.
        EXPECT_EQ(S_OK, player->SetPlayState(-1, kCallerWorker));
        EXPECT_EQ(state, player->State());
    }
    // One notification per change, carrying the caller value that was passed in, so a receiver can
    // tell who asked.
    EXPECT_EQ((std::vector<SinkEntry>{Notify(kNotifyPlayStateDone, kCallerWorker),
                                      Notify(kNotifyPlayStateDone, kCallerWorker),
                                      Notify(kNotifyPlayStateDone, kCallerWorker)}),
              sink.Take());
}

TEST_F(PlayerTest, SeeksAreNormalisedAndClampedToTheDuration) {
    ASSERT_EQ(S_OK, OpenClip());
    // Paused, so no seek waits for the stopped graph to show its frame.
    ASSERT_EQ(S_OK, player->SetPlayState(kStatePaused, 0));
    // -2 marks the outputs as unwritten, so a call that leaves them alone cannot look like a real
    // duration.
    int shown = -2, graph = -2;
    ASSERT_EQ(S_OK, player->GetDurations(&shown, &graph));
    ASSERT_EQ(5000, graph);
    // expectMs is the position read back after the seek and outMs is what Seek itself reports.
    // From 5 s, a relative -10 s would be -5 s and is held at 0; 9 s is held at the 5 s duration.
    // An absolute -1 is not clamped to 0 but leaves the position at 2 s.
    struct Case {
        const char* name;
        LONGLONG start;  // position before the seek
        LONGLONG target;
        int flags;
        int expectMs;
        int outMs;
    } cases[] = {
        {"absolute", 0, 2 * kSecond, AM_SEEKING_AbsolutePositioning, 2000, 2000},
        {"relative back past the start", 5 * kSecond, -10 * kSecond, AM_SEEKING_RelativePositioning,
         0, 0},
        {"relative forward", 1 * kSecond, 2 * kSecond, AM_SEEKING_RelativePositioning, 3000, 3000},
        {"past the end", 0, 9 * kSecond, AM_SEEKING_AbsolutePositioning, 5000, 5000},
        {"negative absolute stays", 2 * kSecond, -1, AM_SEEKING_AbsolutePositioning, 2000, 2000},
        {"internal refresh", 0, 1 * kSecond, kSeekRefresh, 1000, 1000},
        {"no positioning leaves the position", 4 * kSecond, 1 * kSecond, AM_SEEKING_NoPositioning,
         4000, 4000},
    };
    for (const Case& c : cases) {
        // Every case first moves to its own start, so the rows do not depend on their order.
        ASSERT_TRUE(SUCCEEDED(SeekTo(c.start, AM_SEEKING_AbsolutePositioning))) << c.name;
        int out = -7;
        // Success codes other than S_OK are accepted too.
        EXPECT_TRUE(SUCCEEDED(SeekTo(c.target, c.flags, &out))) << c.name;
        int ms = -7;
        EXPECT_EQ(S_OK, player->GetPositionMs(&ms));
        EXPECT_EQ(c.expectMs, ms) << c.name;
        EXPECT_EQ(c.outMs, out) << c.name;
    }
    // Mode 1 of SeekNoResult does nothing.
    EXPECT_EQ(S_OK, player->SeekNoResult(0, 0, 1, AM_SEEKING_AbsolutePositioning));
    int ms = -7;
    player->GetPositionMs(&ms);
    EXPECT_EQ(4000, ms);
}

TEST_F(PlayerTest, SeekNeedsASeekableMedium) {
    // Being able to seek is not enough: without a duration the player has no end to clamp to and
    // reports the medium as not seekable.
    assembly.seeking.capabilities = AM_SEEKING_CanSeekAbsolute;  // no duration
    ASSERT_EQ(S_OK, OpenClip());
    EXPECT_EQ(0, player->IsSeekable());
    EXPECT_EQ(E_UNEXPECTED, SeekTo(kSecond, AM_SEEKING_AbsolutePositioning));
    player->Close();
    // With nothing open the seek is refused with the same code as for an unseekable medium.
    EXPECT_EQ(E_UNEXPECTED, SeekTo(kSecond, AM_SEEKING_AbsolutePositioning));
}

TEST_F(PlayerTest, StopAtAPositionShowsThatPosition) {
    ASSERT_EQ(S_OK, OpenClip(1));
    sink.Take();
    EXPECT_EQ(S_OK, player->Stop(Low(3 * kSecond), High(3 * kSecond), kCallerPage));
    EXPECT_EQ(kStateStopped, player->State());
    int ms = 0;
    EXPECT_EQ(S_OK, player->GetPositionMs(&ms));
    EXPECT_EQ(3000, ms);
    // The jump to 3 s is part of the stop and sends no notification of its own.
    EXPECT_EQ((std::vector<SinkEntry>{Notify(kNotifyStopDone, kCallerPage)}), sink.Take());
}

// A display change: the pins named are connected again with the graph
// stopped, the position is shown again and the graph runs as before.
TEST_F(PlayerTest, PinsReconnectStoppedAndThePlayStateComesBack) {
    // Nothing is open and no pins are given, so the answer is 0. A null array with a count of 1 is
    // refused the same way below, even with a graph running.
    EXPECT_EQ(0, player->ReconnectPinsStopped(nullptr, 0));
    ASSERT_EQ(S_OK, OpenClip(1));
    ASSERT_EQ(kStateRunning, player->State());
    EXPECT_EQ(0, player->ReconnectPinsStopped(nullptr, 1));
    IPin* pin = assembly.renderer->Input(0);
    const int seeks = assembly.seeking.sets;
    // Opening already ran the renderer. Clearing the log keeps that earlier Run from being taken
    // for the restart.
    assembly.log.Clear();
    EXPECT_EQ(1, player->ReconnectPinsStopped(&pin, 1));
    const std::vector<std::string> calls = assembly.log.Calls();
    const auto stopped = std::find(calls.begin(), calls.end(), "renderer:Stop");
    const auto ran = std::find(calls.begin(), calls.end(), "renderer:Run");
    // A missing Stop leaves stopped at the end, which cannot be less than ran, so these two checks
    // cover both calls being present and in order.
    EXPECT_TRUE(stopped < ran && ran != calls.end()) << ::testing::PrintToString(calls);
    EXPECT_EQ(State_Running, assembly.renderer->state.load());
    EXPECT_EQ(kStateRunning, player->State());
    // The position is shown again by seeking, so the count has to grow.
    EXPECT_LT(seeks, assembly.seeking.sets.load());
    IPin* peer = nullptr;
    // This succeeds only on a connected pin and hands out a counted reference. Without the
    // release, the live object check in TearDown would fail.
    ASSERT_EQ(S_OK, pin->ConnectedTo(&peer));
    peer->Release();
}

TEST(RootWindow, IsTheTopOfTheParentChain) {
    EXPECT_EQ(nullptr, RootWindowOf(nullptr));
    FakeNotifyWindow top;  // registers the class the others use
    // Must be the class name that FakeNotifyWindow registers, or the windows below cannot be
    // created.
    const WCHAR kClass[] = u"RavoGraphTestNotify";
    HWND child = CreateWindowExW(0, kClass, nullptr, WS_CHILD, 0, 0, 10, 10, top.Handle(), nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(nullptr, child);
    HWND grandchild =
        CreateWindowExW(0, kClass, nullptr, WS_CHILD, 0, 0, 5, 5, child, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, grandchild);
    // An owned window is a root of its own.
    HWND owned =
        CreateWindowExW(0, kClass, nullptr, 0, 0, 0, 5, 5, top.Handle(), nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, owned);
    EXPECT_EQ(top.Handle(), RootWindowOf(grandchild));
    EXPECT_EQ(top.Handle(), RootWindowOf(top.Handle()));
    EXPECT_EQ(owned, RootWindowOf(owned));
    // Children go before their parents: destroying a parent destroys its descendants, and a later
    // call would then use a dead handle.
    DestroyWindow(owned);
    DestroyWindow(grandchild);
    DestroyWindow(child);
}

TEST_F(PlayerTest, StepIsRefusedAfterPauseUntilASeek) {
    ASSERT_EQ(S_OK, OpenClip(1));
    ASSERT_EQ(S_OK, player->SetPlayState(kStatePaused, 0));
    EXPECT_EQ(E_FAIL, player->CanStep(0));
    ASSERT_TRUE(SUCCEEDED(SeekTo(kSecond, AM_SEEKING_AbsolutePositioning)));
    // Only the end of the refusal is checked, not which answer takes its place, as that is up to
    // the graph.
    EXPECT_NE(E_FAIL, player->CanStep(0));
}

TEST_F(PlayerTest, VolumeAndMuteReachTheAudioRenderer) {
    ASSERT_EQ(S_OK, OpenClip());
    ASSERT_NE(nullptr, assembly.renderer);
    // Units are hundredths of a decibel, from -10000 for silence to 0 for full volume. Percentages
    // outside 0 to 100 are clamped, so -5 acts as 0 and 150 as 100.
    struct Case {
        int percent;
        LONG units;
    } cases[] = {{0, -10000}, {50, -99}, {100, 0}, {-5, -10000}, {150, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(S_OK, player->SetVolume(c.percent));
        EXPECT_EQ(c.units, assembly.renderer->volume.load()) << c.percent;
    }
    player->SetVolume(50);
    EXPECT_EQ(50, player->GetVolume());
    EXPECT_EQ(S_OK, player->SetMute(1));
    EXPECT_EQ(-10000, assembly.renderer->volume.load());
    // A marker that no percentage can produce, since real values end at 0. If it survives the next
    // call, nothing was written to the renderer.
    assembly.renderer->volume = 123;
    EXPECT_EQ(S_OK, player->SetMute(1));  // unchanged: nothing applied
    EXPECT_EQ(123, assembly.renderer->volume.load());
    // -1 toggles the mute. Turning it off applies the remembered 50 percent again, hence -99.
    EXPECT_EQ(S_OK, player->SetMute(-1));
    EXPECT_EQ(0, player->GetMute());
    EXPECT_EQ(-99, assembly.renderer->volume.load());
}

TEST(Volume, PercentAndUnitsConvertBothWays) {
    // The rows fit 1 - 10^((100 - percent) / 25) cut to a whole number: 50 gives 1 - 100 = -99 and
    // 25 gives 1 - 1000 = -999. Zero percent is -10000 instead of the -9999 this would give. 99
    // percent rounds away to 0 units, so it comes back as 100.
    struct Case {
        int percent;
        LONG units;
        int back;
    } cases[] = {{0, -10000, 0}, {1, -9119, 1}, {25, -999, 25}, {50, -99, 50},
                 {75, -9, 75},   {99, 0, 100},  {100, 0, 100}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.units, VolumePercentToUnits(c.percent)) << c.percent;
        EXPECT_EQ(c.back, VolumeUnitsToPercent(c.units)) << c.percent;
    }
    EXPECT_EQ(0, VolumeUnitsToPercent(-10000));
    // Units above the maximum are clamped to 100 percent.
    EXPECT_EQ(100, VolumeUnitsToPercent(5));
}

TEST_F(PlayerTest, HoldOnPausesAPlayingMediumAndPlaysItAgain) {
    ASSERT_EQ(S_OK, OpenClip(1));
    EXPECT_EQ(S_OK, player->HoldOn(1));
    EXPECT_EQ(kStatePaused, player->State());
    EXPECT_EQ(S_OK, player->HoldOn(0));
    EXPECT_EQ(kStateRunning, player->State());
    // Here the user pauses before the hold. Ending a hold resumes only what the hold itself
    // paused, so the clip stays paused.
    player->SetPlayState(kStatePaused, 0);
    player->HoldOn(1);
    player->HoldOn(0);
    EXPECT_EQ(kStatePaused, player->State());
}

TEST_F(PlayerTest, GraphEventsReachTheSinkThroughTheWindow) {
    ASSERT_EQ(S_OK, OpenClip(1));
    sink.Take();
    assembly.renderer->SendEndOfStream();
    assembly.renderer->JoinReports();
    // The event reaches the engine by way of a posted message, so pumping is repeated until the
    // sink has it. Codes leaves the entries in place, unlike Take.
    ASSERT_TRUE(PumpUntil([&] {
        PumpGraph();
        std::vector<LONG> events = sink.Codes(3);
        return std::find(events.begin(), events.end(), EC_COMPLETE) != events.end();
    }));
    EXPECT_EQ(S_OK, player->SetFullScreen(1));
    EXPECT_EQ(S_OK, player->ForwardWindowEvent(7));
    std::vector<SinkEntry> tail = sink.Take();
    // Guards the index below: with fewer than two entries, size() - 2 would wrap around.
    ASSERT_GE(tail.size(), 2u);
    // Only the last two entries are compared, because the graph may have sent other events before
    // them.
    EXPECT_EQ(Event(kEventFullScreen, 1), tail[tail.size() - 2]);
    EXPECT_EQ(Event(kEventOpenProgress, 0, 7), tail.back());
}

TEST_F(PlayerTest, ASinkMayCloseOrReleaseTheEngineInsideAnEvent) {
    ASSERT_EQ(S_OK, OpenClip(1));
    // The handler runs inside PumpGraphEvents, so the graph is closed while the engine is still
    // delivering one of its events.
    sink.onEvent = [&](LONG code) {
        if (code == EC_COMPLETE) player->Close();
    };
    assembly.renderer->SendEndOfStream();
    assembly.renderer->JoinReports();
    ASSERT_TRUE(PumpUntil([&] {
        PumpGraph();
        return player->State() == kStateClosed;
    }));
    EXPECT_EQ(E_UNEXPECTED, player->PumpGraphEvents());

    ASSERT_EQ(S_OK, OpenClip(1));
    // The second round goes further and drops the last reference from inside the event, so the
    // engine must not touch its own members once the callback returns.
    sink.onEvent = [&](LONG code) {
        if (code == EC_COMPLETE && player) {
            CUMPlayer* last = player;
            // The member is cleared before the release, so the pumping loop and TearDown see that
            // there is no player left.
            player = nullptr;
            last->SetSink(nullptr);
            last->Release();
        }
    };
    assembly.renderer->SendEndOfStream();
    assembly.renderer->JoinReports();
    ASSERT_TRUE(PumpUntil([&] {
        for (const PostedMessage& m : window.Drain())
            if (m.message == kGraphMessage && player) player->PumpGraphEvents();
        return player == nullptr;
    }));
}

TEST_F(PlayerTest, FailedOpenKeepsTheCodeLeavesNothingAndTheNextOpenPlays) {
    struct Case {
        HRESULT source, decoder;
    } cases[] = {{E_FAIL, S_OK}, {S_OK, VFW_E_CANNOT_CONNECT}, {E_OUTOFMEMORY, S_OK}};
    for (const Case& c : cases) {
        assembly.failSource = c.source;
        assembly.failDecoder = c.decoder;
        // The source is built first, so its failure decides the code; the decoder's code counts
        // only when the source succeeded.
        HRESULT want = FAILED(c.source) ? c.source : c.decoder;
        EXPECT_EQ(want, OpenClip(1));
        EXPECT_EQ(want, player->LastFailure());
        EXPECT_EQ(kStateClosed, player->State());
        // A failed open ends with the failure notification alone: no opened notification and no
        // close entries.
        EXPECT_EQ((std::vector<SinkEntry>{Event(kEventOpenProgress, 3), Notify(kNotifyOpenStarted),
                                          Notify(kNotifyOpenFailed)}),
                  sink.Take());
        // Checked without calling Close: the failed open has already given back the filters it had
        // created.
        EXPECT_EQ(0, MockFilter::liveObjects.load());
        EXPECT_EQ(E_UNEXPECTED, player->PumpGraphEvents());

        assembly.failSource = assembly.failDecoder = S_OK;
        EXPECT_EQ(S_OK, OpenClip(1));
        EXPECT_EQ(kStateRunning, player->State());
        // A successful open replaces the kept failure code with S_OK.
        EXPECT_EQ(S_OK, player->LastFailure());
        player->Close();
        sink.Take();
    }
    // The engine's own assembly finds no source class in this manager.
    player->SetGraphAssembly(nullptr);
    EXPECT_TRUE(FAILED(OpenClip()));
    EXPECT_EQ(kStateClosed, player->State());
}

TEST_F(PlayerTest, StreamJobFollowsTheEngine) {
    RecordingJob job;
    // Set before opening, so the job is there from the start of the session.
    assembly.streamJob = &job;
    ASSERT_EQ(S_OK, OpenClip());
    ASSERT_EQ(S_OK, player->SetPlayState(kStateRunning, 0));
    ASSERT_EQ(S_OK, player->SetPlayState(kStatePaused, 0));
    ASSERT_EQ(S_OK, player->Close());
    // The close exits the job before stopping: a stalled read returns first.
    EXPECT_EQ((std::vector<std::string>{"SetPlayState 0", "StartStreamJob", "SetPlayState 2",
                                        "SetPlayState 1", "ParameterOperate 12 1", "ExitStreamJob",
                                        "StopStreamJob", "SetPlayState 0", "CloseStreamJob"}),
              job.calls);
    // Back at the starting count, so references the engine took on the job have been returned.
    EXPECT_EQ(1u, job.ref);
}

TEST_F(PlayerTest, StreamEventsAndTimesDecideTheShownDuration) {
    // 0 means the event was taken and -1 that it was not. Nothing is open yet, and the duration
    // source stays at 0 through all of these.
    struct Case {
        int type, answer;
    } cases[] = {{1, -1}, {2, -1}, {3, -1}, {4, 0}, {6, -1}, {7, -1}, {8, -1}, {51, 0}, {52, 0}};
    for (const Case& c : cases) EXPECT_EQ(c.answer, player->OnStreamingEvent(c.type, 0)) << c.type;
    EXPECT_EQ(0, player->GetDurationSource());

    ASSERT_EQ(S_OK, OpenClip());
    // A duration from the stream replaces the shown one only: 700 is shown while the graph still
    // reports its 5000.
    EXPECT_EQ(0, player->OnStreamingTime(700, 0));
    int shown = 0, graph = 0;
    player->GetDurations(&shown, &graph);
    EXPECT_EQ(700, shown);
    EXPECT_EQ(5000, graph);
    // Event 5 drops the streamed duration, so the shown value falls back to the graph's 5000.
    EXPECT_EQ(0, player->OnStreamingEvent(5));
    player->GetDurations(&shown, &graph);
    EXPECT_EQ(5000, shown);
    int ms = 0;
    EXPECT_EQ(S_OK, player->GetDurationMs(&ms));
    EXPECT_EQ(5000, ms);
    EXPECT_EQ(E_POINTER, player->GetDurationMs(nullptr));
    player->Close();
    EXPECT_EQ(E_UNEXPECTED, player->GetDurationMs(&ms));
    EXPECT_EQ(E_UNEXPECTED, player->GetPositionMs(&ms));
}

TEST_F(PlayerTest, IsCurrentMediaComparesLocalPathsWithoutCase) {
    // With nothing open no URL matches, not even the one opened next.
    EXPECT_EQ(0, player->IsCurrentMedia(u"C:\\Media\\Clip.mp4"));
    ASSERT_EQ(S_OK, OpenClip());
    struct Case {
        const char16_t* url;
        int same;
    } cases[] = {{u"C:\\Media\\Clip.mp4", 1},
                 {u"c:\\media\\clip.MP4", 1},
                 {u"C:\\Media\\Other.mp4", 0},
                 {nullptr, 0}};
    for (const Case& c : cases) EXPECT_EQ(c.same, player->IsCurrentMedia(c.url));
    ASSERT_EQ(S_OK, player->Open(u"http://h/A.mp4", nullptr, 0x00070000, 0));
    EXPECT_EQ(1, player->IsCurrentMedia(u"http://h/A.mp4"));
    EXPECT_EQ(0, player->IsCurrentMedia(u"http://h/a.mp4"));
    ASSERT_EQ(S_OK, player->Open(u"file:///M/A.mp4", nullptr, 0x00090000, 0));
    EXPECT_EQ(1, player->IsCurrentMedia(u"FILE:///m/a.mp4"));
    player->Close();
    EXPECT_EQ(0, player->IsCurrentMedia(u"file:///M/A.mp4"));
}

// A PNG made by ffmpeg; the engine keeps the bytes without decoding them.
std::string MakePng(const std::string& folder, const std::string& name) {
    std::string path = folder + "/" + name;
    // The format and codec are forced, so a name such as photo.bin still gets PNG data. Input
    // comes from /dev/null to keep ffmpeg from reading the test's own input.
    std::string cmd =
        "ffmpeg -v error -y -f lavfi -i color=c=red:s=16x16 -frames:v 1 -f image2 -c:v png '" +
        path + "' </dev/null";
    // EXPECT is used since ASSERT needs a function returning void. A failed ffmpeg run is
    // reported, yet the path is still returned.
    EXPECT_EQ(0, std::system(cmd.c_str()));
    return path;
}

TEST_F(PlayerTest, StillImagesOpenWithoutAGraph) {
    std::string folder = testsupport::FreshFolder("still_images");
    std::string png = MakePng(folder, "pic.png");
    // A copy without an extension, so it can be recognised as an image only by the protocol
    // information or by the server's answer.
    std::filesystem::copy_file(png, folder + "/typeless");
    nettest::TestServer server;
    ASSERT_TRUE(server.Start(folder));
    struct Case {
        std::u16string url;
        const char16_t* info;
        int type;
    } cases[] = {
        {Wide(png), nullptr, 0},                       // by extension
        {server.WUrl("/files/pic.png"), nullptr, -1},  // numeric host, probed, then extension
        {server.WUrl("/files/typeless"), u"http-get:*:image/png:*",
         0x00070000},  // by protocol information
        // No extension at all (a dotted host would count as one), positive type.
        {u"http://localhost:" + Wide(std::to_string(server.port())) + u"/files/typeless", nullptr,
         0x00070000},
    };
    for (const Case& c : cases) {
        std::string name = win32::Narrow(c.url.c_str());
        ASSERT_EQ(S_OK, player->Open(c.url.c_str(), c.info, c.type, 1)) << name;
        EXPECT_TRUE(player->IsStillImage()) << name;
        EXPECT_EQ(std::filesystem::file_size(png), static_cast<uintmax_t>(player->StillImageSize()))
            << name;
        EXPECT_EQ(kStateStopped, player->State()) << name;  // start mode 1 does not play an image
        // Still at its starting value: the assembly was not asked to build anything for an image.
        EXPECT_EQ(-1, assembly.lastNetworkKind.load()) << name;
        // Play, stop and pause are allowed although they have no graph to act on; seeking is
        // refused.
        for (int action : {kActionPlay, kActionStop, kActionPause})
            EXPECT_EQ(1, player->IsActionAllowed(action));
        EXPECT_EQ(0, player->IsActionAllowed(kActionSeek));
        EXPECT_EQ(E_UNEXPECTED, SeekTo(0, AM_SEEKING_AbsolutePositioning)) << name;
        EXPECT_EQ(1, player->IsCurrentMedia(c.url.c_str())) << name;
        player->Close();
        EXPECT_FALSE(player->IsStillImage());
        sink.Take();
    }
}

TEST_F(PlayerTest, AStillImageKindFromTheSourceIsRetriedOnceAsImage) {
    std::string folder = testsupport::FreshFolder("still_retry");
    std::string png = MakePng(folder, "photo.bin");
    // The mock reports a still image and fails the source at once. Neither the local file type nor
    // the .bin name hints at an image, so only this report can lead to the retry.
    assembly.mediaKind = kMediaStillImage;
    assembly.failSource = E_FAIL;
    ASSERT_EQ(S_OK, player->Open(Wide(png).c_str(), nullptr, 0x00090000, 0));
    EXPECT_TRUE(player->IsStillImage());
    EXPECT_EQ(kStateStopped, player->State());
    // The failure of the first attempt is still sent, and the retry adds the opened notification
    // without a second open started. A receiver must not take the failure as final here.
    EXPECT_EQ((std::vector<SinkEntry>{Event(kEventOpenProgress, 3), Notify(kNotifyOpenStarted),
                                      Notify(kNotifyOpenFailed), Notify(kNotifyOpened)}),
              sink.Take());

    // A missing image fails with the code kept.
    player->Close();
    sink.Take();
    // The mock still reports an image, so the retry takes place, but there is no file to read.
    HRESULT hr = player->Open(Wide(folder + "/missing.bin").c_str(), nullptr, 0x00090000, 0);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(hr, player->LastFailure());
    EXPECT_FALSE(player->IsStillImage());
    EXPECT_EQ(kStateClosed, player->State());
}

TEST(PlayerAlone, PumpWithoutAGraphAndCountedReferences) {
    RecordingSink sink;
    // No fixture here: the player has no window, no assembly and no graph. Create returns it with
    // one reference, as the counts below show.
    CUMPlayer* player = CUMPlayer::Create(&sink);
    EXPECT_EQ(E_UNEXPECTED, player->PumpGraphEvents());
    EXPECT_EQ(E_POINTER, player->Open(nullptr, nullptr, 0, 0));
    EXPECT_EQ(E_POINTER, player->Open(u"", nullptr, 0, 0));
    EXPECT_EQ(E_NOTIMPL, player->IsAudioMeterHidden());
    EXPECT_EQ(1, player->IsNotLive());
    EXPECT_EQ(2u, player->AddRef());
    EXPECT_EQ(1u, player->Release());
    EXPECT_EQ(0u, player->Release());
    // The sink stayed attached to the end, so this also shows that destroying an unopened player
    // reports nothing.
    EXPECT_TRUE(sink.Take().empty());
}

}  // namespace

namespace {
// Default handling only, so the window draws no picture of its own and the pixels read back come
// from the test or the player.
LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(h, m, wp, lp);
}

// One row of the window: R for red (ffmpeg's red is 253), K for black, ?
// for anything else.
std::string RowOf(HWND w, int y) {
    RECT rc;
    GetClientRect(w, &rc);
    HDC dc = GetDC(w);
    std::string row;
    for (int x = 0; x < rc.right; ++x) {
        const COLORREF c = GetPixel(dc, x, y);
        // The limits leave room for a red slightly below 255. White left over from the test's fill
        // fails them and shows as '?'.
        const bool red = GetRValue(c) > 240 && GetGValue(c) < 16 && GetBValue(c) < 16;
        row += red ? 'R' : c == RGB(0, 0, 0) ? 'K' : '?';
    }
    ReleaseDC(w, dc);
    return row;
}

std::string Runs(const std::string& row) {  // "K10R20K10"
    std::string out;
    // j starts at i and passes at least that one character, so the loop moves on every time.
    // "KKRRR" becomes "K2R3", and an empty row gives an empty string.
    for (size_t i = 0; i < row.size();) {
        size_t j = i;
        while (j < row.size() && row[j] == row[i]) ++j;
        out += row[i] + std::to_string(j - i);
        i = j;
    }
    return out;
}
}  // namespace

TEST_F(PlayerTest, StillImagesAreDrawnByTheResizeMode) {
    std::string folder = testsupport::FreshFolder("still_draw");
    std::string png = MakePng(folder, "red.png");       // 16x16
    EXPECT_EQ(E_INVALIDARG, player->DrawStillImage());  // no image
    ASSERT_EQ(S_OK, player->Open(Wide(png).c_str(), nullptr, 0, 1));
    EXPECT_EQ(E_INVALIDARG, player->DrawStillImage());  // no window

    WNDCLASSW wc{};
    // The class gets no background brush, so default erasing paints nothing over the drawn
    // picture.
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = u"PlovexStillTest";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, u"PlovexStillTest", u"", 0, 0, 0, 40, 20, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(nullptr, w);
    player->SetVideoWindow(w);
    // For the 16x16 picture in 40x20, mode 1 scales by 20/16 to 20x20 and leaves (40 - 20) / 2 =
    // 10 black columns on either side. Mode 4 keeps 16x16, with 12 columns at the sides and 2 rows
    // above, so row 2 is its first red row and row 0 is all black.
    struct Case {
        int mode, cx, cy;
        int row;            // the row looked at
        const char* runs;   // its pixels
        const char* above;  // the first row
    } cases[] = {
        {0, 40, 20, 0, "R40", "R40"},               // stretched to the window
        {1, 40, 20, 10, "K10R20K10", "K10R20K10"},  // height limits: centred across
        {1, 20, 40, 5, "K20", "K20"},               // width limits: centred down...
        {1, 20, 40, 10, "R20", "K20"},              // ...rows 10..29
        {4, 40, 20, 2, "K12R16K12", "K40"},         // natural size, centred
        {5, 8, 8, 0, "R8", "R8"},                   // too small for natural: keeps aspect
        {4, 8, 8, 7, "R8", "R8"},                   // too small, bit 1 clear: stretched
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(MoveWindow(w, 0, 0, c.cx, c.cy, FALSE));
        HDC dc = GetDC(w);
        RECT all{0, 0, c.cx, c.cy};
        // The window is painted white first, so a pixel that DrawStillImage leaves alone reads as
        // '?'. The borders must therefore be painted black by the player.
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        ReleaseDC(w, dc);
        player->SetResizeModeValue(c.mode);
        ASSERT_EQ(S_OK, player->DrawStillImage()) << c.mode;
        EXPECT_EQ(c.runs, Runs(RowOf(w, c.row))) << "mode " << c.mode << " " << c.cx << "x" << c.cy;
        EXPECT_EQ(c.above, Runs(RowOf(w, 0))) << "mode " << c.mode << " " << c.cx << "x" << c.cy;
    }
    // Rows beyond the picture in the centred cases are black.
    ASSERT_TRUE(MoveWindow(w, 0, 0, 40, 20, FALSE));
    player->SetResizeModeValue(4);
    ASSERT_EQ(S_OK, player->DrawStillImage());
    // The picture covers rows 2 to 17, so row 18 is the first one below it.
    EXPECT_EQ("K40", Runs(RowOf(w, 18)));
    // The player lets go of the window before it is destroyed, so it keeps no dead handle.
    player->SetVideoWindow(nullptr);
    DestroyWindow(w);
    player->Close();
}
