// Thread records and the calling thread's identity.
#include <cstdlib>

#include "ravobase/sync.h"
#include "sync_record.h"

using ravobase::IsKind;

// Starts threads behind small records and offers priority, identity and sleep calls. A record is
// returned only once Windows has created the thread, and it owns the native handle until
// Ravo_CloseThread releases both. The calls with "Sys" in their names work on raw Windows handles
// and ids instead of records.
RAVO_EXPORT RavoSyncHandle* Ravo_CreateThread(LPSECURITY_ATTRIBUTES sa, SIZE_T stackSize,
                                              LPTHREAD_START_ROUTINE start, LPVOID param,
                                              DWORD flags, LPDWORD threadId) {
    RavoSyncHandle* h = ravobase::NewRecord();
    if (!h) return nullptr;
    h->native = CreateThread(sa, stackSize, start, param, flags, threadId);
    if (!h->native) {
        std::free(h);
        return nullptr;
    }
    h->kind = RAVO_SYNC_THREAD;
    return h;
}

// Waits for the thread to end unless it is the calling thread itself, so this can block for as
// long as the thread runs. The record must not be used afterwards.
RAVO_EXPORT int Ravo_CloseThread(RavoSyncHandle* thread) {
    if (!thread) return 1;
    if (thread->kind != RAVO_SYNC_THREAD) return 0;
    if (thread->native) {
        // A thread closing its own handle would wait for itself forever.
        if (GetThreadId(thread->native) != GetCurrentThreadId())
            Ravo_WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread->native);
    }
    std::free(thread);
    return 1;
}

RAVO_EXPORT BOOL Ravo_SetThreadPriority(RavoSyncHandle* thread, int priority) {
    if (!IsKind(thread, RAVO_SYNC_THREAD) || !thread->native) return 0;
    return SetThreadPriority(thread->native, priority);
}

RAVO_EXPORT int Ravo_GetThreadPriority(RavoSyncHandle* thread) {
    // Returned without asking Windows when there is no usable thread record.
    if (!IsKind(thread, RAVO_SYNC_THREAD) || !thread->native) return -15;
    return GetThreadPriority(thread->native);
}

RAVO_EXPORT BOOL Ravo_SetSysThreadPriority(HANDLE thread, int priority) {
    return SetThreadPriority(thread, priority);
}

RAVO_EXPORT int Ravo_GetSysThreadPriority(HANDLE thread) { return GetThreadPriority(thread); }

// Windows returns a pseudo-handle that means whichever thread uses it, so it cannot identify this
// thread to another one.
RAVO_EXPORT HANDLE Ravo_GetCurrentSysThread(void) { return GetCurrentThread(); }

RAVO_EXPORT DWORD Ravo_GetCurrentSysThreadId(void) { return GetCurrentThreadId(); }

RAVO_EXPORT DWORD Ravo_GetProcessPid(void) { return GetCurrentProcessId(); }

RAVO_EXPORT void Ravo_Sleep(DWORD milliseconds) { Sleep(milliseconds); }
