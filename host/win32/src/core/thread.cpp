/*
 * Runs Win32 threads on detached pthreads and gives each one a ThreadObject that handles can refer
 * to. CreateThread passes a StartBlock to Trampoline, waits until the new thread has published its
 * id, and returns a handle. However the thread function ends, Finish records the exit code and
 * wakes the waiters. startLock guards start-up and suspension, while the wait lock guards the exit
 * state.
 */
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

#include "thread_object.h"
#include "wait_core.h"

namespace win32::detail {

namespace {

// The calling thread's object; for foreign threads the holder's destructor
// signals it when the thread ends.
struct CurrentHolder {
    ThreadObject* object = nullptr;
    bool foreign = false;
    // A started thread has already been finished by the FinishGuard in Trampoline, so for it this
    // just drops the reference.
    ~CurrentHolder() {
        if (!object) return;
        if (foreign) object->Finish(0);
        object->Release();
    }
};
thread_local CurrentHolder t_current;
// Set by the start routine's return or by ExitThread, and read by FinishGuard on the same thread.
thread_local DWORD t_exitCode = 0;
thread_local DWORD t_threadId = 0;  // cached gettid()

struct StartBlock {
    ThreadObject* object;  // one reference, the thread's own
    LPTHREAD_START_ROUTINE start;
    LPVOID param;
};

// Runs even when ExitThread unwinds the thread.
struct FinishGuard {
    ThreadObject* object;
    ~FinishGuard() { object->Finish(t_exitCode); }
};

void* Trampoline(void* arg) {
    StartBlock block = *static_cast<StartBlock*>(arg);
    // Freed before the start routine runs, because ExitThread would unwind past a later delete.
    delete static_cast<StartBlock*>(arg);
    ThreadObject* self = block.object;
    t_current.object = self;  // the holder releases the thread's reference
    {
        std::unique_lock<std::mutex> g(self->startLock);
        self->threadId = ::GetCurrentThreadId();
        self->started = true;
        // Has to come before the suspension wait: CreateThread is blocked on started, and nobody
        // can resume the thread until it has returned the handle.
        self->startCv.notify_all();
        self->startCv.wait(g, [self] { return self->suspendCount == 0; });
    }
    // Declared outside the block above, so startLock is no longer held when Finish takes the wait
    // lock.
    FinishGuard guard{self};
    t_exitCode = block.start(block.param);
    return nullptr;
}

}  // namespace

void ThreadObject::Finish(DWORD code) {
    std::lock_guard<std::mutex> g(WaitLock());
    if (exited) return;
    // Stored before the waiters wake and under the same lock, so whoever sees the thread as ended
    // reads its final code.
    exitCode = code;
    exited = true;
    AbandonMutexesOf(threadId);
    WakeWaiters(*this);
}

Ref<ThreadObject> CurrentThreadObject() {
    if (!t_current.object) {
        auto* object = new ThreadObject;
        object->threadId = ::GetCurrentThreadId();
        object->started = true;
        t_current.object = object;
        t_current.foreign = true;
    }
    // The object's first reference stays with t_current until the thread ends; this one is for the
    // caller.
    t_current.object->AddRef();
    return Ref<ThreadObject>(t_current.object);
}

}  // namespace win32::detail

using namespace win32::detail;

namespace {

// Accepts the run from LOWEST to HIGHEST (-2 to 2) and the two outliers -15 and 15; a value
// between, such as 3, is refused.
bool ValidPriority(int p) {
    return p == THREAD_PRIORITY_IDLE || p == THREAD_PRIORITY_TIME_CRITICAL ||
           (p >= THREAD_PRIORITY_LOWEST && p <= THREAD_PRIORITY_HIGHEST);
}

}  // namespace

