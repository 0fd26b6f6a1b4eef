// Critical section, event, thread and sleep wrappers with small status codes.
#include <new>

#include "subtitle/sys_layer.h"

CRITICAL_SECTION* SysCritSecCreate() {
    auto* cs = static_cast<CRITICAL_SECTION*>(SysMalloc(sizeof(CRITICAL_SECTION)));
    if (cs) InitializeCriticalSection(cs);
    return cs;
}

int SysCritSecDelete(CRITICAL_SECTION* cs) {
    if (cs) {
        DeleteCriticalSection(cs);
        SysFree(cs);
    }
    return 0;
}

int SysCritSecEnter(CRITICAL_SECTION* cs) {
    if (!cs) return 2;
    EnterCriticalSection(cs);
    return 0;
}

int SysCritSecLeave(CRITICAL_SECTION* cs) {
    if (!cs) return 2;
    LeaveCriticalSection(cs);
    return 0;
}

HANDLE SysEventCreate(int manualReset) {
    return CreateEventA(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr);
}

int SysEventClose(HANDLE ev) { return ev ? (CloseHandle(ev) ? 0 : 1) : 2; }
int SysEventSet(HANDLE ev) { return ev ? (SetEvent(ev) ? 0 : 1) : 2; }
int SysEventReset(HANDLE ev) { return ev ? (ResetEvent(ev) ? 0 : 1) : 2; }

int SysEventWait(HANDLE ev, LONG timeoutMs) {
    if (!ev) return 2;
    const DWORD ms = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    return WaitForSingleObject(ev, ms) == WAIT_OBJECT_0 ? 0 : 1;
}

HANDLE SysThreadCreate(SysThreadProc proc, void* arg) {
    if (!proc) return nullptr;
    return CreateThread(nullptr, 0, proc, arg, CREATE_SUSPENDED, nullptr);
}

int SysThreadResume(HANDLE thread) {
    if (!thread) return 2;
    return ResumeThread(thread) == static_cast<DWORD>(-1) ? 1 : 0;
}

int SysThreadClose(HANDLE thread) {
    if (thread) CloseHandle(thread);
    return 0;
}

int SysSleep(DWORD ms) {
    Sleep(ms);
    return 0;
}
