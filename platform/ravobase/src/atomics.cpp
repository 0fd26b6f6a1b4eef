// Counters kept under the record's own lock.
#include "ravobase/sync.h"
#include "sync_record.h"

using ravobase::IsKind;
using ravobase::Locked;

// Keeps each counter in its own tagged record and reads or changes the count only under that
// record's lock, so concurrent increments are not lost. The kind is checked before the lock is
// taken.
RAVO_EXPORT RavoSyncHandle* Ravo_CreateAtomic(void) {
    return ravobase::NewLockedRecord(RAVO_SYNC_ATOMIC, nullptr);
}

RAVO_EXPORT LONG Ravo_AtomicIncrement(RavoSyncHandle* atomic) {
    if (!IsKind(atomic, RAVO_SYNC_ATOMIC)) return -1;
    return Locked(atomic, [&] { return ++atomic->count; });
}

RAVO_EXPORT LONG Ravo_AtomicDecrement(RavoSyncHandle* atomic) {
    if (!IsKind(atomic, RAVO_SYNC_ATOMIC)) return -1;
    return Locked(atomic, [&] { return --atomic->count; });
}

RAVO_EXPORT LONG Ravo_GetAtomic(RavoSyncHandle* atomic) {
    if (!IsKind(atomic, RAVO_SYNC_ATOMIC)) return -1;
    return Locked(atomic, [&] { return atomic->count; });
}

// Only this call refuses negatives: a decrement from 0 stores and answers -1.
RAVO_EXPORT LONG Ravo_SetAtomic(RavoSyncHandle* atomic, LONG value) {
    if (!IsKind(atomic, RAVO_SYNC_ATOMIC) || value < 0) return -1;
    return Locked(atomic, [&] { return atomic->count = value; });
}

// Takes no lock here, so every other thread must have finished with the counter.
RAVO_EXPORT int Ravo_DeleteAtomic(RavoSyncHandle* atomic) {
    if (!atomic) return 1;
    if (atomic->kind != RAVO_SYNC_ATOMIC) return 0;
    ravobase::FreeLockedRecord(atomic);
    return 1;
}
