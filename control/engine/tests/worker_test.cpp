// The command worker: collapsing of waiting commands, pending queries and
// stopping, on a target that blocks while a test holds it; then a burst of
// seeks on the engine.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "engine_env.h"
#include "plovexengine/command_worker.h"

using namespace enginetest;
using namespace std::chrono_literals;

namespace {

// A fake command target records each call as text and blocks inside it while its gate is closed. A
// test holds the worker's thread in one command, queues more behind it, opens the gate and
// compares the calls that really ran, which shows what was merged, replaced or dropped. The order
// matters: the first command must have started before others are queued, or it could be merged
// with them. The last test swaps the fake for a real player. This limit bounds the waits, so a
// failure ends the test instead of hanging it.
constexpr auto kLimit = 5s;

// Records every command; each blocks while the gate is closed.
class BlockingTarget final : public IPlaybackAction {
public:
    HRESULT STDMETHODCALLTYPE Open(LPCWSTR, LPCWSTR, int, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPlayState(int state, int value) override {
        return Run("state " + std::to_string(state), value);
    }
    HRESULT STDMETHODCALLTYPE Stop(int lo, int hi, int value) override {
        return Run("stop " + std::to_string(lo) + " " + std::to_string(hi), value);
    }
    HRESULT STDMETHODCALLTYPE Close() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetFullScreen(int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsAudioMeterHidden() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetAudioMeter(int, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Seek(int lo, int hi, int flags, int* out, int value) override {
        // QueueSeek takes no result pointer, so the worker has none to pass on.
        EXPECT_EQ(nullptr, out);
        return Run(
            "seek " + std::to_string(lo) + " " + std::to_string(hi) + " " + std::to_string(flags),
            value);
    }
    HRESULT STDMETHODCALLTYPE SeekNoResult(int, int, int, int) override { return E_NOTIMPL; }
    int STDMETHODCALLTYPE GetMute() override { return 0; }
    HRESULT STDMETHODCALLTYPE SetMute(int) override { return E_NOTIMPL; }
    int STDMETHODCALLTYPE GetVolume() override { return 0; }
    HRESULT STDMETHODCALLTYPE SetVolume(int) override { return E_NOTIMPL; }
    int STDMETHODCALLTYPE GetResizeMode() override { return 0; }
    HRESULT STDMETHODCALLTYPE SetResizeMode(int) override { return E_NOTIMPL; }
    int STDMETHODCALLTYPE IsNotLive() override { return 1; }

    // This overload works the gate and has nothing to do with the interface's Close(). The flag
    // changes under the mutex, so a command about to wait can't miss it.
    void Close(bool closed) {
        std::lock_guard<std::mutex> g(m);
        gateClosed = closed;
        cv.notify_all();
    }
    // Waits until n commands have started.
    bool WaitStarted(size_t n) {
        // The counter never goes back, so a count already reached returns at once. False means the
        // time limit passed.
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, kLimit, [&] { return started >= n; });
    }
    bool WaitFinished(size_t n) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, kLimit, [&] { return finished >= n; });
    }
    // Returns a copy made under the lock, as the worker's thread may still be appending.
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> g(m);
        return calls;
    }

    // Atomic because Run counts it on the worker's thread before taking the mutex.
    std::atomic<int> wrongValue{0};

private:
    // The call is recorded before started goes up, so whoever returns from WaitStarted finds it in
    // Calls. One condition variable serves the gate and both counters, hence notify_all at each
    // change.
    HRESULT Run(const std::string& call, int value) {
        if (value != kCallerWorker) ++wrongValue;
        std::unique_lock<std::mutex> g(m);
        calls.push_back(call);
        ++started;
        cv.notify_all();
        // Waiting releases the mutex, so the test can still read the calls and open the gate.
        // After the time limit the command goes on even with the gate closed.
        cv.wait_for(g, kLimit, [&] { return !gateClosed; });
        ++finished;
        cv.notify_all();
        return S_OK;
    }

