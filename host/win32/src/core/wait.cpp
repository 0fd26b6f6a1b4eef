#include <algorithm>

#include "event.h"
#include "thread_object.h"
#include "wait_core.h"

using namespace win32::detail;

namespace {

// Looks up every handle, checks the arguments, then waits; the references
// keep the objects alive should another thread close a handle meanwhile.
DWORD WaitOnHandles(DWORD count, const HANDLE* handles, bool waitAll, DWORD ms, HANDLE extra) {
    DWORD total = count + (extra ? 1 : 0);
    if (total == 0 || count > MAXIMUM_WAIT_OBJECTS || total > MAXIMUM_WAIT_OBJECTS ||
        (count > 0 && !handles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    Ref<KernelObject> refs[MAXIMUM_WAIT_OBJECTS];
    KernelObject* objects[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < total; ++i) {
        refs[i] = LookupHandle(i < count ? handles[i] : extra);
        if (!refs[i] || !refs[i]->Waitable()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects[i] = refs[i].get();
        // A thread that may come to own a mutex needs its object, whose end
        // abandons what it still owns.
        if (objects[i]->Kind() == ObjectKind::Mutex) CurrentThreadObject();
    }
    if (waitAll) {
        for (DWORD i = 0; i < count; ++i) {
            if (std::find(objects, objects + i, objects[i]) != objects + i) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return WAIT_FAILED;
            }
        }
    }
    return WaitForObjects(objects, total, waitAll, ms, extra ? 1 : 0);
}

}  // namespace

extern "C" {

DWORD WaitForSingleObject(HANDLE h, DWORD ms) { return WaitOnHandles(1, &h, false, ms, nullptr); }

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) {
    if (count == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    return WaitOnHandles(count, handles, waitAll != FALSE, ms, nullptr);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms,
                                DWORD wakeMask) {
    HANDLE input = wakeMask ? win32::ThreadInputEvent(GetCurrentThreadId()) : nullptr;
    return WaitOnHandles(count, handles, waitAll != FALSE, ms, input);
}

}  // extern "C"
