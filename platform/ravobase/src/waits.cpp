// Waits on thread, event and semaphore records.
#include "ravobase/sync.h"
#include "sync_record.h"

namespace ravobase {
void SemaphoreTaken(RavoSyncHandle* semaphore);

// A null record is not waitable either, so a null entry in an array makes the whole wait fail
// before any native handle is used.
static bool Waitable(const RavoSyncHandle* h) {
    return h && (h->kind == RAVO_SYNC_THREAD || h->kind == RAVO_SYNC_EVENT ||
                 h->kind == RAVO_SYNC_SEMAPHORE);
}
}  // namespace ravobase

RAVO_EXPORT DWORD Ravo_WaitForSingleObject(RavoSyncHandle* handle, DWORD milliseconds) {
    if (!handle) return 1;
    if (!ravobase::Waitable(handle)) return WAIT_FAILED;
    DWORD r = WaitForSingleObject(handle->native, milliseconds);
    // Only a successful wait takes a count, so a time-out or failure must leave the semaphore
    // record as it was.
    if (handle->kind == RAVO_SYNC_SEMAPHORE && r == WAIT_OBJECT_0) ravobase::SemaphoreTaken(handle);
    return r;
}

RAVO_EXPORT DWORD Ravo_WaitForMultipleObjects(DWORD count, RavoSyncHandle* const* handles,
                                              BOOL waitAll, DWORD milliseconds) {
    if (!handles) return 1;
    // This check must come before the copy loop, as natives has room for MAXIMUM_WAIT_OBJECTS
    // entries and no more.
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS) return WAIT_FAILED;
    HANDLE natives[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < count; ++i) {
        if (!ravobase::Waitable(handles[i])) return WAIT_FAILED;
        natives[i] = handles[i]->native;
    }
    DWORD r = WaitForMultipleObjects(count, natives, waitAll, milliseconds);
    if (r >= WAIT_OBJECT_0 + count) return r;  // time-out or failure took nothing
    for (DWORD i = 0; i < count; ++i) {
        // With waitAll each semaphore in the array gave up a count. Otherwise only the signalled
        // one did: if r is WAIT_OBJECT_0 + 2, only handles[2] is reported.
        if (handles[i]->kind == RAVO_SYNC_SEMAPHORE && (waitAll || i == r - WAIT_OBJECT_0))
            ravobase::SemaphoreTaken(handles[i]);
    }
    return r;
}

RAVO_EXPORT DWORD Ravo_MsgWaitForMultipleObjects(DWORD count, RavoSyncHandle* const* handles,
                                                 BOOL waitAll, DWORD milliseconds) {
    return Ravo_WaitForMultipleObjects(count, handles, waitAll, milliseconds);
}
