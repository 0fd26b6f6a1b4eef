// The one wait core every waitable object shares. A single lock guards the
// signal state of all waitable objects, which makes wait-all atomic and lets
// a signal hand an object straight to the waiters queued on it, in order.
#pragma once

#include <condition_variable>
#include <mutex>

#include "kernel_object.h"

namespace win32::detail {

struct Waiter {
    KernelObject* const* objects = nullptr;
    DWORD count = 0;
    bool waitAll = false;
    DWORD allCount = 0;  // wait-all: objects[0, allCount) together, or any later one
    DWORD threadId = 0;
    bool done = false;
    DWORD index = 0;         // the satisfied object's index (wait-any)
    bool abandoned = false;  // an abandoned mutex was taken (index names it)
    std::condition_variable cv;
};

std::mutex& WaitLock();

// With the wait lock held: hands the objects that are now signalled to the
// waiters queued on this one (first come, first served).
void WakeWaiters(KernelObject& object);

// With the wait lock held: the mutexes a thread that ended still owned
// become free and abandoned (their next taker hears WAIT_ABANDONED).
void AbandonMutexesOf(DWORD threadId);

// Waits on objects the caller holds references to; answers WAIT_OBJECT_0 + i,
// WAIT_ABANDONED_0 + i, WAIT_TIMEOUT. Arguments are checked by the caller. With waitAll, the last
// 'alternatives' objects are not part of the set: any one of them alone
// satisfies the wait too (the message queue of MsgWaitForMultipleObjects).
DWORD WaitForObjects(KernelObject* const* objects, DWORD count, bool waitAll, DWORD ms,
                     DWORD alternatives = 0);

}  // namespace win32::detail
