// Atomics, events, semaphores, mutexes and the kind checks of every call.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "ravobase/ravobase.h"
#include "test_env.h"

namespace {

// Ends immediately, so closing the thread's handle has next to nothing to wait for.
DWORD WINAPI ReturnAtOnce(LPVOID) { return 0; }

// One live record of every kind.
struct AllKinds {
    // The event is manual-reset and unset, the semaphore holds no units and the atomic starts at
    // 0, which the tests below rely on when they check that the records still work.
    AllKinds() {
        thread = Ravo_CreateThread(nullptr, 0, ReturnAtOnce, nullptr, 0, nullptr);
        atomic = Ravo_CreateAtomic();
        event = Ravo_CreateEvent(nullptr, TRUE, FALSE, nullptr);
        semaphore = Ravo_CreateSemaphore(nullptr, 0, 10, nullptr);
        Ravo_InitMutex(&mutex);
    }
    // Closes whatever the fields still hold. Both calls accept null, so a test that has closed the
    // records itself must clear the fields first.
    ~AllKinds() {
        Ravo_CloseHandle(thread);
        Ravo_CloseHandle(atomic);
        Ravo_CloseHandle(event);
        Ravo_CloseHandle(semaphore);
        Ravo_DeleteMutex(&mutex);
    }
    // Hands out plain copies of the pointers; the records stay owned by this object.
    std::vector<RavoSyncHandle*> All() const { return {thread, atomic, event, semaphore, mutex}; }
    RavoSyncHandle* thread;
    RavoSyncHandle* atomic;
    RavoSyncHandle* event;
    RavoSyncHandle* semaphore;
    RavoSyncHandle* mutex = nullptr;
};

TEST(SyncObjects, RecordsCarryTheirKind) {
    AllKinds k;
    for (RavoSyncHandle* h : k.All()) ASSERT_NE(h, nullptr);
    EXPECT_EQ(k.thread->kind, RAVO_SYNC_THREAD);
    EXPECT_EQ(k.atomic->kind, RAVO_SYNC_ATOMIC);
    EXPECT_EQ(k.event->kind, RAVO_SYNC_EVENT);
    EXPECT_EQ(k.semaphore->kind, RAVO_SYNC_SEMAPHORE);
    EXPECT_EQ(k.mutex->kind, RAVO_SYNC_MUTEX);
    EXPECT_NE(k.thread->native, nullptr);
    EXPECT_NE(k.event->native, nullptr);
    EXPECT_NE(k.semaphore->native, nullptr);
    // Atomics and mutexes have no native handle behind them, and these are the two kinds that the
    // single wait refuses.
    EXPECT_EQ(k.atomic->native, nullptr);
    EXPECT_EQ(k.mutex->native, nullptr);
}

// Every call that takes a handle answers fixed results for null and for a
// record of another kind, and leaves that record untouched.
TEST(SyncObjects, NullAndWrongKindResults) {
    // One row per call: the kind it accepts and the fixed answers for null and for any other kind.
    // The two answers can differ; the close calls, for example, treat null as success and a
    // foreign record as failure.
    struct Call {
        const char* name;
        int32_t kind;  // the kind the call is for
        // A std::function lets plain calls and lambdas that fill in extra arguments share one
        // signature.
        std::function<LONG(RavoSyncHandle*)> call;
        LONG ifNull;
        LONG ifWrongKind;
    };
    const Call calls[] = {
        {"AtomicIncrement", RAVO_SYNC_ATOMIC, Ravo_AtomicIncrement, -1, -1},
        {"AtomicDecrement", RAVO_SYNC_ATOMIC, Ravo_AtomicDecrement, -1, -1},
        {"GetAtomic", RAVO_SYNC_ATOMIC, Ravo_GetAtomic, -1, -1},
        {"SetAtomic", RAVO_SYNC_ATOMIC, [](RavoSyncHandle* h) { return Ravo_SetAtomic(h, 5); }, -1,
         -1},
        {"DeleteAtomic", RAVO_SYNC_ATOMIC, Ravo_DeleteAtomic, 1, 0},
        {"SetEvent", RAVO_SYNC_EVENT, Ravo_SetEvent, 0, 0},
        {"ResetEvent", RAVO_SYNC_EVENT, Ravo_ResetEvent, 0, 0},
        {"PulseEvent", RAVO_SYNC_EVENT, Ravo_PulseEvent, 0, 0},
        {"CloseEvent", RAVO_SYNC_EVENT, Ravo_CloseEvent, 1, 0},
        {"ReleaseSemaphore", RAVO_SYNC_SEMAPHORE,
         [](RavoSyncHandle* h) { return Ravo_ReleaseSemaphore(h, 1, nullptr); }, 0, -1},
        {"GetSemaphoreNum", RAVO_SYNC_SEMAPHORE, Ravo_GetSemaphoreNum, 0, -1},
        {"ResetSemaphore", RAVO_SYNC_SEMAPHORE, Ravo_ResetSemaphore, 0, 0},
        {"CloseSemaphore", RAVO_SYNC_SEMAPHORE, Ravo_CloseSemaphore, 1, 0},
        {"CloseThread", RAVO_SYNC_THREAD, Ravo_CloseThread, 1, 0},
        {"SetThreadPriority", RAVO_SYNC_THREAD,
         [](RavoSyncHandle* h) { return Ravo_SetThreadPriority(h, THREAD_PRIORITY_NORMAL); }, 0, 0},
        {"GetThreadPriority", RAVO_SYNC_THREAD, Ravo_GetThreadPriority, -15, -15},
    };
    AllKinds k;
    // Letting the thread finish first keeps its own activity out of the byte comparison below.
    ASSERT_EQ(Ravo_WaitForSingleObject(k.thread, 5000), WAIT_OBJECT_0);
    for (const Call& c : calls) {
        EXPECT_EQ(c.call(nullptr), c.ifNull) << c.name << "(null)";
        for (RavoSyncHandle* h : k.All()) {
            // The matching kind is skipped because the call would really act on it; a close would
            // free a record that later rows still need.
            if (h->kind == c.kind) continue;
            // The copy is taken before each call, so a change is reported against the call that
            // made it.
            RavoSyncHandle before = *h;
            EXPECT_EQ(c.call(h), c.ifWrongKind) << c.name << " on kind " << h->kind;
            EXPECT_EQ(std::memcmp(&before, h, sizeof(before)), 0) << c.name << " changed it";
        }
    }
    // The records still work afterwards.
    EXPECT_EQ(Ravo_AtomicIncrement(k.atomic), 1);
    EXPECT_EQ(Ravo_ReleaseSemaphore(k.semaphore, 2, nullptr), 2);
    EXPECT_EQ(Ravo_GetSemaphoreNum(k.semaphore), 2);
    EXPECT_TRUE(Ravo_SetEvent(k.event));
    EXPECT_EQ(Ravo_WaitForSingleObject(k.event, 0), WAIT_OBJECT_0);
}

TEST(SyncObjects, SingleWaitOnNullAndUnwaitableKinds) {
    AllKinds k;
    // Null answers 1, which is neither WAIT_OBJECT_0 nor WAIT_FAILED, so callers can tell it from
    // both.
    EXPECT_EQ(Ravo_WaitForSingleObject(nullptr, 0), 1u);
    // With an infinite timeout, the call can return only if the kind is refused before any waiting
    // starts.
    EXPECT_EQ(Ravo_WaitForSingleObject(k.atomic, INFINITE), WAIT_FAILED);
    EXPECT_EQ(Ravo_WaitForSingleObject(k.mutex, INFINITE), WAIT_FAILED);
}

TEST(SyncObjects, CloseHandleClosesEveryKind) {
    AllKinds k;
    // The mutex is passed as a record here, not through the address of the variable that holds it,
    // so this path cannot clear the caller's pointer.
    for (RavoSyncHandle* h :
         std::vector<RavoSyncHandle*>{k.thread, k.atomic, k.event, k.semaphore, k.mutex})
        EXPECT_EQ(Ravo_CloseHandle(h), 1);
    // The records are gone, so the fields are cleared to keep the destructor from closing them a
    // second time.
    k.thread = k.atomic = k.event = k.semaphore = k.mutex = nullptr;
    EXPECT_EQ(Ravo_CloseHandle(nullptr), 1);
    // This record lives on the stack, so a close that freed records of an unknown kind would
    // corrupt memory here.
    RavoSyncHandle unknown{};
    unknown.kind = 99;
    EXPECT_EQ(Ravo_CloseHandle(&unknown), 1);  // nothing done to a record it does not know
}

TEST(Atomics, CountAndRefuseNegativeValues) {
    RavoSyncHandle* a = Ravo_CreateAtomic();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Ravo_GetAtomic(a), 0);
    // Decrementing may go below zero although setting a negative value is refused, so -1 is a
    // valid count here as well as the error answer.
    EXPECT_EQ(Ravo_AtomicDecrement(a), -1);  // indistinguishable from the error result
    EXPECT_EQ(Ravo_GetAtomic(a), -1);
    EXPECT_EQ(Ravo_SetAtomic(a, 7), 7);
    // The refusal must leave the earlier 7 in place, which the next read confirms.
    EXPECT_EQ(Ravo_SetAtomic(a, -5), -1);
    EXPECT_EQ(Ravo_GetAtomic(a), 7);
    EXPECT_EQ(Ravo_AtomicIncrement(a), 8);
    EXPECT_EQ(Ravo_SetAtomic(a, 0), 0);
    EXPECT_EQ(Ravo_DeleteAtomic(a), 1);
    EXPECT_EQ(Ravo_DeleteAtomic(nullptr), 1);
}

