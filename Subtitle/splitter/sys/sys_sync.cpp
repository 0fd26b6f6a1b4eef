// Critical section, event, thread and sleep wrappers with small status codes.
#include <new>

#include "subtitle/sys_layer.h"

// Wraps host synchronisation objects and turns their results into status codes. A null handle
// gives SYS_NULL_HANDLE, except that deleting a critical section or closing a thread accepts null
// and reports success, which lets cleanup code pass objects that were not created.
CRITICAL_SECTION* SysCritSecCreate() {
    auto* cs = static_cast<CRITICAL_SECTION*>(SysMalloc(sizeof(CRITICAL_SECTION)));
    if (cs) InitializeCriticalSection(cs);
    return cs;
}

SysStatus SysCritSecDelete(CRITICAL_SECTION* cs) {
    if (cs) {
        DeleteCriticalSection(cs);
        SysFree(cs);
    }
    return SYS_OK;
}

SysStatus SysCritSecEnter(CRITICAL_SECTION* cs) {
    if (!cs) return SYS_NULL_HANDLE;
    EnterCriticalSection(cs);
    return SYS_OK;
}

SysStatus SysCritSecLeave(CRITICAL_SECTION* cs) {
    if (!cs) return SYS_NULL_HANDLE;
    LeaveCriticalSection(cs);
    return SYS_OK;
}

// The event starts unsignalled; with manualReset zero, a successful wait resets it.
HANDLE SysEventCreate(int manualReset) {
    return CreateEventA(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr);
}

SysStatus SysEventClose(HANDLE ev) {
    return ev ? (CloseHandle(ev) ? SYS_OK : SYS_HOST_FAILED) : SYS_NULL_HANDLE;
}
SysStatus SysEventSet(HANDLE ev) {
    return ev ? (SetEvent(ev) ? SYS_OK : SYS_HOST_FAILED) : SYS_NULL_HANDLE;
}
SysStatus SysEventReset(HANDLE ev) {
    return ev ? (ResetEvent(ev) ? SYS_OK : SYS_HOST_FAILED) : SYS_NULL_HANDLE;
}

SysStatus SysEventWait(HANDLE ev, LONG timeoutMs) {
    if (!ev) return SYS_NULL_HANDLE;
    // A negative timeout waits without limit, and zero only polls.
    const DWORD ms = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    // A timeout gives the same status as a failed wait.
    return WaitForSingleObject(ev, ms) == WAIT_OBJECT_0 ? SYS_OK : SYS_HOST_FAILED;
}

HANDLE SysThreadCreate(SysThreadProc proc, void* arg) {
    if (!proc) return nullptr;
    // The thread does not run until SysThreadResume, so the creator can finish its shared data
    // first.
    return CreateThread(nullptr, 0, proc, arg, CREATE_SUSPENDED, nullptr);
}

SysStatus SysThreadResume(HANDLE thread) {
    if (!thread) return SYS_NULL_HANDLE;
    // ResumeThread returns the previous suspend count, so 1 is a success here.
    return ResumeThread(thread) == static_cast<DWORD>(-1) ? SYS_HOST_FAILED : SYS_OK;
}

SysStatus SysThreadClose(HANDLE thread) {
    if (thread) CloseHandle(thread);
    return SYS_OK;
}

SysStatus SysSleep(DWORD ms) {
    Sleep(ms);
    return SYS_OK;
}
