// Recursive lock over the caller's CRITICAL_SECTION storage: a plain
// pthread mutex (all-zero is its initial state, so zero-filled storage works
// without InitializeCriticalSection) plus the owner's thread id; the
// recursion depth lives in ownerCount.
#include <pthread.h>

#include <cstring>
#include <new>

#include "win32/sync.h"

namespace {

struct Layout {
    pthread_mutex_t mutex;
    DWORD owner;
};
static_assert(sizeof(Layout) <= sizeof(CRITICAL_SECTION::opaque));
static_assert(alignof(Layout) <= 8);

Layout& Of(LPCRITICAL_SECTION cs) { return *reinterpret_cast<Layout*>(cs->opaque); }

DWORD Owner(LPCRITICAL_SECTION cs) { return __atomic_load_n(&Of(cs).owner, __ATOMIC_RELAXED); }
void SetOwner(LPCRITICAL_SECTION cs, DWORD tid) {
    __atomic_store_n(&Of(cs).owner, tid, __ATOMIC_RELAXED);
}

}  // namespace

extern "C" {

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
    std::memset(cs, 0, sizeof(*cs));
    new (cs->opaque) Layout{};
    pthread_mutex_init(&Of(cs).mutex, nullptr);
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD) {
    InitializeCriticalSection(cs);
    return TRUE;
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
    pthread_mutex_destroy(&Of(cs).mutex);
    std::memset(cs, 0, sizeof(*cs));
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) {
    DWORD self = GetCurrentThreadId();
    if (Owner(cs) == self) {
        ++cs->ownerCount;
        return;
    }
    pthread_mutex_lock(&Of(cs).mutex);
    SetOwner(cs, self);
    cs->ownerCount = 1;
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
    DWORD self = GetCurrentThreadId();
    if (Owner(cs) == self) {
        ++cs->ownerCount;
        return TRUE;
    }
    if (pthread_mutex_trylock(&Of(cs).mutex) != 0) return FALSE;
    SetOwner(cs, self);
    cs->ownerCount = 1;
    return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
    if (Owner(cs) != GetCurrentThreadId()) return;  // not held by this thread
    if (--cs->ownerCount > 0) return;
    SetOwner(cs, 0);
    pthread_mutex_unlock(&Of(cs).mutex);
}

}  // extern "C"
