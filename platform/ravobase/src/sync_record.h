// Allocation and kind checks shared by the sync-object calls.
#pragma once

#include <cstdlib>

#include "ravobase/sync.h"

namespace ravobase {

inline bool IsKind(const RavoSyncHandle* h, int32_t kind) { return h && h->kind == kind; }

inline RavoSyncHandle* NewRecord() {
    return static_cast<RavoSyncHandle*>(std::calloc(1, sizeof(RavoSyncHandle)));
}

// Atomics, semaphores and mutexes: record with an initialised lock.
inline RavoSyncHandle* NewLockedRecord(int32_t kind, HANDLE native) {
    RavoSyncHandle* h = NewRecord();
    if (!h) return nullptr;
    h->native = native;
    InitializeCriticalSection(&h->lock);
    h->kind = kind;
    return h;
}

inline void FreeLockedRecord(RavoSyncHandle* h) {
    DeleteCriticalSection(&h->lock);
    std::free(h);
}

// Runs f with the record's lock held.
template <class F>
auto Locked(RavoSyncHandle* h, F f) {
    EnterCriticalSection(&h->lock);
    auto r = f();
    LeaveCriticalSection(&h->lock);
    return r;
}

}  // namespace ravobase
