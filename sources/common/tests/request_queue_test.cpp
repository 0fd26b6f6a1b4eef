// The request queue: completion, flushing and short reads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "sourcecommon/request_queue.h"
#include "win32/sync.h"

namespace {

// A stream of bytes i & 0xFF that answers what the test sets.
class ScriptStream final : public IAsyncStream {
public:
    // Serves bytes from the pattern, so a read's content shows which position it came from.
    // entered counts before the gate and reads after the copy, which lets a test see that a worker
    // is inside a read that has not finished.
    HRESULT ReadAt(BYTE* buffer, LONGLONG position, DWORD length, DWORD* actual, int) override {
        ++entered;
        // The limit of five seconds keeps a test that never opens the gate from hanging.
        if (gate) WaitForSingleObject(gate, 5000);
        DWORD n = length;
        // Cuts the read at total: 100 bytes asked at 950 of 1000 give 50, and a position at or
        // past the end gives 0.
        if (position + n > total) n = position < total ? static_cast<DWORD>(total - position) : 0;
        for (DWORD i = 0; i < n; ++i) buffer[i] = static_cast<BYTE>((position + i) & 0xFF);
        if (actual) *actual = n;
        ++reads;
        return n < length ? answerShort : S_OK;
    }
    HRESULT ReadAtEx(BYTE*, LONGLONG, DWORD, DWORD*) override { return E_FAIL; }
    LONGLONG Size(LONGLONG* available) override {
        if (available) *available = total;
        return reportedSize;
    }
    HRESULT GetDuration(LONGLONG*) override { return E_FAIL; }
    HRESULT GetContentType(int*) override { return E_FAIL; }
    BYTE IsLive() override { return 0; }
    LONG Alignment() override { return 1; }
    void Lock() override {}
    void Unlock() override {}
    HRESULT SetOption(int, int*) override { return E_UNEXPECTED; }

    LONGLONG total = 1000;
    LONGLONG reportedSize = 1000;
    HRESULT answerShort = S_FALSE;
    HANDLE gate = nullptr;
    std::atomic<int> reads{0};
    std::atomic<int> entered{0};
};

TEST(RequestQueue, CompletesInOrderWithData) {
    ScriptStream s;
    CAsyncRequestQueue q(&s);
    BYTE a[100], b[50];
    ASSERT_EQ(S_OK, q.Request(0, 100, a, a, 1));
    ASSERT_EQ(S_OK, q.Request(200, 50, b, b, 2));
    for (int i = 0; i < 2; ++i) {
        LPVOID ctx = nullptr;
        DWORD_PTR user = 0;
        LONG actual = 0;
        ASSERT_EQ(S_OK, q.WaitForNext(5000, &ctx, &user, &actual));
        EXPECT_EQ(i == 0 ? a : b, ctx);
        EXPECT_EQ(static_cast<DWORD_PTR>(i + 1), user);
        EXPECT_EQ(i == 0 ? 100 : 50, actual);
    }
    // Position 200 holds the byte 200, so this fails if the second request was read from the start
    // of the stream.
    EXPECT_EQ(200, b[0]);
    EXPECT_EQ(VFW_E_TIMEOUT, [&] {
        LPVOID ctx;
        DWORD_PTR user;
        LONG actual;
        return q.WaitForNext(10, &ctx, &user, &actual);
    }());
}

TEST(RequestQueue, ShortReadIsSuccessOnlyAtTheEnd) {
    struct Case {
        LONGLONG reportedSize;
        // Both cases get 50 of the 100 bytes. With a size of 1000 the read stopped at the end;
        // with 2000 more data was promised, so the same short read is a failure.
        HRESULT expected;
    } cases[] = {{1000, S_OK}, {2000, E_FAIL}};
    for (const auto& c : cases) {
        ScriptStream s;
        s.reportedSize = c.reportedSize;
        CAsyncRequestQueue q(&s);
        BYTE buffer[100];
        ASSERT_EQ(S_OK, q.Request(950, 100, buffer, buffer, 0));
        LPVOID ctx;
        DWORD_PTR user;
        LONG actual = 0;
        EXPECT_EQ(c.expected, q.WaitForNext(5000, &ctx, &user, &actual));
        EXPECT_EQ(50, actual);
    }
}

TEST(RequestQueue, FlushReturnsQueuedRequestsUndoneAndRefusesNewOnes) {
    ScriptStream s;
    // Manual reset: once set, the gate stays open, so the request after EndFlush passes it as
    // well.
    s.gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CAsyncRequestQueue q(&s);
    BYTE buffers[3][10];
    for (auto& b : buffers) ASSERT_EQ(S_OK, q.Request(0, 10, b, b, 0));
    // The worker holds the first; let it finish while the flush waits.
    for (int i = 0; i < 5000 && s.entered.load() == 0; ++i) Sleep(1);
    ASSERT_EQ(1, s.entered.load());
    std::atomic<bool> flushed{false};
    HANDLE gate = s.gate;
    // Opens the gate 50 ms later from another thread, because BeginFlush blocks this one until the
    // held read is through. If it returned early, flushed would already be true here.
    std::thread release([&] {
        Sleep(50);
        EXPECT_FALSE(flushed.load());
        SetEvent(gate);
    });
    EXPECT_EQ(S_OK, q.BeginFlush());
    flushed = true;
    release.join();
    BYTE extra[10];
    EXPECT_EQ(VFW_E_WRONG_STATE, q.Request(0, 10, extra, extra, 0));
    int undone = 0, done = 0;
    // Flushed requests still come back through WaitForNext, the undone ones with the timeout code.
    // Only the counts are checked, not the order.
    for (int i = 0; i < 3; ++i) {
        LPVOID ctx;
        DWORD_PTR user;
        LONG actual;
        HRESULT hr = q.WaitForNext(1000, &ctx, &user, &actual);
        if (hr == VFW_E_TIMEOUT)
            ++undone;
        else if (hr == S_OK)
            ++done;
    }
    EXPECT_EQ(1, done);
    EXPECT_EQ(2, undone);
    LPVOID ctx;
    DWORD_PTR user;
    LONG actual;
    // With all three handed back, a wait during the flush is refused at once; after EndFlush an
    // empty queue times out again.
    EXPECT_EQ(VFW_E_WRONG_STATE, q.WaitForNext(1000, &ctx, &user, &actual));
    EXPECT_EQ(S_OK, q.EndFlush());
    EXPECT_EQ(VFW_E_TIMEOUT, q.WaitForNext(10, &ctx, &user, &actual));
    EXPECT_EQ(S_OK, q.Request(0, 10, extra, extra, 0));
    EXPECT_EQ(S_OK, q.WaitForNext(5000, &ctx, &user, &actual));
    CloseHandle(s.gate);
}

}  // namespace
