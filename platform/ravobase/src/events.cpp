// Event records over the system's events.
#include <cstdlib>

#include "ravobase/sync.h"
#include "sync_record.h"

using ravobase::IsKind;

// Wraps a system event in a tagged record, which the other calls check before they touch the
// native handle. The tag is set only once the system event exists, and a failed creation frees the
// record.
RAVO_EXPORT RavoSyncHandle* Ravo_CreateEvent(LPSECURITY_ATTRIBUTES sa, BOOL manualReset,
                                             BOOL initialState, LPCWSTR name) {
    RavoSyncHandle* h = ravobase::NewRecord();
    if (!h) return nullptr;
    h->native = CreateEventW(sa, manualReset, initialState, name);
    if (!h->native) {
        std::free(h);
        return nullptr;
    }
    h->kind = RAVO_SYNC_EVENT;
    return h;
}

RAVO_EXPORT int Ravo_CloseEvent(RavoSyncHandle* event) {
    if (!event) return 1;
    if (event->kind != RAVO_SYNC_EVENT) return 0;
    // The system handle goes first, since the record holds it.
    CloseHandle(event->native);
    std::free(event);
    return 1;
}

RAVO_EXPORT BOOL Ravo_SetEvent(RavoSyncHandle* event) {
    return IsKind(event, RAVO_SYNC_EVENT) ? SetEvent(event->native) : 0;
}

RAVO_EXPORT BOOL Ravo_ResetEvent(RavoSyncHandle* event) {
    return IsKind(event, RAVO_SYNC_EVENT) ? ResetEvent(event->native) : 0;
}

// Wakes only threads already waiting, then leaves the event unsignalled; later waiters miss it.
RAVO_EXPORT BOOL Ravo_PulseEvent(RavoSyncHandle* event) {
    return IsKind(event, RAVO_SYNC_EVENT) ? PulseEvent(event->native) : 0;
}
