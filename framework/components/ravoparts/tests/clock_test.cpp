// The system clock: times, advises in order, periodic advises, resolution.
// Timings are checked with tolerances only.
#include "dshow/dshow.h"
#include "parts_fixture.h"
#include "win32/sync.h"
#include "win32/time.h"

namespace {

// Drives the system clock through its COM interfaces, with real waits on events and semaphores.
// The fixture makes a new clock for each test, and the tests build advises from Now() plus an
// offset. Times are in units of 100 ns, so 10000 is one millisecond, while the Win32 waits take
// milliseconds. Waits that must succeed get a generous limit, and waits that must time out are
// kept short.
constexpr DWORD kLimitMs = 10000;  // bounds waits that must succeed; they end when they do

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = MakePart<IReferenceClock>(CLSID_RavoSystemClock);
        ASSERT_NE(nullptr, clock);
    }
    void TearDown() override {
        // TearDown also runs when the assertion in SetUp failed, so the pointer may be null.
        if (clock) {
            // A count of 0 shows that the test gave back every reference. The clock goes before
            // the handles are closed, because pending advises still name them.
            EXPECT_EQ(0u, clock->Release());
        }
        for (HANDLE h : handles) CloseHandle(h);
    }
    HANDLE Event() {
        // Auto-reset and not signalled at first: one successful wait uses up one signal.
        handles.push_back(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        return handles.back();
    }
    REFERENCE_TIME Now() {
        REFERENCE_TIME t = 0;
        // The result can be S_FALSE for a repeated reading, which still delivers a time, so it is
        // not checked here.
        clock->GetTime(&t);
        return t;
    }
    IReferenceClock* clock = nullptr;
    std::vector<HANDLE> handles;
};

TEST_F(ClockTest, IdentityAndClassId) {
    IPersist* persist = nullptr;
    ASSERT_EQ(S_OK, clock->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)));
    CLSID id = GUID_NULL;
    EXPECT_EQ(S_OK, persist->GetClassID(&id));
    // The object is created under CLSID_RavoSystemClock but reports the class id of the standard
    // system clock.
    EXPECT_TRUE(id == CLSID_SystemClock);
    EXPECT_EQ(E_POINTER, persist->GetClassID(nullptr));
    persist->Release();
    IAMClockAdjust* adjust = nullptr;
    ASSERT_EQ(S_OK, clock->QueryInterface(IID_IAMClockAdjust, reinterpret_cast<void**>(&adjust)));
    adjust->Release();
}

TEST_F(ClockTest, TimeNeverRunsBackwards) {
    REFERENCE_TIME a = 0, b = 0;
    EXPECT_EQ(E_POINTER, clock->GetTime(nullptr));
    clock->GetTime(&a);
    // Within one millisecond the second reading repeats the first.
    HRESULT hr = clock->GetTime(&b);
    EXPECT_GE(b, a);
    if (hr == S_FALSE) {
        EXPECT_EQ(a, b);
    }
    Sleep(20);
    REFERENCE_TIME c = 0;
    // After 20 ms the millisecond timer has moved on, so a repeated reading (S_FALSE) is no longer
    // acceptable.
    EXPECT_EQ(S_OK, clock->GetTime(&c));
    EXPECT_GE(c - b, 150000);  // at least 15 ms of the 20
}

TEST_F(ClockTest, AdviseTimeRefusals) {
    DWORD_PTR cookie = 99;
    HANDLE ev = Event();
    EXPECT_EQ(E_POINTER, clock->AdviseTime(1, 1, reinterpret_cast<HEVENT>(ev), nullptr));
    EXPECT_EQ(E_INVALIDARG, clock->AdviseTime(0, 0, reinterpret_cast<HEVENT>(ev), &cookie));
    // The cookie started at 99, so 0 shows that a refused call clears it.
    EXPECT_EQ(0u, cookie);
    // The sum must lie above 0 and below the maximum. This one equals the maximum, and the next
    // would overflow past it.
    EXPECT_EQ(E_INVALIDARG,
              clock->AdviseTime(0x7FFFFFFFFFFFFFFFLL, 0, reinterpret_cast<HEVENT>(ev), &cookie));
    EXPECT_EQ(E_INVALIDARG,
              clock->AdviseTime(0x7FFFFFFFFFFFFFFFLL, 5, reinterpret_cast<HEVENT>(ev), &cookie));
    // A periodic advise needs a start time above 0 and, as the next call shows, a period above 0.
    EXPECT_EQ(E_INVALIDARG,
              clock->AdvisePeriodic(0, 10000, reinterpret_cast<HSEMAPHORE>(ev), &cookie));
    EXPECT_EQ(E_INVALIDARG,
              clock->AdvisePeriodic(10000, 0, reinterpret_cast<HSEMAPHORE>(ev), &cookie));
    // This sum falls below the smallest 64-bit value; wrapped around, it would look like a large
    // positive time.
    EXPECT_EQ(E_INVALIDARG,
              clock->AdviseTime(-0x7FFFFFFFFFFFFFFFLL, -5, reinterpret_cast<HEVENT>(ev), &cookie));
    // An unknown cookie is answered with S_FALSE, which is a success code and not an error.
    EXPECT_EQ(S_FALSE, clock->Unadvise(12345));
    // Only the sum counts: a negative stream time is fine when the sum is.
    ASSERT_EQ(S_OK,
              clock->AdviseTime(Now() + 100000000, -50, reinterpret_cast<HEVENT>(ev), &cookie));
    EXPECT_EQ(S_OK, clock->Unadvise(cookie));
}

