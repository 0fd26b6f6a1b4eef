/*
 * Exercises Win32-style events, semaphores, mutexes, threads and critical sections with real
 * threads on Linux. Waits that should succeed are bounded by kLimit, so a lost wakeup shows up as
 * a failed check and not as a hang, while waits that should time out use zero or a few
 * milliseconds. Where a signal must find a thread already blocked, that thread stores its kernel
 * id first and the test polls AllSleeping through Eventually before it signals. Plain variables
 * written by a helper thread are read after its join, which orders the accesses.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "win32/sync.h"

namespace {

constexpr DWORD kLimit = 5000;  // ms: bound for every wait that should succeed

// Closes a handle at scope exit.
struct Handle {
    // The conversion to HANDLE lets a Handle be passed to the API and placed in handle arrays,
    // which do not own what they hold. Don't copy one: both copies would close the same handle.
    // Tests that close a handle midway keep a raw HANDLE instead.
    HANDLE h;
    explicit Handle(HANDLE v) : h(v) {}
    ~Handle() {
        if (h) CloseHandle(h);
    }
    operator HANDLE() const { return h; }
};

// Polls until the predicate holds or the limit passes.
template <class F>
bool Eventually(F f, int ms = kLimit) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The predicate is tested before the clock, so it runs at least once even with a limit of 0.
    while (!f()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Sleep(1);
    }
    return true;
}

// True once the thread sleeps in the kernel: a thread that noted its id and
// then called a wait is in that wait (a fixed pause is no proof on a loaded
// machine).
bool Sleeping(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The line reads "id (name) state ...", and the name may itself hold blanks or parentheses, so
    // the search runs from the end: in "12 (a) b) S 1" the last ')' is followed by a blank and
    // then the state. A thread that is gone gives an empty string and the answer false.
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

// An id of 0 means that the thread has not stored its id yet, so it counts as not sleeping.
bool AllSleeping(const std::vector<std::atomic<pid_t>>& tids) {
    for (const auto& t : tids)
        if (t.load() == 0 || !Sleeping(t.load())) return false;
    return true;
}

TEST(Wait, AnyAnswersLowestSignalledIndexAndConsumesOnlyIt) {
    Handle a(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    Handle b(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    Handle c(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    HANDLE all[] = {a, b, c};
    // Set in the reverse of array order, to show that the index decides and not the time of the
    // signal: b at index 1 wins over c at index 2, which stays set for the next wait.
    SetEvent(c);
    SetEvent(b);
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);  // consumed
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 10), WAIT_TIMEOUT);
}

TEST(Wait, AllTakesEverythingAtOnceOrNothing) {
    Handle a(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    Handle s(CreateSemaphoreW(nullptr, 0, 5, nullptr));
    HANDLE both[] = {a, s};
    SetEvent(a);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);  // not taken by the failed wait-all
    // The check above consumed the event, so it is set again for the wait-all below.
    SetEvent(a);

    std::atomic<DWORD> result{0xDEAD};
    // The release may come before or after this thread starts to wait; the result must be the
    // same, as the semaphore keeps its unit until it is taken.
    std::thread waiter([&] { result = WaitForMultipleObjects(2, both, TRUE, kLimit); });
    ReleaseSemaphore(s, 1, nullptr);
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);

    // A wait-all refuses the same handle twice. A wait-any accepts repeats, as the last check of
    // BadArgumentsFail relies on.
    HANDLE twice[] = {a, a};
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Wait, BadArgumentsFail) {
    Handle ev(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    CloseHandle(closed);
    // One entry too many for a single wait: the full length tests the upper limit, and the first
    // MAXIMUM_WAIT_OBJECTS entries test that the limit itself is still allowed.
    std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, ev.h);
    struct Case {
        DWORD count;
        const HANDLE* handles;
        DWORD error;
    } cases[] = {
        {0, many.data(), ERROR_INVALID_PARAMETER},
        {MAXIMUM_WAIT_OBJECTS + 1, many.data(), ERROR_INVALID_PARAMETER},
        {1, nullptr, ERROR_INVALID_PARAMETER},
        {1, &closed, ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        // Cleared so that an error left by the previous case cannot satisfy the check.
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, FALSE, 0), WAIT_FAILED) << c.count;
        EXPECT_EQ(GetLastError(), c.error) << c.count;
    }
    HANDLE none = nullptr;
    EXPECT_EQ(WaitForSingleObject(none, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many.data(), FALSE, 0), WAIT_OBJECT_0);
}

TEST(Event, AutoResetWakesOneManualWakesAll) {
    for (BOOL manual : {FALSE, TRUE}) {
        Handle ev(CreateEventW(nullptr, manual, FALSE, nullptr));
        std::atomic<int> woken{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 3; ++i)
            threads.emplace_back([&] {
                if (WaitForSingleObject(ev, kLimit) == WAIT_OBJECT_0) ++woken;
            });
        // No need to know that the threads wait already: the event stays set until a wait consumes
        // it or, if manual, until it is reset.
        SetEvent(ev);
        if (manual) {
            for (auto& t : threads) t.join();
            EXPECT_EQ(woken.load(), 3);
            EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);  // stays set
        } else {
            for (int i = 0; i < 2; ++i) {
                // Wait for the last set to be consumed before the next one. Setting an event that
                // is already set adds nothing, so two quick sets could wake one thread only. With
                // the set above, three sets serve three threads.
                ASSERT_TRUE(Eventually([&] { return woken.load() >= i + 1; }));
                SetEvent(ev);
            }
            for (auto& t : threads) t.join();
            EXPECT_EQ(woken.load(), 3);
            EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);  // the last set was consumed
        }
    }
}

TEST(Event, PulseWakesCurrentWaitersAndLeavesReset) {
    struct Case {
        BOOL manual;
        int waiters;
        int wokenByOnePulse;
    } cases[] = {{TRUE, 3, 3}, {FALSE, 3, 1}};
    // One pulse must wake all three waiters of a manual-reset event but just one of an auto-reset
    // event, and either way leave the event reset.
    for (const Case& c : cases) {
        Handle ev(CreateEventW(nullptr, c.manual, FALSE, nullptr));
        PulseEvent(ev);  // nobody waits: nothing is kept
        EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);

        std::atomic<int> woken{0};
        std::vector<std::thread> threads;
        std::vector<std::atomic<pid_t>> tids(static_cast<size_t>(c.waiters));
        for (int i = 0; i < c.waiters; ++i)
            threads.emplace_back([&, i] {
                tids[static_cast<size_t>(i)] = gettid();
                if (WaitForSingleObject(ev, kLimit) == WAIT_OBJECT_0) ++woken;
            });
        // A pulse reaches only threads that are blocked at that moment; one sent earlier would be
        // lost and the count below would be too low.
        EXPECT_TRUE(Eventually([&] { return AllSleeping(tids); }));
        PulseEvent(ev);
        EXPECT_TRUE(Eventually([&] { return woken.load() >= c.wokenByOnePulse; }));
        // Leaves time for a wrong extra wakeup to show before the count is compared.
        Sleep(50);
        EXPECT_EQ(woken.load(), c.wokenByOnePulse) << "manual=" << c.manual;
        EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);
        // Frees the remaining waiters so the joins don't last until their waits time out. The
        // manual case has none left and skips the loop.
        while (woken.load() < c.waiters) {
            PulseEvent(ev);
            Sleep(5);
        }
        for (auto& t : threads) t.join();
    }
}

TEST(Semaphore, CountsUpToTheMaximum) {
    // An initial count above the maximum is refused.
    EXPECT_EQ(CreateSemaphoreW(nullptr, 3, 2, nullptr), nullptr);
    Handle s(CreateSemaphoreW(nullptr, 1, 3, nullptr));
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(s, 2, &previous));
    EXPECT_EQ(previous, 1);
    // The count is 1 + 2 = 3 and already at the maximum, so one more is refused and changes
    // nothing: exactly three waits succeed below.
    EXPECT_FALSE(ReleaseSemaphore(s, 1, &previous));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    EXPECT_FALSE(ReleaseSemaphore(s, 0, nullptr));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 10), WAIT_TIMEOUT);
    Handle ev(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    EXPECT_FALSE(ReleaseSemaphore(ev, 1, nullptr));  // wrong kind
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Mutex, OwnedRecursivelyAndReleasedOnlyByTheOwner) {
    Handle m(CreateMutexW(nullptr, TRUE, nullptr));
    // Creation already made this thread the owner, so this wait adds a second level. That is why
    // two releases succeed below and the third fails.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // recursion
    DWORD other = 0;
    BOOL otherRelease = TRUE;
    std::thread([&] {
        other = WaitForSingleObject(m, 10);
        otherRelease = ReleaseMutex(m);
    }).join();
    EXPECT_EQ(other, WAIT_TIMEOUT);
    EXPECT_FALSE(otherRelease);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    // Shows that the mutex is free once both levels are released, and hands it back so that it
    // isn't abandoned.
    std::thread([&] {
        other = WaitForSingleObject(m, kLimit);
        ReleaseMutex(m);
    }).join();
    EXPECT_EQ(other, WAIT_OBJECT_0);
}

// The pointer carries a plain number, cut to 32 bits, which comes back as the thread's exit code.
DWORD WINAPI ReturnParam(LPVOID p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

DWORD WINAPI WaitThenExit(LPVOID p) {
    WaitForSingleObject(static_cast<HANDLE>(p), kLimit);
    // Ends the thread here, so the exit code seen by the test is 42 and not the 0 below.
    ExitThread(42);
    return 0;
}

TEST(Thread, HandleSignalledAtExitWithItsCode) {
    Handle gate(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    DWORD id = 0;
    Handle t(CreateThread(nullptr, 0, WaitThenExit, gate.h, 0, &id));
    ASSERT_NE(t.h, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(GetThreadId(t), id);
    EXPECT_NE(id, GetCurrentThreadId());
    DWORD code = 0;
    // The thread can't finish before the gate is set, so the checks up to that point don't depend
    // on timing.
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(t, 10), WAIT_TIMEOUT);
    SetEvent(gate);
    EXPECT_EQ(WaitForSingleObject(t, kLimit), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);  // stays signalled
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 42u);

    Handle r(
        CreateThread(nullptr, 64 * 1024, ReturnParam, reinterpret_cast<LPVOID>(7), 0, nullptr));
    EXPECT_EQ(WaitForSingleObject(r, kLimit), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(r, &code));
    EXPECT_EQ(code, 7u);
}

// Shared by the tests that start MarkRan, so a test that reads it must clear it before it creates
// the thread.
std::atomic<bool> g_ran{false};
DWORD WINAPI MarkRan(LPVOID) {
    g_ran = true;
    return 0;
}

TEST(Thread, SuspendedUntilResumed) {
    g_ran = false;
    Handle t(CreateThread(nullptr, 0, MarkRan, nullptr, CREATE_SUSPENDED, nullptr));
    // The 50 ms give a thread that wrongly started at once the time to set the flag.
    EXPECT_EQ(WaitForSingleObject(t, 50), WAIT_TIMEOUT);
    EXPECT_FALSE(g_ran.load());
    // ResumeThread answers the suspend count from before the call: 1 here, and 0 below for a
    // thread that is no longer suspended.
    EXPECT_EQ(ResumeThread(t), 1u);
    EXPECT_EQ(WaitForSingleObject(t, kLimit), WAIT_OBJECT_0);
    EXPECT_TRUE(g_ran.load());
    EXPECT_EQ(ResumeThread(t), 0u);
}

TEST(Thread, PrioritiesAreKept) {
    // Created suspended so that it cannot end while its priority is read and changed.
    Handle t(CreateThread(nullptr, 0, MarkRan, nullptr, CREATE_SUSPENDED, nullptr));
    EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_NORMAL);
    EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_TIME_CRITICAL));
    EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_TIME_CRITICAL);
    EXPECT_FALSE(SetThreadPriority(t, 7));
    ResumeThread(t);
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL));
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_ABOVE_NORMAL);
    // Puts the test thread back to normal, since later tests run on the same thread.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    Handle ev(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    EXPECT_EQ(GetThreadPriority(ev), THREAD_PRIORITY_ERROR_RETURN);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(t, kLimit), WAIT_OBJECT_0);
}

TEST(Thread, ForeignThreadHandleSignalledAtItsEnd) {
    std::atomic<HANDLE> shared{nullptr};
    std::atomic<bool> release{false};
    std::thread th([&] {
        HANDLE h = nullptr;
        // GetCurrentThread gives a pseudo handle that means whichever thread uses it. Duplicating
        // it gives a real handle, which the test thread can wait on. This thread was started by
        // std::thread, not by CreateThread.
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &h, 0, FALSE,
                        0);
        shared = h;
        while (!release) Sleep(1);
    });
    ASSERT_TRUE(Eventually([&] { return shared.load() != nullptr; }));
    HANDLE dup = shared;
    EXPECT_EQ(WaitForSingleObject(dup, 0), WAIT_TIMEOUT);
    // Must come before the join, as the thread loops until it sees the flag.
    release = true;
    th.join();
    EXPECT_EQ(WaitForSingleObject(dup, kLimit), WAIT_OBJECT_0);
    CloseHandle(dup);
}

TEST(Handles, CloseWhileAnotherThreadWaits) {
    HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), ev, GetCurrentProcess(), &copy, 0, FALSE, 0));
    std::atomic<DWORD> result{0xDEAD};
    std::vector<std::atomic<pid_t>> tid(1);
    std::thread waiter([&] {
        tid[0] = gettid();
        result = WaitForSingleObject(ev, kLimit);
    });
    // The waiter has to be inside its wait before the handle is closed; otherwise it would start
    // on a closed handle and fail.
    EXPECT_TRUE(Eventually([&] { return AllSleeping(tid); }));
    EXPECT_TRUE(CloseHandle(ev));
    EXPECT_FALSE(CloseHandle(ev));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(SetEvent(copy));  // the object lives on through the copy
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_OBJECT_0);
    // The copy still keeps the object alive here, yet the closed handle value no longer reaches
    // it.
    EXPECT_FALSE(SetEvent(ev));
    CloseHandle(copy);
}

TEST(MsgWait, WakesOnTheThreadInputEvent) {
    Handle ev(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE one[] = {ev};
    EXPECT_EQ(MsgWaitForMultipleObjects(1, one, FALSE, 10, QS_ALLINPUT), WAIT_TIMEOUT);
    // Taken on the waiting thread: a call inside the lambda would answer the poster's own id.
    DWORD self = GetCurrentThreadId();
    std::thread poster([self] { SetEvent(win32::ThreadInputEvent(self)); });
    // Input is reported as the index after the last handle, so with one handle it is WAIT_OBJECT_0
    // + 1.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, one, FALSE, kLimit, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    poster.join();
    SetEvent(win32::ThreadInputEvent(self));
    EXPECT_EQ(MsgWaitForMultipleObjects(1, one, FALSE, 10, 0),
              WAIT_TIMEOUT);  // no mask: handles only
    // The wait without a mask left the input event set, so it ends this one at once, although ev
    // is unset and the wait asks for all handles. That consumes it, and the next wait times out.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, one, TRUE, 10, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT), WAIT_TIMEOUT);
    SetEvent(ev);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, one, TRUE, 10, QS_ALLINPUT), WAIT_OBJECT_0);
}

TEST(CriticalSection, RecursiveAndExclusive) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    // The owner gets in again, which makes the depth 2 and calls for the two leaves below. The
    // refusal must be tested from another thread.
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    BOOL otherGot = TRUE;
    std::thread([&] { otherGot = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(otherGot);
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    std::thread([&] {
        otherGot = TryEnterCriticalSection(&cs);
        if (otherGot) LeaveCriticalSection(&cs);
    }).join();
    EXPECT_TRUE(otherGot);

    // A plain int, so only the section keeps increments from being lost: 4 threads times 10000
    // rounds must give exactly 40000.
    int counter = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < 10000; ++j) {
                EnterCriticalSection(&cs);
                EnterCriticalSection(&cs);
                ++counter;
                LeaveCriticalSection(&cs);
                LeaveCriticalSection(&cs);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 40000);
    DeleteCriticalSection(&cs);

    CRITICAL_SECTION zeroed{};  // zero-filled storage works as is
    EnterCriticalSection(&zeroed);
    LeaveCriticalSection(&zeroed);
}

TEST(LastError, IsPerThread) {
    SetLastError(1234);
    DWORD seen = 0;
    std::thread([&] {
        SetLastError(5);
        seen = GetLastError();
    }).join();
    EXPECT_EQ(seen, 5u);
    // The other thread's 5 must not replace the value set here.
    EXPECT_EQ(GetLastError(), 1234u);
}

TEST(Interlocked, AnswersNewAndOldValues) {
    LONG v = 5;
    // Increment answers the new value, the other two the old one. v goes from 5 to 6, then 9, then
    // 1; the last call expects 9, finds 1, and so answers 1 and stores nothing.
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedExchange(&v, 9), 6);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 9), 9);
    EXPECT_EQ(InterlockedCompareExchange(&v, 2, 9), 1);
    EXPECT_EQ(v, 1);
}

}  // namespace

namespace {

TEST(Handles, NamedObjectsAreShared) {
    HANDLE a = CreateEventW(nullptr, TRUE, FALSE, u"ravo-test-event");
    // A new object leaves the last error at 0 and an opened one leaves ERROR_ALREADY_EXISTS, which
    // is how a caller tells them apart.
    EXPECT_EQ(GetLastError(), 0u);
    // The manual-reset and initial-state arguments have no effect on an existing event, so it is
    // still unset below. Wide and narrow names meet in one namespace.
    HANDLE b = CreateEventA(nullptr, FALSE, TRUE, "ravo-test-event");  // opens the same event
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);  // the first creation's state
    SetEvent(a);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"ravo-test-event"), nullptr);  // another kind
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(a);
    CloseHandle(b);
    HANDLE c =
        CreateEventW(nullptr, TRUE, FALSE, u"ravo-test-event");  // the name died with the event
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_TIMEOUT);
    CloseHandle(c);

    HANDLE m1 = CreateMutexW(nullptr, TRUE, u"ravo-test-mutex");
    HANDLE m2 = CreateMutexW(nullptr, TRUE, u"ravo-test-mutex");  // opened, not taken again
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // The second creation added no level of ownership, so one release through either handle frees
    // the mutex and the next one fails.
    EXPECT_TRUE(ReleaseMutex(m2));
    EXPECT_FALSE(ReleaseMutex(m1));
    CloseHandle(m1);
    CloseHandle(m2);
}

}  // namespace

namespace {

TEST(Mutex, AbandonedWhenTheOwnerEnds) {
    Handle m(CreateMutexW(nullptr, FALSE, nullptr));
    Handle other(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // The thread ends while it owns the mutex, and the join makes sure that it has ended before
    // the wait below.
    std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, kLimit), WAIT_OBJECT_0); }).join();
    HANDLE both[] = {other, m};
    // The mutex has index 1. An abandoned result still grants ownership, so the release that
    // follows succeeds.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, kLimit), WAIT_ABANDONED_0 + 1);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // taken normally again
    EXPECT_TRUE(ReleaseMutex(m));
}

}  // namespace

namespace {

TEST(Semaphore, ReleaseWakesAsManyWaitersAsUnits) {
    Handle s(CreateSemaphoreW(nullptr, 0, 10, nullptr));
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&] {
            if (WaitForSingleObject(s, kLimit) == WAIT_OBJECT_0) ++woken;
        });
    // Two units for three waiters. Units are kept until taken, so it doesn't matter whether the
    // threads wait yet.
    ReleaseSemaphore(s, 2, nullptr);
    EXPECT_TRUE(Eventually([&] { return woken.load() == 2; }));
    Sleep(50);
    EXPECT_EQ(woken.load(), 2);
    ReleaseSemaphore(s, 1, nullptr);
    for (auto& t : threads) t.join();
    EXPECT_EQ(woken.load(), 3);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
}

}  // namespace

namespace {

TEST(Thread, ForkedChildHasItsOwnThreadId) {
    GetCurrentThreadId();  // cached in this thread before the fork
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child's only thread has an id equal to its process id, so an id cached before the fork
    // would differ. _exit ends the child without running the parent's exit handlers or further
    // tests, and passes the answer as its status.
    if (child == 0) _exit(GetCurrentThreadId() == static_cast<DWORD>(getpid()) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
