// Threads, atomics, events, semaphores and mutexes behind one tagged handle
// record; one wait call and one close call serve every kind.
#pragma once

#include "win32/sync.h"
#include "win32/types.h"

enum RavoSyncKind : int32_t {
    RAVO_SYNC_THREAD = 1,
    RAVO_SYNC_ATOMIC = 2,
    RAVO_SYNC_EVENT = 3,
    RAVO_SYNC_SEMAPHORE = 4,
    RAVO_SYNC_MUTEX = 5,
};

// Allocated zero-filled by its creation call and freed by its close call;
// callers treat the address as an opaque handle.
struct RavoSyncHandle {
    int32_t kind;           // RavoSyncKind
    int32_t count;          // atomic value, or a semaphore's kept count
    CRITICAL_SECTION lock;  // atomics, semaphores, mutexes
    HANDLE native;          // thread, event or semaphore of the system
};

// Results marked "1/0" answer 1 for done (a null handle counts as done for
// the close calls) and 0 for refused.

RAVO_EXPORT RavoSyncHandle* Ravo_CreateThread(LPSECURITY_ATTRIBUTES sa, SIZE_T stackSize,
                                              LPTHREAD_START_ROUTINE start, LPVOID param,
                                              DWORD flags, LPDWORD threadId);
// Waits until the thread routine has returned, then frees the record.
RAVO_EXPORT int Ravo_CloseThread(RavoSyncHandle* thread);

// Atomics answer the new value, or -1 for a bad handle (also a legal value);
// Ravo_SetAtomic stores nothing and answers -1 for a negative value.
RAVO_EXPORT RavoSyncHandle* Ravo_CreateAtomic(void);
RAVO_EXPORT LONG Ravo_AtomicIncrement(RavoSyncHandle* atomic);
RAVO_EXPORT LONG Ravo_AtomicDecrement(RavoSyncHandle* atomic);
RAVO_EXPORT LONG Ravo_GetAtomic(RavoSyncHandle* atomic);
RAVO_EXPORT LONG Ravo_SetAtomic(RavoSyncHandle* atomic, LONG value);
RAVO_EXPORT int Ravo_DeleteAtomic(RavoSyncHandle* atomic);

RAVO_EXPORT RavoSyncHandle* Ravo_CreateEvent(LPSECURITY_ATTRIBUTES sa, BOOL manualReset,
                                             BOOL initialState, LPCWSTR name);
RAVO_EXPORT int Ravo_CloseEvent(RavoSyncHandle* event);
RAVO_EXPORT BOOL Ravo_SetEvent(RavoSyncHandle* event);
RAVO_EXPORT BOOL Ravo_ResetEvent(RavoSyncHandle* event);
RAVO_EXPORT BOOL Ravo_PulseEvent(RavoSyncHandle* event);

// The kept count starts at 0 whatever the initial count: units released
// through Ravo_ReleaseSemaphore minus successful waits (never below 0).
// Release answers n, -1 on failure or another kind, 0 for null; GetSemaphoreNum
// answers the kept count, -1 for another kind, 0 for null; Reset takes back at
// most the kept count without blocking.
RAVO_EXPORT RavoSyncHandle* Ravo_CreateSemaphore(LPSECURITY_ATTRIBUTES sa, LONG initialCount,
                                                 LONG maximumCount, LPCWSTR name);
RAVO_EXPORT LONG Ravo_ReleaseSemaphore(RavoSyncHandle* semaphore, LONG n, LPLONG previousCount);
RAVO_EXPORT LONG Ravo_GetSemaphoreNum(RavoSyncHandle* semaphore);
RAVO_EXPORT int Ravo_ResetSemaphore(RavoSyncHandle* semaphore);
RAVO_EXPORT int Ravo_CloseSemaphore(RavoSyncHandle* semaphore);

// Mutexes are held in a variable of the caller; these take its address.
RAVO_EXPORT int Ravo_InitMutex(RavoSyncHandle** mutex);
RAVO_EXPORT int Ravo_EnterMutex(RavoSyncHandle** mutex);
RAVO_EXPORT int Ravo_LeaveMutex(RavoSyncHandle** mutex);
RAVO_EXPORT int Ravo_DeleteMutex(RavoSyncHandle** mutex);

// Closes any kind (a mutex's variable is left as it is).
RAVO_EXPORT int Ravo_CloseHandle(RavoSyncHandle* handle);

// Threads, events and semaphores; a null handle answers 1, other kinds
// WAIT_FAILED.
RAVO_EXPORT DWORD Ravo_WaitForSingleObject(RavoSyncHandle* handle, DWORD milliseconds);
RAVO_EXPORT DWORD Ravo_WaitForMultipleObjects(DWORD count, RavoSyncHandle* const* handles,
                                              BOOL waitAll, DWORD milliseconds);
RAVO_EXPORT DWORD Ravo_MsgWaitForMultipleObjects(DWORD count, RavoSyncHandle* const* handles,
                                                 BOOL waitAll, DWORD milliseconds);

RAVO_EXPORT BOOL Ravo_SetThreadPriority(RavoSyncHandle* thread, int priority);
RAVO_EXPORT int Ravo_GetThreadPriority(RavoSyncHandle* thread);  // -15 for a bad handle
RAVO_EXPORT BOOL Ravo_SetSysThreadPriority(HANDLE thread, int priority);
RAVO_EXPORT int Ravo_GetSysThreadPriority(HANDLE thread);
RAVO_EXPORT HANDLE Ravo_GetCurrentSysThread(void);
RAVO_EXPORT DWORD Ravo_GetCurrentSysThreadId(void);
RAVO_EXPORT DWORD Ravo_GetProcessPid(void);
RAVO_EXPORT void Ravo_Sleep(DWORD milliseconds);
