// Kernel objects with Win32 semantics on one wait core: threads, events,
// semaphores, mutexes, waits; critical sections and interlocked calls.
#pragma once

#include "win32/types.h"

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64

#define CREATE_SUSPENDED 0x00000004u
#define STILL_ACTIVE 259u

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7fffffff

#define QS_ALLINPUT 0x04FFu
#define MWMO_INPUTAVAILABLE 0x0004u

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID);

// Recursive lock; zero-filled storage is a valid "not initialised" state.
typedef struct _CRITICAL_SECTION {
    alignas(8) unsigned char opaque[48];
    LONG ownerCount;  // recursion depth, for diagnostics
    DWORD spare;
} CRITICAL_SECTION, *LPCRITICAL_SECTION;

extern "C" {

// Handles of every kernel object close with CloseHandle and are waitable
// where Win32 makes them so (threads, events, semaphores, mutexes). A handle
// may be closed while another thread waits on its object. Objects created
// with a name are shared within the process (ERROR_ALREADY_EXISTS); a mutex
// still owned when its thread ends is abandoned (WAIT_ABANDONED_0 + i).
RAVO_API BOOL CloseHandle(HANDLE h);
RAVO_API BOOL DuplicateHandle(HANDLE srcProcess, HANDLE src, HANDLE dstProcess, LPHANDLE dst,
                              DWORD access, BOOL inherit, DWORD options);

RAVO_API HANDLE CreateThread(LPSECURITY_ATTRIBUTES sa, SIZE_T stackSize,
                             LPTHREAD_START_ROUTINE start, LPVOID param, DWORD flags,
                             LPDWORD threadId);
RAVO_API DWORD ResumeThread(HANDLE thread);
RAVO_API void ExitThread(DWORD code);
RAVO_API BOOL GetExitCodeThread(HANDLE thread, LPDWORD code);
RAVO_API HANDLE GetCurrentThread(void);
RAVO_API DWORD GetCurrentThreadId(void);
RAVO_API DWORD GetThreadId(HANDLE thread);
RAVO_API HANDLE GetCurrentProcess(void);
RAVO_API DWORD GetCurrentProcessId(void);
RAVO_API BOOL SetThreadPriority(HANDLE thread, int priority);
RAVO_API int GetThreadPriority(HANDLE thread);
RAVO_API void Sleep(DWORD ms);
RAVO_API BOOL SwitchToThread(void);

RAVO_API HANDLE CreateEventW(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState,
                             LPCWSTR name);
RAVO_API HANDLE CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState,
                             LPCSTR name);
RAVO_API BOOL SetEvent(HANDLE ev);
RAVO_API BOOL ResetEvent(HANDLE ev);
RAVO_API BOOL PulseEvent(HANDLE ev);

RAVO_API HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES sa, LONG initialCount, LONG maximumCount,
                                 LPCWSTR name);
RAVO_API HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES sa, LONG initialCount, LONG maximumCount,
                                 LPCSTR name);
RAVO_API BOOL ReleaseSemaphore(HANDLE sem, LONG releaseCount, LPLONG previousCount);

RAVO_API HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCWSTR name);
RAVO_API HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCSTR name);
RAVO_API BOOL ReleaseMutex(HANDLE mutex);

RAVO_API DWORD WaitForSingleObject(HANDLE h, DWORD ms);
RAVO_API DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms);
// Waits on the handles and, with QS_ALLINPUT, on the calling thread's message
// queue (answering WAIT_OBJECT_0 + count when a message arrives).
RAVO_API DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms,
                                         DWORD wakeMask);

RAVO_API void InitializeCriticalSection(LPCRITICAL_SECTION cs);
RAVO_API BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spin);
RAVO_API void DeleteCriticalSection(LPCRITICAL_SECTION cs);
RAVO_API void EnterCriticalSection(LPCRITICAL_SECTION cs);
RAVO_API BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
RAVO_API void LeaveCriticalSection(LPCRITICAL_SECTION cs);

RAVO_API DWORD GetLastError(void);
RAVO_API void SetLastError(DWORD code);

}  // extern "C"

// Interlocked calls: full barriers, on 32-bit LONG and pointer-sized values.
inline LONG InterlockedIncrement(LONG volatile* p) {
    return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(LONG volatile* p) {
    return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchange(LONG volatile* p, LONG v) {
    return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchangeAdd(LONG volatile* p, LONG v) {
    return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand) {
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline LONGLONG InterlockedIncrement64(LONGLONG volatile* p) {
    return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedDecrement64(LONGLONG volatile* p) {
    return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedExchange64(LONGLONG volatile* p, LONGLONG v) {
    return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedExchangePointer(PVOID volatile* p, PVOID v) {
    return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* p, PVOID exchange, PVOID comparand) {
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

namespace win32 {
// The calling (or a given) thread's input event: host/ui sets it when a
// message is posted to that thread, and MsgWaitForMultipleObjects with a wake
// mask waits on it beside the handles. Auto-reset: the wait that wakes on it
// takes the wake-up. Created on first use, never closed.
RAVO_API HANDLE ThreadInputEvent(DWORD threadId);
}  // namespace win32
