// Multiple waits, thread records and the current thread's identity.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ravobase/ravobase.h"
#include "test_env.h"

namespace {

// Owns n unset events and closes them at the end of the scope. They are manual-reset by default,
// so a successful wait leaves them set; pass FALSE where a test must see whether a wait consumed
// them.
struct Events {
    explicit Events(int n, BOOL manualReset = TRUE) {
        for (int i = 0; i < n; ++i)
            handles.push_back(Ravo_CreateEvent(nullptr, manualReset, FALSE, nullptr));
    }
    ~Events() {
        for (RavoSyncHandle* h : handles) Ravo_CloseHandle(h);
    }
    std::vector<RavoSyncHandle*> handles;
};

using WaitCall = DWORD (*)(DWORD, RavoSyncHandle* const*, BOOL, DWORD);
// Both calls share one signature and must meet the same expectations here, so tests loop over this
// table.
const WaitCall kWaitCalls[] = {Ravo_WaitForMultipleObjects, Ravo_MsgWaitForMultipleObjects};

TEST(MultipleWaits, ArgumentChecks) {
    Events e(1);
    RavoSyncHandle* atomic = Ravo_CreateAtomic();
    for (WaitCall wait : kWaitCalls) {
        // A null array answers 1, as the single wait does for a null handle, whereas a count of 0
        // is a plain failure.
        EXPECT_EQ(wait(1, nullptr, FALSE, 0), 1u);
        EXPECT_EQ(wait(0, e.handles.data(), FALSE, 0), WAIT_FAILED);
        RavoSyncHandle* withAtomic[] = {e.handles[0], atomic};
        RavoSyncHandle* withNull[] = {e.handles[0], nullptr};
        // With the first event set, a wait for any object could succeed at index 0. WAIT_FAILED
        // therefore shows that the whole array is checked before anything is waited for.
        Ravo_SetEvent(e.handles[0]);
        EXPECT_EQ(wait(2, withAtomic, FALSE, 0), WAIT_FAILED);
        EXPECT_EQ(wait(2, withNull, FALSE, 0), WAIT_FAILED);
        Ravo_ResetEvent(e.handles[0]);
    }
    Ravo_DeleteAtomic(atomic);
}

TEST(MultipleWaits, WaitAnyAnswersTheLowestSignalledIndex) {
    struct Case {
        std::vector<int> set;
        DWORD expected;
    };
    // The sets name the events signalled beforehand: with 1 and 2 set the answer is 1, the lower
    // index, and with none set the wait times out.
    const Case cases[] = {
        {{}, WAIT_TIMEOUT}, {{0}, 0}, {{2}, 2}, {{1, 2}, 1}, {{0, 1, 2}, 0},
    };
    for (WaitCall wait : kWaitCalls) {
        for (const Case& c : cases) {
            // New events for each case, since manual-reset events would stay set from the previous
            // one.
            Events e(3);
            for (int i : c.set) Ravo_SetEvent(e.handles[i]);
            EXPECT_EQ(wait(3, e.handles.data(), FALSE, 10), WAIT_OBJECT_0 + c.expected);
        }
    }
}

TEST(MultipleWaits, WaitAllNeedsEveryObject) {
    for (WaitCall wait : kWaitCalls) {
        // Auto-reset events make it visible what a wait has taken.
        Events e(2, FALSE);
        Ravo_SetEvent(e.handles[0]);
        // The timed-out wait must not consume the event that was ready, or the next wait for both
        // would time out as well.
        EXPECT_EQ(wait(2, e.handles.data(), TRUE, 10), WAIT_TIMEOUT);
        Ravo_SetEvent(e.handles[1]);
        EXPECT_EQ(wait(2, e.handles.data(), TRUE, 10), WAIT_OBJECT_0);
        // Both auto-reset events were taken together.
        EXPECT_EQ(Ravo_WaitForSingleObject(e.handles[0], 0), WAIT_TIMEOUT);
        EXPECT_EQ(Ravo_WaitForSingleObject(e.handles[1], 0), WAIT_TIMEOUT);
    }
}

TEST(MultipleWaits, WaitAllWakesWhenTheLastObjectArrives) {
    Events e(2);
    Ravo_SetEvent(e.handles[0]);
    std::thread setter([&] {
        // Gives the main thread time to block with one event missing. The expected result is the
        // same if the setter happens to come first.
        Ravo_Sleep(20);
        Ravo_SetEvent(e.handles[1]);
    });
    EXPECT_EQ(Ravo_WaitForMultipleObjects(2, e.handles.data(), TRUE, 10000), WAIT_OBJECT_0);
    setter.join();
}

TEST(MultipleWaits, OnlyTakenSemaphoreUnitsLowerTheKeptCounts) {
    struct Case {
        const char* name;
        LONG release0, release1;
        BOOL waitAll;
        DWORD expected;
        LONG kept0, kept1;
    };
    // A wait for any object takes one unit from the object it reports: with one unit in each,
    // counts 1 and 1 become 0 and 1. A wait for all takes one from each, so 2 and 1 become 1 and
    // 0, while a timeout leaves 2 and 0 as they were.
    const Case cases[] = {
        {"any, second ready", 0, 1, FALSE, WAIT_OBJECT_0 + 1, 0, 0},
        {"any, both ready", 1, 1, FALSE, WAIT_OBJECT_0, 0, 1},
        {"any, none ready", 0, 0, FALSE, WAIT_TIMEOUT, 0, 0},
        {"all, both ready", 2, 1, TRUE, WAIT_OBJECT_0, 1, 0},
        {"all, one ready", 2, 0, TRUE, WAIT_TIMEOUT, 2, 0},
    };
    for (const Case& c : cases) {
        RavoSyncHandle* s[] = {Ravo_CreateSemaphore(nullptr, 0, 10, nullptr),
                               Ravo_CreateSemaphore(nullptr, 0, 10, nullptr)};
        // Zero is skipped because releasing a semaphore needs a positive count.
        if (c.release0) Ravo_ReleaseSemaphore(s[0], c.release0, nullptr);
        if (c.release1) Ravo_ReleaseSemaphore(s[1], c.release1, nullptr);
        EXPECT_EQ(Ravo_WaitForMultipleObjects(2, s, c.waitAll, 10), c.expected) << c.name;
        EXPECT_EQ(Ravo_GetSemaphoreNum(s[0]), c.kept0) << c.name;
        EXPECT_EQ(Ravo_GetSemaphoreNum(s[1]), c.kept1) << c.name;
        Ravo_CloseSemaphore(s[0]);
        Ravo_CloseSemaphore(s[1]);
    }
}

// Holds a thread back until go is set and records its progress. The thread uses this object by
// address, so it must have ended before the object leaves scope.
struct Gate {
    RavoSyncHandle* go = Ravo_CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> seenId{0};
    std::atomic<bool> finished{false};
    ~Gate() { Ravo_CloseEvent(go); }
};

DWORD WINAPI WaitForGate(LPVOID param) {
    auto* gate = static_cast<Gate*>(param);
    gate->seenId = Ravo_GetCurrentSysThreadId();
    Ravo_WaitForSingleObject(gate->go, 10000);
    // The delay separates opening the gate from finishing, so a close that failed to wait for the
    // thread would find finished still false.
    Ravo_Sleep(20);
    gate->finished = true;
    return 7;
}

TEST(Threads, HandleIsSignalledWhenTheThreadEnds) {
    Gate gate;
    DWORD id = 0;
    RavoSyncHandle* t = Ravo_CreateThread(nullptr, 0, WaitForGate, &gate, 0, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    // Creating the thread does not mean its routine has begun, so the id it reports for itself has
    // to be awaited before comparing.
    ASSERT_TRUE(ravotest::WaitUntil([&] { return gate.seenId != 0; }));
    EXPECT_EQ(gate.seenId.load(), id);
    // The gate is still shut, so the thread is alive and its handle must not be signalled yet.
    EXPECT_EQ(Ravo_WaitForSingleObject(t, 10), WAIT_TIMEOUT);
    Ravo_SetEvent(gate.go);
    EXPECT_EQ(Ravo_WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(gate.finished);
    RavoSyncHandle* both[] = {gate.go, t};
    // An ended thread stays signalled after an earlier wait, and the event is manual-reset, so
    // both are ready with a timeout of 0.
    EXPECT_EQ(Ravo_WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(Ravo_CloseThread(t), 1);
}

TEST(Threads, CloseWaitsForTheThreadToEnd) {
    Gate gate;
    RavoSyncHandle* t = Ravo_CreateThread(nullptr, 0, WaitForGate, &gate, 0, nullptr);
    ASSERT_NE(t, nullptr);
    Ravo_SetEvent(gate.go);
    EXPECT_EQ(Ravo_CloseThread(t), 1);
    EXPECT_TRUE(gate.finished);  // the routine had returned before the close did
}

// Lets a thread close its own handle. The -1 in result means that the close has not returned yet.
struct SelfCloser {
    RavoSyncHandle* go = Ravo_CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<RavoSyncHandle*> self{nullptr};
    std::atomic<int> result{-1};
    ~SelfCloser() { Ravo_CloseEvent(go); }
};

DWORD WINAPI CloseOwnHandle(LPVOID param) {
    auto* s = static_cast<SelfCloser*>(param);
    Ravo_WaitForSingleObject(s->go, 10000);
    s->result = Ravo_CloseThread(s->self.load());
    return 0;
}

TEST(Threads, ThreadMayCloseItsOwnHandle) {
    SelfCloser s;
    RavoSyncHandle* t = Ravo_CreateThread(nullptr, 0, CloseOwnHandle, &s, 0, nullptr);
    ASSERT_NE(t, nullptr);
    // The handle is stored before the event is set, because the thread reads it as soon as the
    // event lets it through.
    s.self = t;
    Ravo_SetEvent(s.go);
    // The thread closes the handle itself, so the test cannot wait on it and polls the result
    // instead. A close that waited for its own thread to end would never get this far.
    EXPECT_TRUE(ravotest::WaitUntil([&] { return s.result != -1; }));
    EXPECT_EQ(s.result.load(), 1);
}

TEST(Threads, Priorities) {
    Gate gate;
    RavoSyncHandle* t = Ravo_CreateThread(nullptr, 0, WaitForGate, &gate, 0, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Ravo_GetThreadPriority(t), THREAD_PRIORITY_NORMAL);
    // The system may refuse to change a priority, so the new value is checked only when the call
    // reports success.
    if (Ravo_SetThreadPriority(t, THREAD_PRIORITY_BELOW_NORMAL)) {
        EXPECT_EQ(Ravo_GetThreadPriority(t), THREAD_PRIORITY_BELOW_NORMAL);
    }
    EXPECT_EQ(Ravo_GetSysThreadPriority(t->native), Ravo_GetThreadPriority(t));
    // Works on a copy without a native handle, leaving the real record intact for the close below.
    RavoSyncHandle detached = *t;
    detached.native = nullptr;
    EXPECT_EQ(Ravo_GetThreadPriority(&detached), -15);
    EXPECT_EQ(Ravo_SetThreadPriority(&detached, 0), 0);
    // Closing waits for the thread, so the gate is opened first; otherwise the close would sit out
    // the routine's 10 second wait.
    Ravo_SetEvent(gate.go);
    Ravo_CloseThread(t);
}

TEST(Threads, CurrentThreadAndProcess) {
    EXPECT_EQ(Ravo_GetProcessPid(), static_cast<DWORD>(getpid()));
    EXPECT_EQ(Ravo_GetCurrentSysThreadId(), GetCurrentThreadId());
    EXPECT_NE(Ravo_GetCurrentSysThread(), nullptr);
    EXPECT_EQ(Ravo_GetSysThreadPriority(Ravo_GetCurrentSysThread()), THREAD_PRIORITY_NORMAL);
}

}  // namespace
