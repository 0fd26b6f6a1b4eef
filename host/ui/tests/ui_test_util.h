// Helpers for the message tests: a message log and a thread that runs a
// message loop, every wait bounded.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "ui/messages.h"
#include "win32/sync.h"

namespace uitest {

using namespace std::chrono_literals;
// Default bound for the waits, so that a lost message ends in a failed test and not in a hang.
constexpr auto kLimit = 5s;

struct Entry {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    DWORD thread;
};

// Every window procedure of the tests writes here.
class Log {
public:
    // One log for all threads. Entries stay from test to test until Take is called.
    static Log& Get() {
        static Log log;
        return log;
    }
    void Add(HWND h, UINT m, WPARAM wp, LPARAM lp) {
        std::lock_guard<std::mutex> g(lock_);
        // Runs inside the window procedure, so the id recorded is that of the thread handling the
        // message.
        entries_.push_back({h, m, wp, lp, GetCurrentThreadId()});
    }
    // Hands over the entries and leaves the log empty in one locked step, so an entry added by
    // another thread lands in this batch or the next.
    std::vector<Entry> Take() {
        std::lock_guard<std::mutex> g(lock_);
        return std::exchange(entries_, {});
    }
    // Leaves the entries in place, so a predicate can call it again and again.
    size_t Count(UINT msg) {
        std::lock_guard<std::mutex> g(lock_);
        size_t n = 0;
        for (auto& e : entries_) n += e.msg == msg;
        return n;
    }

private:
    std::mutex lock_;
    std::vector<Entry> entries_;
};

inline LRESULT CALLBACK LoggingProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    Log::Get().Add(h, m, wp, lp);
    return DefWindowProcW(h, m, wp, lp);
}

// A class outlives the test that registered it, so later calls with the same name find it there
// and keep the first procedure. Use one name for one procedure.
inline void RegisterOnce(const char16_t* name, WNDPROC proc, int wndExtra = 0) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    wc.cbWndExtra = wndExtra;
    if (!RegisterClassW(&wc)) {
        ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    }
}

inline HWND MakeWindow(const char16_t* cls, HWND parent = nullptr, DWORD style = 0,
                       LPVOID param = nullptr) {
    return CreateWindowExW(0, cls, u"test", style, 0, 0, 100, 100, parent, nullptr, nullptr, param);
}

// A thread with its own windows and a GetMessage loop that ends on WM_QUIT.
class LoopThread {
public:
    // Blocks until setup has run on the new thread, so windows made there exist when the
    // constructor returns. After a timeout the id stays 0.
    explicit LoopThread(std::function<void()> setup = {}) {
        std::promise<DWORD> ready;
        auto readyFuture = ready.get_future();
        thread_ = std::thread([this, setup, ready = std::move(ready)]() mutable {
            MSG m;
            PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // make the queue
            if (setup) setup();
            // Signalled after setup and not before, because callers read what setup stored as soon
            // as they are released.
            ready.set_value(GetCurrentThreadId());
            while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
            // A std::thread can't be joined with a time limit, so Stop waits on this promise
            // first.
            done_.set_value();
        });
        if (readyFuture.wait_for(kLimit) == std::future_status::ready)
            id_ = readyFuture.get();
        else
            ADD_FAILURE() << "loop thread did not start";
    }
    ~LoopThread() { Stop(); }
    DWORD id() const { return id_; }
    bool Stop() {
        // The destructor calls Stop too, and after an earlier successful call there is nothing
        // left to join.
        if (!thread_.joinable()) return true;
        // WM_QUIT makes GetMessageW return 0, which ends the loop once the messages before it are
        // handled.
        PostThreadMessageW(id_, WM_QUIT, 0, 0);
        if (doneFuture_.wait_for(kLimit) != std::future_status::ready) {
            ADD_FAILURE() << "loop thread did not stop";
            thread_.detach();
            return false;
        }
        thread_.join();
        return true;
    }

private:
    // Must be declared before doneFuture_, which is initialised from it.
    std::promise<void> done_;
    std::future<void> doneFuture_ = done_.get_future();
    std::thread thread_;
    DWORD id_ = 0;
};

// Pumps the calling thread until pred holds; false after the limit.
template <class Pred>
bool PumpUntil(Pred pred, std::chrono::milliseconds limit =
                              std::chrono::duration_cast<std::chrono::milliseconds>(kLimit)) {
    // A lambda without captures converts to a plain function pointer, so the predicate travels as
    // a void pointer. It is this function's own copy and lives until the pump returns.
    auto thunk = [](void* p) { return (*static_cast<Pred*>(p))(); };
    return ui::PumpMessagesUntil(thunk, &pred, static_cast<DWORD>(limit.count()));
}

}  // namespace uitest
