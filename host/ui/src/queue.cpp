// A message queue per thread. Posted messages wait in order; messages sent
// from other threads run inside the receiver's Get/Peek/Wait calls and inside
// its own cross-thread sends; WM_QUIT comes after posted messages and
// WM_TIMER last.
#include <algorithm>

#include "state.h"
#include "win32/sync.h"
#include "win32/time.h"

using namespace ui::detail;

namespace ui::detail {

namespace {

// Moves messages between threads and windows. Posting appends to the queue of the thread that owns
// the window; getting a message first runs what other threads have sent, then looks through posted
// messages, the quit flag and the timers. A send to the caller's own window is a plain call, while
// a send to another thread is queued there and the sender sleeps until the receiver has stored the
// result. One lock in S() guards all of it, and it is let go whenever a window procedure or timer
// procedure runs. Functions ending in Locked need that lock held.
DWORD BitsOf(UINT msg) {
    if (msg >= WM_KEYDOWN && msg <= 0x0109u) return QS_KEY | QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    if (msg == WM_MOUSEMOVE) return QS_MOUSEMOVE | QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    if (msg > WM_MOUSEMOVE && msg <= 0x020Eu)
        return QS_MOUSEBUTTON | QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    return QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
}

bool Matches(const MSG& m, HWND filter, UINT min, UINT max) {
    // A filter of -1 asks for messages without a window, such as those from PostThreadMessageW.
    if (filter == reinterpret_cast<HWND>(-1)) {
        if (m.hwnd) return false;
    } else if (filter && m.hwnd != filter) {
        return false;
    }
    // Both limits at 0 mean no range at all; otherwise both ends are included.
    return (min == 0 && max == 0) || (m.message >= min && m.message <= max);
}

// Null and -1 are filters in their own right, so only other values have to name an existing
// window.
bool ValidFilter(HWND filter) {
    return !filter || filter == reinterpret_cast<HWND>(-1) || FindLocked(filter);
}

// The next message by Windows' priorities, removed when asked.
bool TakeLocked(Queue& q, HWND filter, UINT min, UINT max, bool remove, MSG* out) {
    // Marks everything as looked at, even if nothing matches or the message is left in place.
    // WaitMessage and GetQueueStatus count as new only what comes after this.
    q.seen = q.arrivals;
    q.newBits = 0;
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (!Matches(*it, filter, min, max)) continue;
        *out = *it;
        // The message has been copied out already, and the loop must end here because erase
        // invalidates the iterator.
        if (remove) q.posted.erase(it);
        return true;
    }
    if (q.quit) {  // regardless of the filters, as Windows does
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetTickCount(), {0, 0}};
        // Quit is a flag, not a queued message, so it is delivered once and a peek without removal
        // leaves it set.
        if (remove) q.quit = false;
        return true;
    }
    return TakeTimerLocked(q.threadId, filter, min, max, remove, out);
}

void PostLocked(Queue& q, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    q.posted.push_back(MSG{hwnd, msg, wp, lp, GetTickCount(), {0, 0}});
    NotifyLocked(q, BitsOf(msg));
}

// Sleeps until something may have arrived, a timer falls due or the deadline.
void SleepLocked(std::unique_lock<std::mutex>& lk, Queue& q, const Clock::time_point* deadline) {
    Clock::time_point wake;
    bool timed = NextTimerDueLocked(q.threadId, &wake);
    // The earlier of timer and deadline wins. wake holds a value only when timed is true, which is
    // why timed is tested first.
    if (deadline && (!timed || *deadline < wake)) wake = *deadline, timed = true;
    if (timed)
        q.cv.wait_until(lk, wake);
    else
        q.cv.wait(lk);
}

}  // namespace

// Enter with the lock held; it is held again on return, but was free while procedures ran.
// Anything read from the shared state before the call may have changed when this returns true.
bool ProcessSentLocked(std::unique_lock<std::mutex>& lk, Queue& q) {
    bool any = false;
    while (!q.sent.empty()) {
        auto sm = q.sent.front();
        // Removed before the call, so that a procedure which itself waits or sends does not run
        // the same message again.
        q.sent.pop_front();
        // The procedure may call functions that take this lock, and other threads may send more
        // meanwhile, so the loop tests the queue again each time.
        lk.unlock();
        const LRESULT r = CallProc(sm->hwnd, sm->msg, sm->wp, sm->lp);
        lk.lock();
        sm->result = r;
        // Set after the result and under the lock, so a sender that sees done also sees the
        // result.
        sm->done = true;
        sm->sender->cv.notify_all();
        any = true;
    }
    return any;
}