TEST(Atomics, NoLostUpdatesAcrossThreads) {
    RavoSyncHandle* a = Ravo_CreateAtomic();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([a] {
            // Each pass adds a net 1, so 4 threads with 5000 passes end at 20000. An unprotected
            // read and write back would lose some updates.
            for (int i = 0; i < 5000; ++i) {
                Ravo_AtomicIncrement(a);
                Ravo_AtomicIncrement(a);
                Ravo_AtomicDecrement(a);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(Ravo_GetAtomic(a), 20000);
    Ravo_DeleteAtomic(a);
}

TEST(Events, AutoAndManualReset) {
    RavoSyncHandle* autoEvent = Ravo_CreateEvent(nullptr, FALSE, TRUE, nullptr);
    RavoSyncHandle* manual = Ravo_CreateEvent(nullptr, TRUE, FALSE, u"");
    ASSERT_TRUE(autoEvent && manual);
    // The first wait succeeds because the event was created set, and by succeeding it resets the
    // event, so the second one times out.
    EXPECT_EQ(Ravo_WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);  // initially set
    EXPECT_EQ(Ravo_WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);   // taken
    EXPECT_EQ(Ravo_WaitForSingleObject(manual, 10), WAIT_TIMEOUT);
    EXPECT_TRUE(Ravo_SetEvent(manual));
    EXPECT_EQ(Ravo_WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(Ravo_WaitForSingleObject(manual, 0), WAIT_OBJECT_0);  // stays set
    EXPECT_TRUE(Ravo_ResetEvent(manual));
    EXPECT_EQ(Ravo_WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(Ravo_PulseEvent(manual));  // nobody waiting: stays unset
    EXPECT_EQ(Ravo_WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    EXPECT_EQ(Ravo_CloseEvent(autoEvent), 1);
    EXPECT_EQ(Ravo_CloseEvent(manual), 1);
}

TEST(Events, PulseReleasesAWaiterAndLeavesTheEventUnset) {
    for (BOOL manualReset : {FALSE, TRUE}) {
        RavoSyncHandle* e = Ravo_CreateEvent(nullptr, manualReset, FALSE, nullptr);
        // Starts as a failure code, so WAIT_OBJECT_0 at the end can only have come from the
        // waiter's own call.
        std::atomic<DWORD> result{WAIT_FAILED};
        std::atomic<bool> done{false};
        std::thread waiter([&] {
            // The result is stored before the flag, so it is final by the time the pulsing loop
            // sees done.
            result = Ravo_WaitForSingleObject(e, 10000);
            done = true;
        });
        // The pulse only reaches a thread that already waits: repeat until one did.
        EXPECT_TRUE(ravotest::WaitUntil([&] {
            Ravo_PulseEvent(e);
            return done.load();
        }));
        waiter.join();
        EXPECT_EQ(result.load(), WAIT_OBJECT_0) << "manual reset " << manualReset;
        // Pulses may still have been sent after the waiter got through, and none of them may leave
        // the event set.
        EXPECT_EQ(Ravo_WaitForSingleObject(e, 0), WAIT_TIMEOUT);
        Ravo_CloseEvent(e);
    }
}

TEST(Semaphores, KeptCountFollowsReleasesAndSuccessfulWaits) {
    RavoSyncHandle* s = Ravo_CreateSemaphore(nullptr, 0, 5, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Ravo_GetSemaphoreNum(s), 0);
    // An impossible count, so the 0 expected below proves that the call wrote to it.
    LONG previous = -7;
    // The return value is the new kept count, 0 + 3 = 3, where Win32 would answer just TRUE; the
    // old count goes to the out parameter.
    EXPECT_EQ(Ravo_ReleaseSemaphore(s, 3, &previous), 3);
    EXPECT_EQ(previous, 0);
    EXPECT_EQ(Ravo_GetSemaphoreNum(s), 3);
    // 3 + 3 would exceed the maximum of 5, so the whole release is refused and no part of it is
    // added.
    EXPECT_EQ(Ravo_ReleaseSemaphore(s, 3, nullptr), -1);  // beyond the maximum
    EXPECT_EQ(Ravo_GetSemaphoreNum(s), 3);
    EXPECT_EQ(Ravo_WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(Ravo_GetSemaphoreNum(s), 2);
    EXPECT_EQ(Ravo_WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(Ravo_WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(Ravo_GetSemaphoreNum(s), 0);
    // A wait that timed out took no unit, so it leaves the count alone.
    EXPECT_EQ(Ravo_WaitForSingleObject(s, 10), WAIT_TIMEOUT);
    EXPECT_EQ(Ravo_GetSemaphoreNum(s), 0);
    EXPECT_EQ(Ravo_ReleaseSemaphore(s, 1, nullptr), 1);
    EXPECT_EQ(Ravo_GetSemaphoreNum(s), 1);
    EXPECT_EQ(Ravo_CloseSemaphore(s), 1);
}

// The kept count starts at 0 even with two units available. Waiting for one of them succeeds, and
// the count stays at 0 instead of dropping to -1.
TEST(Semaphores, InitialUnitsAreNotCounted) {
    RavoSyncHandle* s = Ravo_CreateSemaphore(nullptr, 2, 5, nullptr);
    EXPECT_EQ(Ravo_GetSemaphoreNum(s), 0);
    EXPECT_EQ(Ravo_WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(Ravo_GetSemaphoreNum(s), 0);  // never below zero
    Ravo_CloseSemaphore(s);
}

TEST(Semaphores, CreationFailsForBadCounts) {
    // An initial count above the maximum, and then a maximum of 0, must both yield null and not a
    // half-made record.
    EXPECT_EQ(Ravo_CreateSemaphore(nullptr, 3, 2, nullptr), nullptr);
    EXPECT_EQ(Ravo_CreateSemaphore(nullptr, 0, 0, nullptr), nullptr);
}

TEST(Semaphores, ResetDrainsTheKeptUnits) {
    RavoSyncHandle* s = Ravo_CreateSemaphore(nullptr, 0, 10, nullptr);
    Ravo_ReleaseSemaphore(s, 4, nullptr);
    EXPECT_EQ(Ravo_ResetSemaphore(s), 1);
    EXPECT_EQ(Ravo_GetSemaphoreNum(s), 0);
    // The kept count alone could be zeroed while units remained; this timeout shows that the
    // semaphore itself is empty too.
    EXPECT_EQ(Ravo_WaitForSingleObject(s, 0), WAIT_TIMEOUT);
    Ravo_CloseSemaphore(s);
}

// A unit taken behind the kept count's back (a waiter that has not counted
// yet) must not make the reset wait forever.
TEST(Semaphores, ResetNeverBlocks) {
    RavoSyncHandle* s = Ravo_CreateSemaphore(nullptr, 0, 10, nullptr);
    Ravo_ReleaseSemaphore(s, 2, nullptr);
    // Waiting on the native handle bypasses the bookkeeping: the kept count still says 2 while one
    // unit is left. A reset that did two blocking waits would hang on the second.
    ASSERT_EQ(WaitForSingleObject(s->native, 0), WAIT_OBJECT_0);
    // The reset runs on another thread so that a hang can be noticed by the timed wait and does
    // not stop the whole program.
    auto reset = std::async(std::launch::async, [s] { return Ravo_ResetSemaphore(s); });
    if (reset.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // The future returned by std::async joins its thread when destroyed, so a stuck reset has
        // to be released before FAIL returns from the test.
        ReleaseSemaphore(s->native, 5, nullptr);  // unstick it before failing
        FAIL() << "Ravo_ResetSemaphore blocked";
    }
    EXPECT_EQ(reset.get(), 1);
    EXPECT_EQ(Ravo_GetSemaphoreNum(s), 0);
    Ravo_CloseSemaphore(s);
}

TEST(Mutexes, HeldThroughTheCallersVariable) {
    EXPECT_EQ(Ravo_InitMutex(nullptr), 0);
    // A junk pointer shows that Init overwrites the variable without looking at the old value, so
    // callers need not set it to null first.
    RavoSyncHandle* m = reinterpret_cast<RavoSyncHandle*>(0x1);  // cleared by Init
    ASSERT_EQ(Ravo_InitMutex(&m), 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Ravo_EnterMutex(&m), 1);
    // The same thread enters twice without deadlocking, and each enter is paired with its own
    // leave below.
    EXPECT_EQ(Ravo_EnterMutex(&m), 1);  // re-entrant
    EXPECT_EQ(Ravo_LeaveMutex(&m), 1);
    EXPECT_EQ(Ravo_LeaveMutex(&m), 1);
    // Delete receives the address of the variable, which allows it to set the caller's pointer to
    // null.
    EXPECT_EQ(Ravo_DeleteMutex(&m), 1);
    EXPECT_EQ(m, nullptr);
}

TEST(Mutexes, RefuseNullAndOtherKinds) {
    RavoSyncHandle* none = nullptr;
    RavoSyncHandle* event = Ravo_CreateEvent(nullptr, TRUE, FALSE, nullptr);
    struct Call {
        const char* name;
        // These calls take the address of the caller's variable, so there are two kinds of null to
        // refuse: no variable at all, and a variable holding null.
        int (*call)(RavoSyncHandle**);
        int ifNullAddress, ifNullVariable, ifOtherKind;
    };
    const Call calls[] = {
        {"Enter", Ravo_EnterMutex, 0, 0, 0},
        {"Leave", Ravo_LeaveMutex, 0, 0, 0},
        {"Delete", Ravo_DeleteMutex, 1, 1, 0},
    };
    for (const Call& c : calls) {
        EXPECT_EQ(c.call(nullptr), c.ifNullAddress) << c.name;
        EXPECT_EQ(c.call(&none), c.ifNullVariable) << c.name;
        // Works on a copy, so the event stays reachable for the close at the end and a change to
        // the variable can be detected.
        RavoSyncHandle* variable = event;
        EXPECT_EQ(c.call(&variable), c.ifOtherKind) << c.name;
        EXPECT_EQ(variable, event) << c.name << " changed the variable";
    }
    Ravo_CloseEvent(event);
}

TEST(Mutexes, ExcludeOtherThreads) {
    RavoSyncHandle* m = nullptr;
    ASSERT_EQ(Ravo_InitMutex(&m), 1);
    int shared = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                Ravo_EnterMutex(&m);
                // A plain int, read and written in two steps: only the mutex keeps the 4 * 5000
                // additions from overwriting each other.
                shared = shared + 1;
                Ravo_LeaveMutex(&m);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(shared, 20000);
    EXPECT_EQ(Ravo_CloseHandle(m), 1);  // frees the record; the variable is the caller's
}

}  // namespace
