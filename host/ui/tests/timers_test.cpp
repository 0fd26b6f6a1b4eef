/*
 * Checks timers bound to a window and timers bound to a thread: repetition, killing, replacement,
 * and their place behind posted messages. Window timers are seen as WM_TIMER entries in the shared
 * log, thread timers through a callback that updates global counters. Some tests let PumpUntil
 * dispatch, while others sleep and then peek by hand to control what is retrieved and when.
 */
#include <atomic>

#include "ui_test_util.h"

namespace {

using namespace uitest;

constexpr const char16_t* kClass = u"UiTestTimers";

// A timer procedure gets no pointer of the caller's, so it reports through globals. Tests that use
// the count set it to 0 first.
std::atomic<int> g_procCalls{0};
std::atomic<UINT_PTR> g_procId{0};
void CALLBACK CountingTimerProc(HWND, UINT msg, UINT_PTR id, DWORD) {
    if (msg == WM_TIMER) {
        g_procId = id;
        ++g_procCalls;
    }
}

// Empties the log as it counts, so entries for other messages are lost and a second call sees only
// what came since.
size_t TimerCount(UINT_PTR id) {
    size_t n = 0;
    for (auto& e : Log::Get().Take()) n += e.msg == WM_TIMER && e.wp == id;
    return n;
}

class Timers : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterOnce(kClass, LoggingProc);
        hwnd_ = MakeWindow(kClass);
        ASSERT_NE(hwnd_, nullptr);
        Log::Get().Take();
    }
    void TearDown() override {
        DestroyWindow(hwnd_);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        Log::Get().Take();
    }
    HWND hwnd_ = nullptr;
};

TEST_F(Timers, WindowTimerRepeatsUntilKilled) {
    ASSERT_EQ(SetTimer(hwnd_, 7, 20, nullptr), 7u);
    std::atomic<size_t> seen{0};
    auto pred = [&] {
        // Added up because each call consumes the entries it counts.
        seen += TimerCount(7);
        return seen >= 3;
    };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(PumpUntil(pred));
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              40ms);  // three periods, tolerance on the low side
    EXPECT_TRUE(KillTimer(hwnd_, 7));
    // Four periods of 20 ms with a predicate that never holds: a timer still alive would have
    // fired.
    PumpUntil([] { return false; }, 80ms);
    EXPECT_EQ(TimerCount(7), 0u);
    EXPECT_FALSE(KillTimer(hwnd_, 7));
}

TEST_F(Timers, ThreadTimerCallsItsProcedure) {
    g_procCalls = 0;
    // Without a window the given id is not used. The system picks one and returns it, and
    // KillTimer needs that value.
    const UINT_PTR id = SetTimer(nullptr, 0, 15, CountingTimerProc);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(PumpUntil([] { return g_procCalls >= 2; }));
    EXPECT_EQ(g_procId.load(), id);
    EXPECT_TRUE(KillTimer(nullptr, id));
    const int after = g_procCalls;
    PumpUntil([] { return false; }, 60ms);
    EXPECT_EQ(g_procCalls.load(), after);
}

TEST_F(Timers, PostedMessagesComeFirst) {
    ASSERT_TRUE(SetTimer(hwnd_, 1, 10, nullptr));
    std::this_thread::sleep_for(30ms);  // the timer is due now
    for (int i = 0; i < 3; ++i) PostMessageW(hwnd_, WM_USER, i, 0);
    // The timer was due before the posts were made, yet all three come out first: WM_TIMER waits
    // until no posted message is left.
    MSG m;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(m.message, WM_USER);
    }
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.wParam, 1u);
    // One WM_TIMER however long it was overdue.
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    // Filters that leave WM_TIMER out never see it.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_USER, WM_USER, PM_REMOVE));
    // Shows that the timer was due, so it was the filter that kept the peek above from finding it.
    EXPECT_TRUE(PeekMessageW(&m, hwnd_, WM_TIMER, WM_TIMER, PM_NOREMOVE));
    KillTimer(hwnd_, 1);
}

TEST_F(Timers, ResetReplacesAndDestroyKills) {
    ASSERT_TRUE(SetTimer(hwnd_, 3, 5000, nullptr));
    // The first period is 5000 ms and the pump below gives up after 2000, so a tick in time proves
    // that the new period took over.
    ASSERT_TRUE(SetTimer(hwnd_, 3, 10, nullptr));  // same id: new period
    EXPECT_TRUE(PumpUntil([] { return Log::Get().Count(WM_TIMER) > 0; }, 2000ms));
    DestroyWindow(hwnd_);
    EXPECT_FALSE(KillTimer(hwnd_, 3));  // went with the window
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(SetTimer(hwnd_, 3, 10, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    // Already destroyed, so TearDown must not be handed the old handle.
    hwnd_ = nullptr;
}

TEST_F(Timers, KilledTimerProcedureDoesNotRun) {
    g_procCalls = 0;
    const UINT_PTR id = SetTimer(nullptr, 0, 10, CountingTimerProc);
    std::this_thread::sleep_for(25ms);
    MSG m;
    // Retrieved while the timer is alive and dispatched after it is killed, so the dispatch must
    // check the timer again and not just call the procedure that the message names.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    KillTimer(nullptr, id);
    DispatchMessageW(&m);
    EXPECT_EQ(g_procCalls.load(), 0);
}

}  // namespace