// Waits for a message for the calling thread; false at the deadline.
bool WaitForMessage(HWND filter, UINT min, UINT max, const Clock::time_point* deadline, bool remove,
                    MSG* out) {
    std::unique_lock<std::mutex> lk(S().lock);
    auto q = CurrentQueueLocked();
    while (true) {
        // Goes round again after running anything, because the lock was free and more may have
        // been sent.
        if (ProcessSentLocked(lk, *q)) continue;
        if (TakeLocked(*q, filter, min, max, remove, out)) return true;
        // Tested after looking, so a deadline already past still gets one look at the queue.
        if (deadline && Clock::now() >= *deadline) return false;
        SleepLocked(lk, *q, deadline);
    }
}

LRESULT SendInternal(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    std::unique_lock<std::mutex> lk(S().lock);
    auto w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const DWORD self = GetCurrentThreadId();
    if (w->threadId == self) {
        // Copied before unlocking, since the window may change or go away once the lock is free.
        const WNDPROC proc = w->proc;
        lk.unlock();
        return proc ? proc(hwnd, msg, wp, lp) : 0;
    }
    // Another thread's window: queue it there and, while waiting for the
    // reply, run what others send to us so that two senders cannot lock.
    auto me = CurrentQueueLocked();
    // Shared by the sender and the target's queue, so that each side can reach the result and the
    // done mark.
    auto sm = std::make_shared<SentMessage>(SentMessage{hwnd, msg, wp, lp, 0, false, me});
    auto target = QueueLocked(w->threadId);
    target->sent.push_back(sm);
    NotifyLocked(*target, QS_SENDMESSAGE);
    // done is tested in a loop because the condition variable also wakes for other reasons. Only
    // sent messages are run here; posted ones stay in the queue until the thread asks for them.
    while (!sm->done) {
        if (ProcessSentLocked(lk, *me)) continue;
        me->cv.wait(lk);
    }
    return sm->result;
}

}  // namespace ui::detail

