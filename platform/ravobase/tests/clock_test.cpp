/*
 * Checks the microsecond clock, the calendar time and the multimedia timers against real elapsed
 * time, so the limits are loose enough for a busy machine. The timer callback runs outside the
 * test body and reports back only through the atomic counter g_ticks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ctime>

#include "ravobase/ravobase.h"

namespace {

TEST(Clock, MicrosecondsMoveForward) {
    ULONGLONG a = Ravo_GetTime();
    Ravo_Sleep(30);
    ULONGLONG b = Ravo_GetTime();
    // The lower limit sits 5 ms under the 30 ms sleep, to allow for coarse timers.
    EXPECT_GE(b - a, 25000u);     // microseconds, not milliseconds
    EXPECT_LT(b - a, 60000000u);  // nor nanoseconds
}

TEST(Clock, CalendarTimeFillsOnlyTheFirstEightBytes) {
    EXPECT_EQ(Ravo_GetCurTime(nullptr), 0);
    RavoTimeRecord r;
    // The pattern shows up any write beyond the seconds field, as the reserved bytes must still
    // hold 0xAB afterwards.
    std::memset(&r, 0xAB, sizeof(r));
    std::time_t before = std::time(nullptr);
    ASSERT_EQ(Ravo_GetCurTime(&r), 1);
    EXPECT_GE(r.seconds, before);
    EXPECT_LE(r.seconds, std::time(nullptr));
    for (BYTE b : r.reserved) EXPECT_EQ(b, 0xAB);
}

TEST(Clock, DiffTimeIsSecondsFromAToB) {
    RavoTimeRecord a{}, b{};
    a.seconds = 1000;
    b.seconds = 1003;
    EXPECT_DOUBLE_EQ(Ravo_DiffTime(a, b), 3.0);
    EXPECT_DOUBLE_EQ(Ravo_DiffTime(b, a), -3.0);
    RavoTimeRecord now{};
    Ravo_GetCurTime(&now);
    EXPECT_DOUBLE_EQ(Ravo_DiffTime(now, now), 0.0);
}

std::atomic<int> g_ticks{0};
void CALLBACK Tick(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    // The user value is the 1 given to Ravo_TimeSetEvent, so each tick adds one.
    g_ticks.fetch_add(static_cast<int>(user));
}

TEST(Clock, MultimediaTimers) {
    TIMECAPS caps{};
    EXPECT_EQ(Ravo_TimeGetDevCaps(&caps, sizeof(caps)), TIMERR_NOERROR);
    EXPECT_GE(caps.wPeriodMax, caps.wPeriodMin);
    EXPECT_EQ(Ravo_TimeBeginPeriod(1), TIMERR_NOERROR);
    UINT id = Ravo_TimeSetEvent(5, 1, Tick, 1, TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    // Waits for three ticks but gives up after 2000 sleeps of 5 ms, about 10 seconds.
    for (int i = 0; i < 2000 && g_ticks < 3; ++i) Ravo_Sleep(5);
    EXPECT_EQ(Ravo_TimeKillEvent(id), 0);
    EXPECT_GE(g_ticks.load(), 3);
    EXPECT_EQ(Ravo_TimeKillEvent(id), -2);  // no longer a timer
    EXPECT_EQ(Ravo_TimeKillEvent(123456), -2);
    EXPECT_EQ(Ravo_TimeEndPeriod(1), TIMERR_NOERROR);
}

}  // namespace
