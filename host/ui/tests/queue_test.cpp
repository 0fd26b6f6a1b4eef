/*
 * Checks the message queue of a single thread: the order of retrieval, filters, broadcast, quit,
 * status bits and the bounded pump. Messages are posted to two windows whose procedure writes to
 * the shared log, so a test can tell a message that was merely taken from the queue from one that
 * was dispatched. Queue and log outlive a test, so both are emptied before and after each one.
 */
#include "ui_test_util.h"

namespace {

using namespace uitest;

constexpr const char16_t* kClass = u"UiTestQueue";

class Queue : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterOnce(kClass, LoggingProc);
        a_ = MakeWindow(kClass);
        b_ = MakeWindow(kClass);
        ASSERT_TRUE(a_ && b_);
        // The queue is emptied before the log, so whatever window creation left in either is gone
        // when the test begins.
        Drain();
        Log::Get().Take();
    }
    void TearDown() override {
        DestroyWindow(a_);
        DestroyWindow(b_);
        // The queue belongs to the thread and not to the windows, so messages a test left behind
        // would reach the next one.
        Drain();
        Log::Get().Take();
    }
    // Removes without dispatching, so no procedure runs for the messages taken. A pending quit is
    // cleared too.
    static void Drain() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    HWND a_ = nullptr;
    HWND b_ = nullptr;
};

TEST_F(Queue, PeekFiltersAndOrder) {
    // The wParam values 1 to 5 tag the messages in posting order, and the steps below name them by
    // tag.
    PostMessageW(a_, WM_USER + 1, 1, 0);
    PostMessageW(b_, WM_USER + 2, 2, 0);
    PostThreadMessageW(GetCurrentThreadId(), WM_APP, 3, 0);
    PostMessageW(a_, WM_USER + 3, 4, 0);
    PostMessageW(nullptr, WM_APP + 1, 5, 0);  // a null window posts to the thread

    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 1u);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));  // still there
    EXPECT_EQ(m.wParam, 1u);

    struct Step {
        HWND filter;
        UINT min, max;
        WPARAM expect;  // 0: nothing matches
    };
    // The steps share one queue and each removes what it finds, so their order matters. The first
    // takes message 2, which leaves b_ with nothing for the second. After 3 and 4 are picked out
    // by filter, 1 and 5 remain and still come out in posting order.
    const Step steps[] = {
        {b_, 0, 0, 2},
        {b_, 0, 0, 0},
        {reinterpret_cast<HWND>(-1), 0, 0, 3},  // thread messages only
        {nullptr, WM_USER + 3, WM_USER + 3, 4},
        {a_, WM_USER + 2, WM_USER + 2, 0},
        {nullptr, 0, 0, 1},
        {nullptr, 0, 0, 5},
        {nullptr, 0, 0, 0},
    };
    for (const Step& s : steps) {
        const BOOL got = PeekMessageW(&m, s.filter, s.min, s.max, PM_REMOVE);
        EXPECT_EQ(got != FALSE, s.expect != 0) << s.expect;
        if (got && s.expect) {
            EXPECT_EQ(m.wParam, s.expect);
        }
    }
    EXPECT_EQ(Log::Get().Take().size(), 0u);  // peeking never dispatches
}

TEST_F(Queue, DispatchCallsTheProcedure) {
    PostMessageW(a_, WM_USER, 10, 20);
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, a_);
    DispatchMessageW(&m);
    auto log = Log::Get().Take();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].hwnd, a_);
    EXPECT_EQ(log[0].lp, 20);
    // The log grows by one although nothing is retrieved or dispatched: the procedure has run by
    // the time the send returns.
    EXPECT_EQ(SendMessageW(a_, WM_USER, 0, 0), 0);  // same thread: direct
    EXPECT_EQ(Log::Get().Take().size(), 1u);
}

TEST_F(Queue, BroadcastReachesTopLevelWindows) {
    HWND child = MakeWindow(kClass, a_, WS_CHILD);
    EXPECT_TRUE(PostMessageW(HWND_BROADCAST, WM_USER + 9, 0, 0));
    std::vector<HWND> got;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) got.push_back(m.hwnd);
    // The child is missing, and each top-level window got one copy, in order of creation.
    EXPECT_EQ(got, (std::vector<HWND>{a_, b_}));
    DestroyWindow(child);
}

TEST_F(Queue, QuitComesAfterPostedMessagesAndIgnoresFilters) {
    // Posted before WM_USER yet delivered after it: a quit waits until no posted message is left.
    PostQuitMessage(42);
    PostMessageW(a_, WM_USER, 0, 0);
    MSG m;
    ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
    EXPECT_EQ(m.message, WM_USER);
    // The filter admits WM_USER alone, yet the quit comes through. PM_NOREMOVE leaves it for
    // GetMessageW below, which takes it and so leaves the last peek empty.
    ASSERT_TRUE(PeekMessageW(&m, a_, WM_USER, WM_USER, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(GetMessageW(&m, a_, WM_USER, WM_USER), FALSE);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 42u);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));

    SetLastError(0);
    // An error gives -1, which counts as true, so a message loop has to test for > 0.
    EXPECT_EQ(GetMessageW(&m, reinterpret_cast<HWND>(0x5555), 0, 0), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(GetMessageW(nullptr, nullptr, 0, 0), -1);
}

TEST_F(Queue, QueueStatusReportsNewAndPresent) {
    // Reading the status also resets the "new" bits, so this call clears what earlier work left.
    GetQueueStatus(QS_ALLINPUT);
    EXPECT_EQ(GetQueueStatus(QS_ALLINPUT), 0u);
    PostMessageW(a_, WM_USER, 0, 0);
    // The low word tells what arrived since the last read, the high word what is in the queue now.
    // The message is never removed, so only the low word drops to 0 on the second read.
    const DWORD s = GetQueueStatus(QS_POSTMESSAGE);
    EXPECT_EQ(HIWORD(s), QS_POSTMESSAGE);
    EXPECT_EQ(LOWORD(s), QS_POSTMESSAGE);
    const DWORD again = GetQueueStatus(QS_POSTMESSAGE);
    EXPECT_EQ(HIWORD(again), QS_POSTMESSAGE);
    EXPECT_EQ(LOWORD(again), 0u);  // no longer new
    PostMessageW(a_, WM_KEYDOWN, 0, 0);
    EXPECT_EQ(LOWORD(GetQueueStatus(QS_KEY)), QS_KEY);
}

TEST_F(Queue, PumpUntilStopsOnPredicateOrTimeout) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(PumpUntil([] { return false; }, 50ms));
    // 5 ms below the limit, to allow for coarse clocks.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 45ms);
    PostMessageW(a_, WM_USER + 7, 0, 0);
    // The pump has to dispatch for this to come true, since the procedure makes the log entry.
    EXPECT_TRUE(PumpUntil([] { return Log::Get().Count(WM_USER + 7) == 1; }));
    // A quit seen by the pump stays for the outer loop.
    PostQuitMessage(3);
    // False would also be the answer after a timeout, so the real check is that the quit can still
    // be peeked below.
    EXPECT_FALSE(PumpUntil([] { return false; }, 1000ms));
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
}

}  // namespace