namespace {

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// What a broadcast reaches: top-level windows, in creation order.
std::vector<HWND> TopLevelLocked() {
    std::vector<HWND> out;
    for (auto& [h, w] : S().windows) {
        if (!w->parent && !w->messageOnly) out.push_back(w->handle);
    }
    // Sorting by handle value is what gives the order.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

extern "C" {

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Without a window this is a message to the calling thread. It is passed on before locking, as
    // the other function takes the lock.
    if (!hwnd) return PostThreadMessageW(GetCurrentThreadId(), msg, wp, lp);
    std::lock_guard<std::mutex> g(S().lock);
    if (hwnd == HWND_BROADCAST) {
        // The lock is held for the whole loop, so the windows just listed still exist when they
        // are looked up.
        for (HWND h : TopLevelLocked())
            PostLocked(*QueueLocked(FindLocked(h)->threadId), h, msg, wp, lp);
        return TRUE;
    }
    auto w = FindLocked(hwnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    PostLocked(*QueueLocked(w->threadId), hwnd, msg, wp, lp);
    return TRUE;
}

// A thread without a queue yet gets one, so a message posted before the
// thread first looks is kept rather than lost.
BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wp, LPARAM lp) {
    if (!threadId) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> g(S().lock);
    PostLocked(*QueueLocked(threadId), nullptr, msg, wp, lp);
    return TRUE;
}

void PostQuitMessage(int code) {
    std::lock_guard<std::mutex> g(S().lock);
    auto q = CurrentQueueLocked();
    // Nothing is added to the posted list, so messages already there that match the filter are
    // still handed out first. A second call only replaces the code.
    q->quit = true;
    q->quitCode = code;
    NotifyLocked(*q, QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (hwnd == HWND_BROADCAST) {
        std::vector<HWND> targets;
        {
            std::lock_guard<std::mutex> g(S().lock);
            // Only handles are collected, because the lock must be free for the sends. A window
            // destroyed by an earlier procedure is then simply not found by SendInternal.
            targets = TopLevelLocked();
        }
        for (HWND h : targets) SendInternal(h, msg, wp, lp);
        return 0;
    }
    return SendInternal(hwnd, msg, wp, lp);
}

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        // BOOL carries three answers here: -1 is an error and counts as true in a plain test, so
        // loops should compare with 0 or below.
        return -1;
    }
    {
        std::lock_guard<std::mutex> g(S().lock);
        // Checked before waiting, since no message would ever match a window that does not exist.
        if (!ValidFilter(hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return -1;
        }
    }
    // With no deadline this returns only once it has filled msg, so the result needs no test.
    WaitForMessage(hwnd, filterMin, filterMax, nullptr, true, msg);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
    if (!msg) return Fail(ERROR_INVALID_PARAMETER);
    std::unique_lock<std::mutex> lk(S().lock);
    if (!ValidFilter(hwnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    auto q = CurrentQueueLocked();
    // Sent messages run even if the peek then finds nothing. The loop ends when a pass has none
    // left to run.
    while (ProcessSentLocked(lk, *q)) {
    }
    return TakeLocked(*q, hwnd, filterMin, filterMax, (remove & PM_REMOVE) != 0, msg) ? TRUE
                                                                                      : FALSE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        // Only a timer that still exists may call its procedure.
        const auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        {
            std::lock_guard<std::mutex> g(S().lock);
            // The timer may have been stopped after its message was taken from the queue, and its
            // procedure must not run then.
            if (!TimerAliveLocked(msg->hwnd, msg->wParam, proc)) return 0;
        }
        proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (!msg->hwnd) return 0;
    {
        std::lock_guard<std::mutex> g(S().lock);
        auto w = FindLocked(msg->hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // Cleared before the procedure runs, so an invalidation made while painting posts another
        // WM_PAINT.
        if (msg->message == WM_PAINT) w->paintQueued = false;
    }
    return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

DWORD GetQueueStatus(UINT flags) {
    std::unique_lock<std::mutex> lk(S().lock);
    auto q = CurrentQueueLocked();
    // Rebuilt from what is waiting now, so a bit does not outlive the message that caused it.
    DWORD now = 0;
    for (const MSG& m : q->posted) now |= BitsOf(m.message);
    if (q->quit) now |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    if (!q->sent.empty()) now |= QS_SENDMESSAGE;
    Clock::time_point due;
    if (NextTimerDueLocked(q->threadId, &due) && due <= Clock::now()) now |= QS_TIMER;
    // Something is fresh only if it is new, still waiting and asked for. If a key message is both
    // waiting and marked new, asking for QS_KEY sets that bit in both words; asking again sets it
    // only in the high word.
    const DWORD fresh = q->newBits & now & flags;
    // Only the bits asked for are used up; the others stay new for a later call.
    q->newBits &= ~flags;
    return (static_cast<DWORD>(now & flags & 0xFFFF) << 16) | (fresh & 0xFFFF);
}

// Returns when something new arrived since the queue was last looked at.
BOOL WaitMessage(void) {
    std::unique_lock<std::mutex> lk(S().lock);
    auto q = CurrentQueueLocked();
    while (true) {
        if (ProcessSentLocked(lk, *q)) return TRUE;
        // Messages that were looked at and left in the queue do not end the wait. After a peek
        // without removal, this sleeps until something else comes.
        if (q->arrivals != q->seen) return TRUE;
        Clock::time_point due;
        if (NextTimerDueLocked(q->threadId, &due) && due <= Clock::now()) return TRUE;
        SleepLocked(lk, *q, nullptr);
    }
}

}  // extern "C"

namespace ui {

bool PumpMessagesUntil(bool (*done)(void*), void* ctx, DWORD timeoutMs) {
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    // Without a predicate this stays false, so the loop ends only by timeout or quit.
    auto finished = [&] { return done && done(ctx); };
    while (!finished()) {
        // Short slices, so a predicate made true by another thread is seen.
        auto slice = Clock::now() + std::chrono::milliseconds(10);
        // The last slice is cut short to end at the deadline. With a timeout of 0 each wait is a
        // single look at the queue.
        if (timeoutMs != INFINITE && slice > deadline) slice = deadline;
        MSG m;
        if (!detail::WaitForMessage(nullptr, 0, 0, &slice, true, &m)) {
            // The predicate is asked once more, as it may have come true during the last slice.
            if (timeoutMs != INFINITE && Clock::now() >= deadline) return finished();
            continue;
        }
        if (m.message == WM_QUIT) {
            // WaitForMessage removed the quit flag, so it is set again with the same code.
            PostQuitMessage(static_cast<int>(m.wParam));  // leave it for the outer loop
            return finished();
        }
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return true;
}

}  // namespace ui
