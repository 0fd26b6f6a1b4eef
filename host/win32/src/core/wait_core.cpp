/*
 * Blocks threads on one or more kernel objects. WaitForObjects tries to take the objects at once,
 * and otherwise queues a Waiter from its own stack on each of them and sleeps. A signalling thread
 * calls WakeWaiters, which consumes objects on the sleeper's behalf, unlinks it and marks it done.
 * WaitLock() is held throughout, except while sleeping.
 */
#include "wait_core.h"

#include <algorithm>
#include <chrono>

namespace win32::detail {

std::mutex& WaitLock() {
    static std::mutex* lock = new std::mutex;  // outlives every thread
    return *lock;
}

namespace {

// Satisfies the waiter now when its objects allow it; consumes what it takes.
bool TrySatisfy(Waiter& w) {
    DWORD first = 0;
    if (w.waitAll) {
        bool all = w.allCount > 0;
        // Every object is checked before one is consumed, so an unfulfilled wait-all takes
        // nothing.
        for (DWORD i = 0; i < w.allCount && all; ++i) all = w.objects[i]->Signaled(w.threadId);
        if (all) {
            w.index = 0;
            for (DWORD i = 0; i < w.allCount; ++i) {
                // Consume comes first in the test so that each object is taken; index keeps the
                // first abandoned one.
                if (w.objects[i]->Consume(w.threadId) && !w.abandoned) {
                    w.abandoned = true;
                    w.index = i;
                }
            }
            return true;
        }
        // Go on with the alternatives alone: with three handles and an input event, just
        // objects[3] is tried.
        first = w.allCount;
    }
    for (DWORD i = first; i < w.count; ++i) {
        if (w.objects[i]->Signaled(w.threadId)) {
            w.abandoned = w.objects[i]->Consume(w.threadId);
            w.index = i;
            return true;
        }
    }
    return false;
}

void Unregister(Waiter& w) {
    for (DWORD i = 0; i < w.count; ++i) std::erase(w.objects[i]->waiters, &w);
}

}  // namespace

void WakeWaiters(KernelObject& object) {
    // Copy: satisfying a waiter unregisters it from this list.
    std::vector<Waiter*> queue = object.waiters;
    for (Waiter* w : queue) {
        // Earlier waiters in the queue may have used up the signal, so it is tested again for
        // each.
        if (w->done || !object.Signaled(w->threadId)) continue;
        if (TrySatisfy(*w)) {
            w->done = true;
            Unregister(*w);
            // The Waiter is still alive here, since its thread cannot return before it gets the
            // wait lock back.
            w->cv.notify_one();
        }
    }
}

DWORD WaitForObjects(KernelObject* const* objects, DWORD count, bool waitAll, DWORD ms,
                     DWORD alternatives) {
    Waiter w;
    w.objects = objects;
    w.count = count;
    w.waitAll = waitAll;
    w.allCount = count - alternatives;
    w.threadId = ::GetCurrentThreadId();

    std::unique_lock<std::mutex> lock(WaitLock());
    auto result = [&w] { return (w.abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + w.index; };
    if (TrySatisfy(w)) return result();
    if (ms == 0) return WAIT_TIMEOUT;
    for (DWORD i = 0; i < count; ++i) {
        auto& list = objects[i]->waiters;
        // A wait-any may name the same object twice; the waiter is queued on it once.
        if (std::find(list.begin(), list.end(), &w) == list.end()) list.push_back(&w);
    }
    if (ms == INFINITE) {
        w.cv.wait(lock, [&] { return w.done; });
    } else {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        if (!w.cv.wait_until(lock, deadline, [&] { return w.done; })) {
            // Nothing was consumed. The record must leave the lists before this stack frame goes.
            Unregister(w);
            return WAIT_TIMEOUT;
        }
    }
    return result();
}

}  // namespace win32::detail
