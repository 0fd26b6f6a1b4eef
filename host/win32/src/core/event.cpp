#include "event.h"

#include "wait_core.h"
#include "win32/text.h"

namespace win32::detail {

void SetEventObject(EventObject& ev) {
    std::lock_guard<std::mutex> g(WaitLock());
    ev.signaled = true;
    WakeWaiters(ev);
}

// Hands the event to the threads waiting right now (all of them for a
// manual-reset event, the first for an auto-reset one), then leaves it reset.
void PulseEventObject(EventObject& ev) {
    std::lock_guard<std::mutex> g(WaitLock());
    ev.signaled = true;
    WakeWaiters(ev);
    ev.signaled = false;
}

}  // namespace win32::detail

using namespace win32::detail;

extern "C" {

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    return CreateNamed(name, ObjectKind::Event, [&] {
        return new EventObject(manualReset != FALSE, initialState != FALSE);
    });
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCSTR name) {
    std::u16string wide = name ? win32::Utf8ToUtf16(name) : std::u16string();
    return CreateEventW(sa, manualReset, initialState, name ? wide.c_str() : nullptr);
}

BOOL SetEvent(HANDLE h) {
    Ref<EventObject> ev = LookupAs<EventObject>(h, ObjectKind::Event);
    if (!ev) return FALSE;
    SetEventObject(*ev);
    return TRUE;
}

BOOL ResetEvent(HANDLE h) {
    Ref<EventObject> ev = LookupAs<EventObject>(h, ObjectKind::Event);
    if (!ev) return FALSE;
    std::lock_guard<std::mutex> g(WaitLock());
    ev->signaled = false;
    return TRUE;
}

BOOL PulseEvent(HANDLE h) {
    Ref<EventObject> ev = LookupAs<EventObject>(h, ObjectKind::Event);
    if (!ev) return FALSE;
    PulseEventObject(*ev);
    return TRUE;
}

}  // extern "C"