    std::mutex m;
    std::condition_variable cv;
    bool gateClosed = false;
    size_t started = 0, finished = 0;
    std::vector<std::string> calls;
};

class Worker : public ::testing::Test {
protected:
    void SetUp() override { worker.Create(&target); }
    void TearDown() override {
        // Opened first, so that Stop doesn't have to wait for a command held at the gate.
        target.Close(false);
        worker.Stop();
        EXPECT_EQ(0, target.wrongValue.load());
    }
    // Runs one blocking command first, so the test can queue behind it.
    void HoldWithSeek(int lo) {
        target.Close(true);
        worker.QueueSeek(lo, 0, 1);
        // Once the seek has started it no longer waits in the queue, so later seeks can't replace
        // it.
        ASSERT_TRUE(target.WaitStarted(1));
    }
    // The expected number counts all commands since the target was made, not just those queued
    // last.
    std::vector<std::string> FinishAndCollect(size_t expected) {
        target.Close(false);
        EXPECT_TRUE(target.WaitFinished(expected));
        // Nothing more may run once the queue is drained.
        std::this_thread::sleep_for(20ms);
        return target.Calls();
    }

    BlockingTarget target;
    // Declared after the target, so it is destroyed first and the target outlives it.
    CCommandWorker worker;
};

TEST_F(Worker, SeeksQueuedWhileOneRunsCollapseIntoTheLast) {
    HoldWithSeek(1);
    worker.QueueSeek(2, 0, 1);
    worker.QueueSeek(3, 0, 1);
    worker.QueueSeek(4, 0, 1);
    EXPECT_EQ((std::vector<std::string>{"seek 1 0 1", "seek 4 0 1"}), FinishAndCollect(2));
}

TEST_F(Worker, AnEqualSeekChangesNothingAndRunsOnce) {
    target.Close(true);
    // A play state holds the worker here, so that both equal seeks are still waiting when they
    // meet.
    worker.QueueState(3, 0, 0);
    ASSERT_TRUE(target.WaitStarted(1));
    worker.QueueSeek(7, 0, 1);
    worker.QueueSeek(7, 0, 1);
    EXPECT_EQ((std::vector<std::string>{"state 3", "seek 7 0 1"}), FinishAndCollect(2));
}

TEST_F(Worker, PlayStateCommandsCollapseByState) {
    struct Case {
        const char* name;
        std::vector<std::array<int, 3>> queued;  // state, low, high
        std::string last;
    } cases[] = {
        {"play while play waits", {{3, 0, 0}, {3, 0, 0}}, "state 3"},
        {"pause replaces a waiting play", {{3, 0, 0}, {2, 0, 0}}, "state 2"},
        {"a second stop keeps the first position", {{1, 100, 0}, {1, 200, 0}}, "stop 100 0"},
        {"stop replaces a waiting pause", {{2, 0, 0}, {1, 5, 0}}, "stop 5 0"},
    };
    // Each round holds with a new position, starting at 11, so the holding seeks differ in the
    // record.
    int seek = 10;
    size_t done = 0;
    for (const Case& c : cases) {
        HoldWithSeek(++seek);
        // HoldWithSeek waits for one start in total, which is already met from the second round
        // on. Each round runs two commands, so round two has to wait for the third start.
        ASSERT_TRUE(target.WaitStarted(done + 1));
        for (const auto& q : c.queued) worker.QueueState(q[0], q[1], q[2]);
        std::vector<std::string> calls = FinishAndCollect(done + 2);
        // The exact size also catches a queued command that should have been merged but ran by
        // itself.
        ASSERT_EQ(done + 2, calls.size()) << c.name;
        EXPECT_EQ(c.last, calls.back()) << c.name;
        done += 2;
    }
}

