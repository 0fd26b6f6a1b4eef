// The advise list on its own: order, cookies, periodic re-insertion, cache.
#include <gtest/gtest.h>

#include "schedule.h"
#include "win32/sync.h"

namespace {

TEST(ScheduleTest, FiresDuePacketsAndAnswersTheNextTime) {
    CAMSchedule schedule(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    HANDLE a = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE b = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE sem = CreateSemaphoreW(nullptr, 0, 100, nullptr);
    EXPECT_EQ(kMaxTime, schedule.Advise(0));
    DWORD_PTR ca = schedule.AddAdvisePacket(300, 0, a, false);
    DWORD_PTR cb = schedule.AddAdvisePacket(100, 0, b, false);
    DWORD_PTR cp = schedule.AddAdvisePacket(50, 100, sem, true);
    EXPECT_EQ(1u, ca);
    EXPECT_EQ(2u, cb);
    EXPECT_EQ(3u, cp);
    EXPECT_EQ(3u, schedule.GetAdviseCount());
    // The first packet is announced on the wake-up event.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(schedule.GetEvent(), 0));
    EXPECT_EQ(100, schedule.Advise(60));  // periodic fired once, now at 150
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(sem, 0));
    EXPECT_EQ(150, schedule.Advise(100));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(b, 0));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(a, 0));
    EXPECT_EQ(2u, schedule.GetAdviseCount());
    // Periodic at 150, 250 due; then it sits at 350 after the one-shot at 300.
    EXPECT_EQ(300, schedule.Advise(299));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(sem, 0));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(sem, 0));
    EXPECT_EQ(350, schedule.Advise(300));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(a, 0));
    EXPECT_EQ(S_OK, schedule.Unadvise(cp));
    EXPECT_EQ(S_FALSE, schedule.Unadvise(cp));
    EXPECT_EQ(kMaxTime, schedule.GetNextAdviseTime());
    // Cached packets are used again; cookies keep counting.
    EXPECT_EQ(4u, schedule.AddAdvisePacket(10, 0, a, false));
    CloseHandle(a);
    CloseHandle(b);
    CloseHandle(sem);
}

TEST(ScheduleTest, NewPacketPrecedesPacketsOfTheSameTime) {
    CAMSchedule schedule(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    HANDLE a = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE sem = CreateSemaphoreW(nullptr, 0, 100, nullptr);
    schedule.AddAdvisePacket(100, 0, a, false);
    DWORD_PTR periodic = schedule.AddAdvisePacket(100, 1000, sem, true);
    // Firing only the first packet is impossible from outside; removing the
    // newer one shows it was first: the one-shot is then the next.
    EXPECT_EQ(S_OK, schedule.Unadvise(periodic));
    EXPECT_EQ(100, schedule.GetNextAdviseTime());
    EXPECT_EQ(kMaxTime, schedule.Advise(100));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(a, 0));
    CloseHandle(a);
    CloseHandle(sem);
}

TEST(ScheduleTest, PeriodicNearTheEndOfTimeDoesNotOverflow) {
    CAMSchedule schedule(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    HANDLE sem = CreateSemaphoreW(nullptr, 0, 100, nullptr);
    schedule.AddAdvisePacket(kMaxTime - 10, 100, sem, true);
    EXPECT_EQ(kMaxTime, schedule.Advise(kMaxTime - 1));
    CloseHandle(sem);
}

}  // namespace
