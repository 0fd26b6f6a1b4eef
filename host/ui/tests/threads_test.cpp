/*
 * Checks messages that cross threads. A LoopThread owns a remote window, and the test thread posts
 * or sends to it and then reads the shared log, which records the thread each procedure ran on.
 * Posts are asynchronous and need polling with a deadline, while a send returns only once the
 * owner has answered. The last test uses a plain thread, because it must control when the message
 * loop begins.
 */
#include <atomic>

#include "ui_test_util.h"

namespace {

using namespace uitest;

constexpr const char16_t* kClass = u"UiTestThreads";
// Numbers from 100 up keep the requests apart from WM_USER and the small offsets the tests post as
// plain messages.
constexpr UINT kAsk = WM_USER + 100;      // answers wParam * 2
constexpr UINT kAskBack = WM_USER + 101;  // sends kAsk to the window in lParam
constexpr UINT kWhoRuns = WM_USER + 102;  // answers the running thread

// Logs before it acts, so a request is recorded on the thread that runs it even while its answer
// is still being worked out.
LRESULT CALLBACK ThreadProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    Log::Get().Add(h, m, wp, lp);
    switch (m) {
        case kAsk:
            return static_cast<LRESULT>(wp * 2);
        case kAskBack:
            // Sends from inside a sent message, so the window in lp may belong to the very thread
            // that waits for this answer. The added 1 shows that the detour was taken: 5 gives 5 *
            // 2 + 1 = 11.
            return SendMessageW(reinterpret_cast<HWND>(lp), kAsk, wp, 0) + 1;
        case kWhoRuns:
            return GetCurrentThreadId();
        default:
            return DefWindowProcW(h, m, wp, lp);
    }
}

class Threads : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterOnce(kClass, ThreadProc);
        Log::Get().Take();
    }
    void TearDown() override { Log::Get().Take(); }
};

TEST_F(Threads, PostReachesTheOwnerThread) {
    // Atomic because the worker writes it and other threads read it.
    std::atomic<HWND> remote{nullptr};
    // The constructor waits for the setup function, so the handle is normally set by the next
    // line. It stays null if creating the window failed.
    LoopThread worker([&] { remote = MakeWindow(kClass); });
    ASSERT_NE(remote.load(), nullptr);
    for (WPARAM i = 1; i <= 50; ++i) EXPECT_TRUE(PostMessageW(remote, WM_USER, i, 0));
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    // A post returns before the procedure runs, so the log is polled, with a deadline against a
    // hang.
    while (Log::Get().Count(WM_USER) < 50 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    auto log = Log::Get().Take();
    std::vector<WPARAM> order;
    for (auto& e : log) {
        // Creating the window also logs messages, and they must not disturb the count or the
        // order.
        if (e.msg != WM_USER) continue;
        order.push_back(e.wp);
        EXPECT_EQ(e.thread, worker.id());
    }
    ASSERT_EQ(order.size(), 50u);
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i + 1);  // in order
    EXPECT_EQ(GetWindowThreadProcessId(remote, nullptr), worker.id());
    EXPECT_TRUE(worker.Stop());
    // Meaningful only after Stop has joined the thread, when its windows must be gone.
    EXPECT_FALSE(IsWindow(remote));  // the thread's windows end with it
}

TEST_F(Threads, SendRunsOnTheOwnerAndReturnsItsResult) {
    std::atomic<HWND> remote{nullptr};
    LoopThread worker([&] { remote = MakeWindow(kClass); });
    ASSERT_NE(remote.load(), nullptr);
    EXPECT_EQ(SendMessageW(remote, kAsk, 21, 0), 42);
    EXPECT_EQ(static_cast<DWORD>(SendMessageW(remote, kWhoRuns, 0, 0)), worker.id());
}

TEST_F(Threads, SenderServesSendsToItselfWhileWaiting) {
    HWND local = MakeWindow(kClass);
    std::atomic<HWND> remote{nullptr};
    LoopThread worker([&] { remote = MakeWindow(kClass); });
    ASSERT_NE(remote.load(), nullptr);
    // The worker sends back to us while we wait for its answer.
    EXPECT_EQ(SendMessageW(remote, kAskBack, 5, reinterpret_cast<LPARAM>(local)), 11);
    // The answer 11 doesn't tell where kAsk ran. The log does: it must be this thread, which was
    // blocked in its own send at the time.
    bool ranHere = false;
    for (auto& e : Log::Get().Take()) {
        if (e.msg == kAsk && e.hwnd == local) ranHere = e.thread == GetCurrentThreadId();
    }
    EXPECT_TRUE(ranHere);
    DestroyWindow(local);
}

