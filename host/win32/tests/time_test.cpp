/*
 * Checks the clock functions and the multimedia timers against real elapsed time. The timer tests
 * start a timer with timeSetEvent, wait on an event or poll an atomic the callback writes, then
 * check what timeKillEvent returns. Callbacks report through globals, so the polling tests reset
 * theirs before starting a timer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "win32/sync.h"
#include "win32/time.h"

namespace {

// Milliseconds a wait that should succeed may take; it returns as soon as the event is set.
constexpr DWORD kLimit = 5000;

TEST(Clock, CountersAreMonotonicAndScaled) {
    LARGE_INTEGER f, a, b;
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    EXPECT_EQ(f.QuadPart, 10000000);
    QueryPerformanceCounter(&a);
    ULONGLONG t0 = GetTickCount64();
    DWORD m0 = timeGetTime();
    Sleep(50);
    QueryPerformanceCounter(&b);
    // At 10 MHz, 40 * 10000 ticks are 40 ms, which leaves the 50 ms sleep 10 ms of slack for
    // coarse clocks.
    EXPECT_GE(b.QuadPart - a.QuadPart, 40 * 10000);
    EXPECT_GE(GetTickCount64() - t0, 40u);
    // The unsigned difference stays right even if the 32-bit counter wraps during the sleep.
    EXPECT_GE(timeGetTime() - m0, 40u);
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

TEST(Clock, CalendarTimeAgreesWithFileTime) {
    SYSTEMTIME st;
    GetSystemTime(&st);
    EXPECT_GE(st.wYear, 2024);
    EXPECT_TRUE(st.wMonth >= 1 && st.wMonth <= 12);
    EXPECT_LE(st.wMilliseconds, 999);
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    ULONGLONG v = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // FILETIME counts 100 ns units from 1601. Dividing by 365-day years ignores about a hundred
    // leap days, so the result can run one year ahead late in the year; hence the tolerance of 1.
    ULONGLONG years = v / 10000000ULL / 86400ULL / 365ULL;
    EXPECT_NEAR(static_cast<double>(1601 + years), st.wYear, 1.0);
}

TEST(MmTimer, CapsAndPeriods) {
    TIMECAPS caps;
    ASSERT_EQ(timeGetDevCaps(&caps, sizeof(caps)), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.wPeriodMin, 1u);
    EXPECT_EQ(caps.wPeriodMax, 1000000u);
    struct Case {
        UINT period;
        MMRESULT result;
    } cases[] = {{0, TIMERR_NOCANDO},
                 {1, TIMERR_NOERROR},
                 {1000000, TIMERR_NOERROR},
                 {1000001, TIMERR_NOCANDO}};
    for (const Case& c : cases) {
        EXPECT_EQ(timeBeginPeriod(c.period), c.result) << c.period;
        EXPECT_EQ(timeEndPeriod(c.period), c.result) << c.period;
    }
    EXPECT_EQ(timeKillEvent(0xFFFF0000u), MMSYSERR_INVALPARAM);
}

TEST(MmTimer, OneShotSetsAnEvent) {
    HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    UINT id = timeSetEvent(20, 1, reinterpret_cast<LPTIMECALLBACK>(ev), 0,
                           TIME_ONESHOT | TIME_CALLBACK_EVENT_SET);
    ASSERT_NE(id, 0u);
    // The event resets itself, so this wait uses up the signal and the next could only see a
    // second firing.
    EXPECT_EQ(WaitForSingleObject(ev, kLimit), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(ev, 100), WAIT_TIMEOUT);  // fired once
    EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);      // gone after firing
    CloseHandle(ev);
}

std::atomic<int> g_ticks{0};
void CALLBACK CountTick(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    ++g_ticks;
    EXPECT_EQ(user, 77u);
}

TEST(MmTimer, PeriodicRunsUntilKilled) {
    g_ticks = 0;
    UINT id = timeSetEvent(5, 1, CountTick, 77, TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    for (int i = 0; i < 4000 && g_ticks < 3; ++i) Sleep(5);  // up to 20 s under load
    EXPECT_GE(g_ticks.load(), 3);
    EXPECT_EQ(timeKillEvent(id), MMSYSERR_NOERROR);
    // Read after the kill; the 50 ms sleep then spans ten periods, enough to show a surviving
    // timer.
    int after = g_ticks;
    Sleep(50);
    EXPECT_EQ(g_ticks.load(), after);  // no callback after the kill returned
    EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
    EXPECT_EQ(timeSetEvent(0, 1, CountTick, 0, TIME_PERIODIC), 0u);
    EXPECT_EQ(timeSetEvent(10, 1, nullptr, 0, TIME_ONESHOT), 0u);
}

std::atomic<bool> g_started{false}, g_finished{false};
void CALLBACK SlowTick(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    g_started = true;
    Sleep(200);
    g_finished = true;
}

TEST(MmTimer, KillWaitsForARunningCallback) {
    g_started = g_finished = false;
    UINT id = timeSetEvent(1, 1, SlowTick, 0, TIME_ONESHOT);
    ASSERT_NE(id, 0u);
    // Up to 20 s on a loaded machine; ends once the callback began.
    for (int i = 0; i < 10000 && !g_started; ++i) Sleep(2);
    ASSERT_TRUE(g_started.load());
    // The callback is still in its 200 ms sleep, so the timer exists and the kill succeeds.
    // Checking g_finished with no further wait shows that the kill blocked until the callback
    // ended.
    EXPECT_EQ(timeKillEvent(id), MMSYSERR_NOERROR);
    EXPECT_TRUE(g_finished.load());
}

// 99 differs from the expected result, so a callback that stored nothing would fail the test.
std::atomic<MMRESULT> g_selfKill{99};
HANDLE g_selfDone = nullptr;
void CALLBACK KillSelf(UINT id, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    g_selfKill = timeKillEvent(id);  // must not wait for itself
    SetEvent(g_selfDone);
}

TEST(MmTimer, CallbackMayKillItsOwnTimer) {
    g_selfDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    UINT id = timeSetEvent(5, 1, KillSelf, 0, TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(WaitForSingleObject(g_selfDone, kLimit), WAIT_OBJECT_0);
    EXPECT_EQ(g_selfKill.load(), MMSYSERR_NOERROR);
    EXPECT_EQ(WaitForSingleObject(g_selfDone, 50), WAIT_TIMEOUT);  // stopped
    CloseHandle(g_selfDone);
}

TEST(MmTimer, PulseWakesAWaiter) {
    // Manual reset matters here: a wait would itself clear an auto-reset event, and the last check
    // would prove nothing.
    HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A pulse with no waiter is lost, so the timer repeats in case the first one comes before the
    // wait.
    UINT id = timeSetEvent(10, 1, reinterpret_cast<LPTIMECALLBACK>(ev), 0,
                           TIME_PERIODIC | TIME_CALLBACK_EVENT_PULSE);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(WaitForSingleObject(ev, kLimit), WAIT_OBJECT_0);
    timeKillEvent(id);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);  // pulses leave it reset
    CloseHandle(ev);
}

}  // namespace