extern "C" {

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID param, DWORD flags, LPDWORD threadId) {
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* object = new ThreadObject;
    object->suspendCount = (flags & CREATE_SUSPENDED) ? 1 : 0;
    // Taken before pthread_create, since the new thread may finish and release it before this
    // function goes on.
    object->AddRef();  // the thread's own reference
    auto* block = new StartBlock{object, start, param};

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize > 0) {
        SIZE_T minimum = static_cast<SIZE_T>(PTHREAD_STACK_MIN);
        // pthread_attr_setstacksize refuses sizes below PTHREAD_STACK_MIN, so small requests are
        // raised to it.
        SIZE_T size = stackSize < minimum ? minimum : stackSize;
        pthread_attr_setstacksize(&attr, size);
    }
    pthread_t id;
    int rc = pthread_create(&id, &attr, Trampoline, block);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread took over the block or its reference, so both are given back here, along with
        // the creator's own reference.
        delete block;
        object->Release();
        object->Release();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    {
        // After this wait threadId is set, even for a thread created suspended, so the id can be
        // handed out below.
        std::unique_lock<std::mutex> g(object->startLock);
        object->startCv.wait(g, [object] { return object->started; });
    }
    if (threadId) *threadId = object->threadId;
    return InsertHandle(object);
}

DWORD ResumeThread(HANDLE thread) {
    Ref<ThreadObject> t = LookupAs<ThreadObject>(thread, ObjectKind::Thread);
    if (!t) return static_cast<DWORD>(-1);
    std::lock_guard<std::mutex> g(t->startLock);
    DWORD previous = t->suspendCount;
    // The count stops at zero. A thread created suspended answers 1 on the first call and starts
    // running; later calls answer 0 and change nothing.
    if (previous > 0 && --t->suspendCount == 0) t->startCv.notify_all();
    return previous;
}

void ExitThread(DWORD code) {
    // Must be stored first, as pthread_exit unwinds the stack and FinishGuard reads it on the way
    // out.
    t_exitCode = code;
    pthread_exit(nullptr);
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD code) {
    Ref<ThreadObject> t = LookupAs<ThreadObject>(thread, ObjectKind::Thread);
    if (!t || !code) {
        if (t) SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Pairs with Finish. A thread that is still running answers STILL_ACTIVE.
    std::lock_guard<std::mutex> g(WaitLock());
    *code = t->exitCode;
    return TRUE;
}

HANDLE GetCurrentThread(void) { return kCurrentThreadPseudo; }

DWORD GetCurrentThreadId(void) {
    // Zero means not asked yet; caching spares a system call on each later use.
    if (t_threadId == 0) {
        // A forked child's thread has an id of its own.
        static const int atFork = pthread_atfork(nullptr, nullptr, [] { t_threadId = 0; });
        (void)atFork;
        t_threadId = static_cast<DWORD>(syscall(SYS_gettid));
    }
    return t_threadId;
}

DWORD GetThreadId(HANDLE thread) {
    Ref<ThreadObject> t = LookupAs<ThreadObject>(thread, ObjectKind::Thread);
    return t ? t->threadId.load() : 0;
}

HANDLE GetCurrentProcess(void) { return kCurrentProcessPseudo; }
DWORD GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }

// Priorities are kept and answered; the scheduler is not asked to change.
BOOL SetThreadPriority(HANDLE thread, int priority) {
    Ref<ThreadObject> t = LookupAs<ThreadObject>(thread, ObjectKind::Thread);
    if (!t) return FALSE;
    if (!ValidPriority(priority)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    t->priority = priority;
    return TRUE;
}

int GetThreadPriority(HANDLE thread) {
    Ref<ThreadObject> t = LookupAs<ThreadObject>(thread, ObjectKind::Thread);
    return t ? t->priority.load() : THREAD_PRIORITY_ERROR_RETURN;
}

void Sleep(DWORD ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<decltype(ts.tv_nsec)>(ms % 1000) * 1000000;
    // When a signal interrupts the sleep, nanosleep writes the remaining time back to ts, so the
    // loop sleeps just the rest. 1500 ms starts as 1 s and 500000000 ns.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

BOOL SwitchToThread(void) {
    sched_yield();
    return TRUE;
}

}  // extern "C"