TEST_F(Threads, ManySendersAtOnce) {
    std::atomic<HWND> remote{nullptr};
    LoopThread worker([&] { remote = MakeWindow(kClass); });
    ASSERT_NE(remote.load(), nullptr);
    std::atomic<int> good{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&good, &finished, &remote, t] {
            // Each request has its own number, up to 3 * 1000 + 99 = 3099, so an answer delivered
            // to the wrong sender would not match and good would stay below 400.
            for (int i = 0; i < 100; ++i)
                good += SendMessageW(remote, kAsk, t * 1000 + i, 0) == 2 * (t * 1000 + i);
            PostMessageW(remote, WM_USER, 0, 0);
            ++finished;
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    // This thread may sleep without serving messages because the senders address only the worker's
    // window.
    while (finished < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    // Checked before the joins, which have no time limit of their own.
    ASSERT_EQ(finished.load(), 4) << "senders stuck";
    for (auto& s : senders) s.join();
    EXPECT_EQ(good.load(), 400);
}

TEST_F(Threads, PostWakesMsgWait) {
    HWND local = MakeWindow(kClass);
    MSG m;
    // The queue must be empty, or the wait below could end on an old message instead of the new
    // post.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    WaitForSingleObject(win32::ThreadInputEvent(GetCurrentThreadId()), 0);  // take a stale wake-up
    std::thread poster([local] {
        std::this_thread::sleep_for(20ms);
        PostMessageW(local, WM_USER + 5, 0, 0);
    });
    // With no handles given, WAIT_OBJECT_0 + 0 means that input arrived. Five seconds without any
    // would give WAIT_TIMEOUT.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 5000, QS_ALLINPUT), WAIT_OBJECT_0);
    poster.join();
    EXPECT_TRUE(PeekMessageW(&m, local, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 5);

    // WaitMessage returns once something new arrives.
    std::thread poster2([local] {
        std::this_thread::sleep_for(20ms);
        PostMessageW(local, WM_USER + 6, 0, 0);
    });
    // This wait takes no time limit and ends through the message from poster2.
    EXPECT_TRUE(WaitMessage());
    poster2.join();
    EXPECT_TRUE(PeekMessageW(&m, local, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 6);
    DestroyWindow(local);
}

TEST_F(Threads, OnlyTheOwnerDestroys) {
    std::atomic<HWND> remote{nullptr};
    LoopThread worker([&] { remote = MakeWindow(kClass); });
    ASSERT_NE(remote.load(), nullptr);
    EXPECT_FALSE(DestroyWindow(remote));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(IsWindow(remote));
    // WM_CLOSE through DefWindowProc destroys it on its own thread.
    EXPECT_EQ(SendMessageW(remote, WM_CLOSE, 0, 0), 0);
    // The send has been answered by now, so the window is already gone and no polling is needed.
    EXPECT_FALSE(IsWindow(remote));
}

TEST_F(Threads, ThreadMessagesBeforeTheLoopStartsAreKept) {
    std::promise<DWORD> idPromise;
    auto idFuture = idPromise.get_future();
    std::promise<void> go;
    auto goFuture = go.get_future().share();
    std::promise<UINT> got;
    auto gotFuture = got.get_future();
    // LoopThread won't do here, as it touches its queue before reporting ready. This thread gives
    // its id and then holds still without a message call.
    std::thread t([&] {
        idPromise.set_value(GetCurrentThreadId());
        goFuture.wait_for(kLimit);
        MSG m;
        // 0 stands for a quit or an error, neither of which can match the expected message.
        got.set_value(GetMessageW(&m, nullptr, 0, 0) > 0 ? m.message : 0);
    });
    ASSERT_EQ(idFuture.wait_for(kLimit), std::future_status::ready);
    EXPECT_TRUE(PostThreadMessageW(idFuture.get(), WM_APP + 9, 0, 0));
    // Released only after the post, so the message has to be kept from before the thread's first
    // GetMessageW.
    go.set_value();
    ASSERT_EQ(gotFuture.wait_for(kLimit), std::future_status::ready);
    EXPECT_EQ(gotFuture.get(), WM_APP + 9);
    t.join();
}

}  // namespace