TEST_F(Worker, PendingQueriesSeeRunningAndWaitingCommands) {
    int ms = -1;
    EXPECT_EQ(E_POINTER, worker.GetPendingSeek(nullptr));
    EXPECT_EQ(E_POINTER, worker.GetPendingState(nullptr));
    EXPECT_EQ(E_FAIL, worker.GetPendingSeek(&ms));
    HoldWithSeek(20000000);  // 2 s
    // The seek is held inside the target, yet it still counts as pending. Positions are in 100 ns
    // units: 20000000 / 10000 = 2000 ms.
    EXPECT_EQ(S_OK, worker.GetPendingSeek(&ms));
    EXPECT_EQ(2000, ms);
    int state = 0;
    // Seeks and play states are reported separately, so the held seek doesn't show up here.
    EXPECT_EQ(E_FAIL, worker.GetPendingState(&state));
    worker.QueueState(2, 0, 0);
    EXPECT_EQ(S_OK, worker.GetPendingState(&state));
    EXPECT_EQ(2, state);
    // A negative position is no pending seek.
    worker.QueueSeek(-1, -1, 1);
    // The newest seek decides: the 2 s seek is still held, but the query fails because of the one
    // behind it.
    EXPECT_EQ(E_FAIL, worker.GetPendingSeek(&ms));
    // Three commands run: the held seek, the pause state and the negative seek.
    FinishAndCollect(3);
    EXPECT_EQ(E_FAIL, worker.GetPendingSeek(&ms));
    EXPECT_EQ(E_FAIL, worker.GetPendingState(&state));
}

TEST_F(Worker, ClearDropsWhatWaits) {
    HoldWithSeek(1);
    worker.QueueState(3, 0, 0);
    worker.QueueSeek(9, 0, 1);
    worker.Clear();
    int ms;
    // After Clear even the held seek is no longer reported, although it still runs to its end
    // below.
    EXPECT_EQ(E_FAIL, worker.GetPendingSeek(&ms));
    EXPECT_EQ((std::vector<std::string>{"seek 1 0 1"}), FinishAndCollect(1));
}

TEST_F(Worker, AStuckCommandOutlivesStopWithoutLosingItsState) {
    // Far shorter than the time the gate can hold a command, so Stop gives up waiting while the
    // seek is still blocked.
    worker.SetStopWaitMs(50);
    HoldWithSeek(1);
    worker.QueueSeek(2, 0, 1);
    auto start = std::chrono::steady_clock::now();
    worker.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, kLimit);
    // The thread finishes its command after Stop returned and touches the
    // list once more; the sanitizer build sees any early free.
    target.Close(false);
    ASSERT_TRUE(target.WaitFinished(1));
    std::this_thread::sleep_for(50ms);
    // The second seek was still waiting when Stop was called and must never run. TearDown then
    // calls Stop again, so a repeated call has to work.
    EXPECT_EQ((std::vector<std::string>{"seek 1 0 1"}), target.Calls());
}

TEST(WorkerOnEngine, FiftySeeksEndAtTheLast) {
    EngineRig rig(1);
    CUMPlayer* player = rig.player;
    int shown, graph;
    player->GetDurations(&shown, &graph);
    {
        CCommandWorker worker;
        worker.Create(player);
        // Steps of 900000 units are 90 ms, so the last seek goes to 4.5 s. How many of the fifty
        // reach the player depends on timing; the test relies only on the final position.
        for (int i = 1; i <= 50; ++i)
            worker.QueueSeek(i * 900000, 0, AM_SEEKING_AbsolutePositioning);
        int ms;
        auto deadline = std::chrono::steady_clock::now() + kLimit;
        while (worker.GetPendingSeek(&ms) == S_OK && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        // Tells a drained queue from a loop that ended at the deadline.
        EXPECT_EQ(E_FAIL, worker.GetPendingSeek(&ms));
        worker.Stop();
    }
    EXPECT_EQ(50LL * 900000, rig.assembly.seeking.position.load());
    EXPECT_EQ(kStateRunning, player->State());
}

}  // namespace