TEST_F(ClockTest, OneShotAdvisesFireInTimeOrder) {
    HANDLE late = Event(), early = Event();
    REFERENCE_TIME now = Now();
    DWORD_PTR c1 = 0, c2 = 0;
    // The 60 ms advise is registered before the 20 ms one, so the second call has to go in front
    // of a packet already waiting.
    ASSERT_EQ(S_OK, clock->AdviseTime(now, 600000, reinterpret_cast<HEVENT>(late), &c1));
    ASSERT_EQ(S_OK, clock->AdviseTime(now, 200000, reinterpret_cast<HEVENT>(early), &c2));
    // Cookies follow the order of the calls, not the order of the times.
    EXPECT_EQ(c1 + 1, c2);
    // Waiting for the late one first: the early one has fired by then,
    // whatever the scheduler did to this thread.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(late, kLimitMs));
    EXPECT_GE(Now(), now + 600000 - 20000);  // not much before its time
    // A zero timeout only polls: the event must be signalled already.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(early, 0));
    EXPECT_EQ(S_FALSE, clock->Unadvise(c1));  // a fired one-shot is gone
}

TEST_F(ClockTest, SameTimeAdvisesBothFire) {
    HANDLE first = Event(), second = Event();
    REFERENCE_TIME at = Now() + 300000;
    DWORD_PTR c = 0;
    ASSERT_EQ(S_OK, clock->AdviseTime(at, 0, reinterpret_cast<HEVENT>(first), &c));
    ASSERT_EQ(S_OK, clock->AdviseTime(at, 0, reinterpret_cast<HEVENT>(second), &c));
    HANDLE both[2] = {first, second};
    // TRUE waits for both events together, so the order in which they fire is left open.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, both, TRUE, kLimitMs));
}

TEST_F(ClockTest, PeriodicAdviseReleasesOncePerPeriodUntilUnadvised) {
    // Starts at 0, so each successful wait stands for one release by the clock.
    HANDLE sem = CreateSemaphoreW(nullptr, 0, 1000, nullptr);
    handles.push_back(sem);
    DWORD_PTR cookie = 0;
    ASSERT_EQ(S_OK, clock->AdvisePeriodic(Now() + 100000, 100000, reinterpret_cast<HSEMAPHORE>(sem),
                                          &cookie));
    int got = 0;
    DWORD start = GetTickCount();
    while (got < 10 && WaitForSingleObject(sem, kLimitMs) == WAIT_OBJECT_0) ++got;
    DWORD elapsed = GetTickCount() - start;
    EXPECT_EQ(10, got);
    EXPECT_GE(elapsed, 70u);  // ten periods of 10 ms, with slack
    EXPECT_EQ(S_OK, clock->Unadvise(cookie));
    EXPECT_EQ(S_FALSE, clock->Unadvise(cookie));
    // Uses up releases made before Unadvise took effect; one left over would satisfy the next
    // wait.
    while (WaitForSingleObject(sem, 0) == WAIT_OBJECT_0) {
    }
    // 60 ms spans six periods, enough for a packet still in the list to show itself.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(sem, 60));
}

TEST_F(ClockTest, ForwardAdjustmentMovesTimeAndWakesAdvises) {
    IAMClockAdjust* adjust = nullptr;
    ASSERT_EQ(S_OK, clock->QueryInterface(IID_IAMClockAdjust, reinterpret_cast<void**>(&adjust)));
    HANDLE ev = Event();
    REFERENCE_TIME now = Now();
    DWORD_PTR cookie = 0;
    ASSERT_EQ(S_OK,
              clock->AdviseTime(now, 50000000, reinterpret_cast<HEVENT>(ev), &cookie));  // in 5 s
    // 4000 units are 0.4 ms, far too little to bring the advise due.
    EXPECT_EQ(S_OK, adjust->SetClockDelta(4000));
    EXPECT_GE(Now(), now + 4000);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(ev, 30));
    // Both shifts together put the clock at now + 50004000 or later, beyond the advise at now +
    // 50000000.
    EXPECT_EQ(S_OK, adjust->SetClockDelta(50000000));  // jump past the advise
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ev, kLimitMs));
    adjust->Release();
}

TEST_F(ClockTest, TimerResolution) {
    IReferenceClockTimerControl* timer = nullptr;
    ASSERT_EQ(S_OK, clock->QueryInterface(IID_IReferenceClockTimerControl,
                                          reinterpret_cast<void**>(&timer)));
    // Starts at -1 so that a call that writes nothing fails the check below.
    REFERENCE_TIME r = -1;
    EXPECT_EQ(S_OK, timer->GetDefaultTimerResolution(&r));
    EXPECT_GE(r, 10000);
    EXPECT_EQ(S_OK, timer->SetDefaultTimerResolution(50000));  // 5 ms
    EXPECT_EQ(S_OK, timer->GetDefaultTimerResolution(&r));
    EXPECT_EQ(50000, r);
    EXPECT_EQ(S_OK, timer->SetDefaultTimerResolution(0));
    EXPECT_EQ(S_OK, timer->GetDefaultTimerResolution(&r));
    // Zero is accepted as a setting and read back unchanged.
    EXPECT_EQ(0, r);
    EXPECT_EQ(E_POINTER, timer->GetDefaultTimerResolution(nullptr));
    timer->Release();
}

}  // namespace
