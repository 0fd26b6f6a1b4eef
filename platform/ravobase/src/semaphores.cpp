// Semaphore records. The kept count is the number of units released through
// Ravo_ReleaseSemaphore that no successful wait has taken yet; a wait that
// timed out took nothing, so it leaves the count alone.
#include "ravobase/sync.h"
#include "sync_record.h"

using ravobase::IsKind;
using ravobase::Locked;

namespace ravobase {
// After a wait that took one unit.
void SemaphoreTaken(RavoSyncHandle* semaphore) {
    Locked(semaphore, [&] {
        if (semaphore->count > 0) --semaphore->count;
        return 0;
    });
}
}  // namespace ravobase

RAVO_EXPORT RavoSyncHandle* Ravo_CreateSemaphore(LPSECURITY_ATTRIBUTES sa, LONG initialCount,
                                                 LONG maximumCount, LPCWSTR name) {
    HANDLE native = CreateSemaphoreW(sa, initialCount, maximumCount, name);
    if (!native) return nullptr;
    RavoSyncHandle* h = ravobase::NewLockedRecord(RAVO_SYNC_SEMAPHORE, native);
    if (!h) CloseHandle(native);
    return h;
}

RAVO_EXPORT LONG Ravo_ReleaseSemaphore(RavoSyncHandle* semaphore, LONG n, LPLONG previousCount) {
    if (!semaphore) return 0;
    if (semaphore->kind != RAVO_SYNC_SEMAPHORE) return -1;
    return Locked(semaphore, [&]() -> LONG {
        if (!ReleaseSemaphore(semaphore->native, n, previousCount)) return -1;
        semaphore->count += n;
        return n;
    });
}

RAVO_EXPORT LONG Ravo_GetSemaphoreNum(RavoSyncHandle* semaphore) {
    if (!semaphore) return 0;
    if (semaphore->kind != RAVO_SYNC_SEMAPHORE) return -1;
    return Locked(semaphore, [&] { return semaphore->count; });
}

// Takes back at most the kept count, without blocking: a unit that another
// waiter has already taken (but not yet counted) must not stall the reset.
RAVO_EXPORT int Ravo_ResetSemaphore(RavoSyncHandle* semaphore) {
    if (!IsKind(semaphore, RAVO_SYNC_SEMAPHORE)) return 0;
    return Locked(semaphore, [&] {
        for (int32_t i = 0; i < semaphore->count; ++i) {
            if (WaitForSingleObject(semaphore->native, 0) != WAIT_OBJECT_0) break;
        }
        semaphore->count = 0;
        return 1;
    });
}

RAVO_EXPORT int Ravo_CloseSemaphore(RavoSyncHandle* semaphore) {
    if (!semaphore) return 1;
    if (semaphore->kind != RAVO_SYNC_SEMAPHORE) return 0;
    CloseHandle(semaphore->native);
    ravobase::FreeLockedRecord(semaphore);
    return 1;
}
