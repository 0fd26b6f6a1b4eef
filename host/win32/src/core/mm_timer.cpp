// Multimedia timers: one timer thread, started on first use, fires every
// timer in due order. timeKillEvent waits for a running callback of the
// timer unless the callback itself kills it.
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "event.h"
#include "win32/time.h"

using namespace win32::detail;
using Clock = std::chrono::steady_clock;

namespace {

constexpr UINT kMinPeriod = 1;
constexpr UINT kMaxPeriod = 1000000;

// With one of the event flags set, callback holds an event handle instead of a function. killed is
// set only while this timer's callback runs; at other times a kill erases the entry at once.
struct Timer {
    UINT delay;
    bool periodic;
    UINT flags;
    LPTIMECALLBACK callback;
    DWORD_PTR user;
    Clock::time_point due;
    bool killed = false;
};

struct TimerQueue {
    // Guards every field below; it is let go while a callback runs.
    std::mutex lock;
    std::condition_variable changed;  // timers added or removed, a callback done
    std::map<UINT, Timer> timers;
    UINT nextId = 1;
    UINT running = 0;  // id whose callback runs now
    bool threadStarted = false;
    DWORD threadId = 0;
};

TimerQueue& Queue() {
    static TimerQueue* q = new TimerQueue;  // outlives every thread
    return *q;
}

// Called without the queue lock, so a callback may itself set or kill timers.
void Fire(const Timer& t, UINT id) {
    switch (t.flags & (TIME_CALLBACK_EVENT_SET | TIME_CALLBACK_EVENT_PULSE)) {
        case TIME_CALLBACK_EVENT_SET:
            SetEvent(reinterpret_cast<HANDLE>(t.callback));
            break;
        case TIME_CALLBACK_EVENT_PULSE:
            PulseEvent(reinterpret_cast<HANDLE>(t.callback));
            break;
        default:
            t.callback(id, 0, t.user, 0, 0);
            break;
    }
}

void* TimerThread(void*) {
    TimerQueue& q = Queue();
    std::unique_lock<std::mutex> g(q.lock);
    q.threadId = GetCurrentThreadId();
    for (;;) {
        // The scan compares with a strict less-than, so of two timers due at the same moment the
        // lower id fires first.
        auto next = q.timers.end();
        for (auto it = q.timers.begin(); it != q.timers.end(); ++it)
            if (next == q.timers.end() || it->second.due < next->second.due) next = it;
        if (next == q.timers.end()) {
            // Any wake-up leads back to a fresh scan, so a spurious one does no harm.
            q.changed.wait(g);
            continue;
        }
        if (Clock::now() < next->second.due) {
            Clock::time_point due = next->second.due;  // the entry may go while we wait
            q.changed.wait_until(g, due);
            continue;
        }
        UINT id = next->first;
        Timer copy = next->second;
        // Must be set before the lock is let go: timeKillEvent would otherwise take the timer for
        // idle, erase it and return while its callback still runs.
        q.running = id;
        g.unlock();
        Fire(copy, id);
        g.lock();
        q.running = 0;
        auto it = q.timers.find(id);
        if (it != q.timers.end()) {
            if (!it->second.periodic || it->second.killed) {
                q.timers.erase(it);
            } else {
                // Keep the period's phase; after a stall, start again from now.
                auto due = it->second.due + std::chrono::milliseconds(it->second.delay);
                // With a delay of 10 ms and a due time of 100, a callback done at 104 makes the
                // next one due at 110. One done at 135 makes it 145, and the missed ticks are
                // dropped.
                auto now = Clock::now();
                it->second.due =
                    due > now ? due : now + std::chrono::milliseconds(it->second.delay);
            }
        }
        // Wakes threads in timeKillEvent that wait for running to change.
        q.changed.notify_all();
    }
    return nullptr;
}

// Called with the queue lock held, so the new thread cannot scan the timers before timeSetEvent
// has added the first one. A failed start leaves threadStarted false, and the next timeSetEvent
// tries again.
bool StartThread(TimerQueue& q) {
    if (q.threadStarted) return true;
    pthread_t id;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int rc = pthread_create(&id, &attr, TimerThread, nullptr);
    pthread_attr_destroy(&attr);
    q.threadStarted = rc == 0;
    return q.threadStarted;
}

}  // namespace

extern "C" {

MMRESULT timeGetDevCaps(LPTIMECAPS caps, UINT size) {
    if (!caps || size < sizeof(TIMECAPS)) return MMSYSERR_ERROR;
    caps->wPeriodMin = kMinPeriod;
    caps->wPeriodMax = kMaxPeriod;
    return MMSYSERR_NOERROR;
}

MMRESULT timeBeginPeriod(UINT period) {
    return period >= kMinPeriod && period <= kMaxPeriod ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

MMRESULT timeEndPeriod(UINT period) { return timeBeginPeriod(period); }

MMRESULT timeSetEvent(UINT delay, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
    bool periodic = (flags & TIME_PERIODIC) != 0;
    // A delay of 0 is accepted for a one-shot timer, which is then due at once.
    if (!callback || delay > kMaxPeriod || (periodic && delay < kMinPeriod)) return 0;
    TimerQueue& q = Queue();
    std::lock_guard<std::mutex> g(q.lock);
    if (!StartThread(q)) return 0;
    UINT id = q.nextId++;
    // Id 0 is skipped on wrap-around because it means failure to the caller and "no callback" in
    // running.
    if (q.nextId == 0) q.nextId = 1;
    q.timers[id] = Timer{delay,    periodic, flags,
                         callback, user,     Clock::now() + std::chrono::milliseconds(delay)};
    // The new timer may be due before the one the thread is sleeping for.
    q.changed.notify_all();
    return id;
}

MMRESULT timeKillEvent(UINT id) {
    TimerQueue& q = Queue();
    std::unique_lock<std::mutex> g(q.lock);
    auto it = q.timers.find(id);
    if (it == q.timers.end() || it->second.killed) return MMSYSERR_INVALPARAM;
    if (q.running != id) {
        q.timers.erase(it);
        q.changed.notify_all();
        return MMSYSERR_NOERROR;
    }
    it->second.killed = true;  // the timer thread drops it after the callback
    // On the timer thread this call comes from the callback itself, and waiting would never end.
    // Any other thread blocks here, so it must not hold a lock that the callback needs.
    if (GetCurrentThreadId() != q.threadId) q.changed.wait(g, [&] { return q.running != id; });
    return MMSYSERR_NOERROR;
}

}  // extern "C"
