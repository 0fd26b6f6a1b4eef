/*
 * Holds the one State the window manager works on, and the helpers that find, make and drop its
 * windows and queues. The helpers named Locked expect the caller to hold State::lock, which is not
 * recursive, so they never take it. CallProc looks the procedure up under that lock and lets go
 * before running it. Asking for the current thread's queue also arms a thread-exit hook that
 * cleans up after the thread.
 */
#include "state.h"

#include <algorithm>

#include "win32/sync.h"
#include "win32/text.h"

namespace ui::detail {

namespace {

void DetachThread(DWORD threadId);

// Drops the thread's queue when the thread ends: senders waiting on it get
// 0, and its windows and timers go with it (no procedure runs then).
struct ThreadExit {
    DWORD threadId = 0;
    ~ThreadExit() {
        if (threadId) DetachThread(threadId);
    }
};
thread_local ThreadExit t_exit;

void DetachThread(DWORD threadId) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.queues.find(threadId);
    if (it != s.queues.end()) {
        for (auto& sm : it->second->sent) {
            sm->done = true;
            sm->sender->cv.notify_all();
        }
        s.queues.erase(it);
    }
    // FinalizeLocked erases from s.windows, so the windows are collected before the first is
    // dropped; the shared pointers keep each record alive through its own removal.
    std::vector<std::shared_ptr<Window>> owned;
    for (auto& [h, w] : s.windows) {
        if (w->threadId == threadId) owned.push_back(w);
    }
    for (auto& w : owned) FinalizeLocked(*w);
    DropTimersLocked(nullptr, threadId);
}

}  // namespace

State& S() {
    static State* s = new State;
    return *s;
}

std::u16string Fold(const WCHAR* s) {
    std::u16string r;
    for (; s && *s; ++s) r.push_back(win32::WToLower(*s));
    return r;
}

std::shared_ptr<Window> FindLocked(HWND hwnd) {
    auto& m = S().windows;
    auto it = m.find(reinterpret_cast<uintptr_t>(hwnd));
    return it == m.end() ? nullptr : it->second;
}

std::shared_ptr<Queue> QueueLocked(DWORD threadId) {
    auto& q = S().queues[threadId];
    if (!q) {
        q = std::make_shared<Queue>();
        q->threadId = threadId;
    }
    return q;
}

std::shared_ptr<Queue> CurrentQueueLocked() {
    const DWORD self = GetCurrentThreadId();
    t_exit.threadId = self;
    return QueueLocked(self);
}

void NotifyLocked(Queue& q, DWORD bits) {
    q.newBits |= bits;
    ++q.arrivals;
    q.cv.notify_all();
    SetEvent(win32::ThreadInputEvent(q.threadId));
}

void FinalizeLocked(Window& w) {
    State& s = S();
    // The erase decides: a second call for the same window finds nothing and stops here, so
    // liveWindows goes down once per window.
    if (!s.windows.erase(reinterpret_cast<uintptr_t>(w.handle))) return;
    if (w.cls) --w.cls->liveWindows;
    auto qi = s.queues.find(w.threadId);
    if (qi != s.queues.end()) {
        auto& posted = qi->second->posted;
        posted.erase(std::remove_if(posted.begin(), posted.end(),
                                    [&](const MSG& m) { return m.hwnd == w.handle; }),
                     posted.end());
    }
    DropTimersLocked(w.handle, 0);
}

LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> g(S().lock);
        auto w = FindLocked(hwnd);
        if (!w) return 0;
        proc = w->proc;
    }
    return proc ? proc(hwnd, msg, wp, lp) : 0;
}

}  // namespace ui::detail
