// Timers: a due timer yields one WM_TIMER when its thread looks at its queue
// and nothing else is waiting; it is never queued twice, as on Windows.
#include <algorithm>

#include "state.h"
#include "win32/sync.h"
#include "win32/time.h"

using namespace ui::detail;

namespace ui::detail {

// Leaves *due untouched when the thread has no timers, so it may be read only after a true result.
bool NextTimerDueLocked(DWORD threadId, Clock::time_point* due) {
    bool any = false;
    for (const Timer& t : S().timers) {
        if (t.threadId != threadId) continue;
        if (!any || t.due < *due) *due = t.due;
        any = true;
    }
    return any;
}

bool TakeTimerLocked(DWORD threadId, HWND filter, UINT min, UINT max, bool remove, MSG* out) {
    // A range of 0 to 0 means no message filter; any other range has to include WM_TIMER.
    if (!(min == 0 && max == 0) && (WM_TIMER < min || WM_TIMER > max)) return false;
    const auto now = Clock::now();
    Timer* best = nullptr;
    for (Timer& t : S().timers) {
        if (t.threadId != threadId || t.due > now) continue;
        // A filter of -1 takes only thread timers, those without a window; null takes any of the
        // thread's timers; another handle takes just that window's.
        if (filter == reinterpret_cast<HWND>(-1) ? t.hwnd != nullptr : (filter && t.hwnd != filter))
            continue;
        if (!best || t.due < best->due) best = &t;
    }
    if (!best) return false;
    *out = MSG{best->hwnd,     WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc),
               GetTickCount(), {0, 0}};
    // The next due time counts from now, not from the old due time, so missed periods collapse
    // into one message. With an interval of 100 ms, a timer due at 1000 and taken at 1350 is next
    // due at 1450. Without remove it stays due, and the next look finds it again.
    if (remove) best->due = now + std::chrono::milliseconds(best->interval);
    return true;
}

// These are the three values TakeTimerLocked puts in a WM_TIMER, so a message can be checked
// against the list after its timer was killed or given another procedure.
bool TimerAliveLocked(HWND hwnd, UINT_PTR id, TIMERPROC proc) {
    for (const Timer& t : S().timers) {
        if (t.hwnd == hwnd && t.id == id && t.proc == proc) return true;
    }
    return false;
}

// A window takes precedence and threadId is then ignored; with a null hwnd all of the thread's
// timers go, its windows' timers included.
void DropTimersLocked(HWND hwnd, DWORD threadId) {
    std::erase_if(S().timers,
                  [&](const Timer& t) { return hwnd ? t.hwnd == hwnd : t.threadId == threadId; });
}

}  // namespace ui::detail

extern "C" {

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms, TIMERPROC proc) {
    ms = std::clamp(ms, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    const DWORD self = GetCurrentThreadId();
    if (hwnd) {
        auto w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (w->threadId != self) {  // only the window's own thread
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    }
    // Also arms the thread-exit hook, which drops this timer if the thread ends first.
    auto q = CurrentQueueLocked();
    const auto due = Clock::now() + std::chrono::milliseconds(ms);
    // The same window and id replace the timer; a thread timer is replaced
    // only when the id names one of the thread's own.
    for (Timer& t : s.timers) {
        if (t.hwnd == hwnd && t.id == id && (hwnd || t.threadId == self)) {
            t.interval = ms;
            t.proc = proc;
            t.due = due;
            q->cv.notify_all();
            // Zero would read as failure, so a window timer with id 0 reports 1 while staying
            // stored under 0.
            return hwnd ? (id ? id : 1) : id;
        }
    }
    if (!hwnd) {
        // The caller's id is discarded here. The search skips zero and the ids of every thread's
        // timers, so a thread timer's id is unique in the process.
        do {
            id = s.nextThreadTimerId++;
        } while (!id || std::any_of(s.timers.begin(), s.timers.end(),
                                    [&](const Timer& t) { return !t.hwnd && t.id == id; }));
    }
    s.timers.push_back(Timer{hwnd, id, self, ms, proc, due});
    q->cv.notify_all();
    return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    const DWORD self = GetCurrentThreadId();
    if (hwnd && !FindLocked(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A window's timer can be killed from any thread, a thread timer only by the thread that set
    // it.
    const size_t removed = std::erase_if(s.timers, [&](const Timer& t) {
        return t.hwnd == hwnd && t.id == id && (hwnd || t.threadId == self);
    });
    if (!removed) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"
