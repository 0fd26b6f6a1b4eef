// Mutexes: critical-section records held in a variable of the caller.
#include "ravobase/sync.h"
#include "sync_record.h"

using ravobase::IsKind;

// Keeps each mutex as a heap record whose address sits in the caller's variable. Init overwrites
// that variable without reading it, the enter and leave calls check the record's kind before
// touching its lock, and delete clears it. A thread may enter again while inside, but must leave
// as many times.
RAVO_EXPORT int Ravo_InitMutex(RavoSyncHandle** mutex) {
    if (!mutex) return 0;
    *mutex = nullptr;
    *mutex = ravobase::NewLockedRecord(RAVO_SYNC_MUTEX, nullptr);
    return *mutex ? 1 : 0;
}

RAVO_EXPORT int Ravo_EnterMutex(RavoSyncHandle** mutex) {
    if (!mutex || !IsKind(*mutex, RAVO_SYNC_MUTEX)) return 0;
    EnterCriticalSection(&(*mutex)->lock);
    return 1;
}

RAVO_EXPORT int Ravo_LeaveMutex(RavoSyncHandle** mutex) {
    if (!mutex || !IsKind(*mutex, RAVO_SYNC_MUTEX)) return 0;
    LeaveCriticalSection(&(*mutex)->lock);
    return 1;
}

// No thread may be inside or waiting, since the lock is destroyed with the record.
RAVO_EXPORT int Ravo_DeleteMutex(RavoSyncHandle** mutex) {
    if (!mutex || !*mutex) return 1;
    if ((*mutex)->kind != RAVO_SYNC_MUTEX) return 0;
    ravobase::FreeLockedRecord(*mutex);
    *mutex = nullptr;
    return 1;
}

// Closes a record by its kind. It receives the record itself, so a mutex variable still holding
// that address is not cleared.
RAVO_EXPORT int Ravo_CloseHandle(RavoSyncHandle* handle) {
    if (!handle) return 1;
    switch (handle->kind) {
        case RAVO_SYNC_THREAD:
            return Ravo_CloseThread(handle);
        case RAVO_SYNC_ATOMIC:
            return Ravo_DeleteAtomic(handle);
        case RAVO_SYNC_EVENT:
            return Ravo_CloseEvent(handle);
        case RAVO_SYNC_SEMAPHORE:
            return Ravo_CloseSemaphore(handle);
        case RAVO_SYNC_MUTEX:
            ravobase::FreeLockedRecord(handle);
            return 1;
        default:
            return 1;
    }
}
