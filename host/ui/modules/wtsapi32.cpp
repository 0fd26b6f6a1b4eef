// "wtsapi32" as loaded by name: the session-change notification registration.
#include "ui/system_notify.h"

RAVO_EXPORT BOOL WTSRegisterSessionNotification(HWND hwnd, DWORD flags) {
    if (flags != NOTIFY_FOR_THIS_SESSION && flags != NOTIFY_FOR_ALL_SESSIONS) return FALSE;
    return ui::AddSessionRegistration(hwnd);
}

RAVO_EXPORT BOOL WTSUnRegisterSessionNotification(HWND hwnd) {
    return ui::RemoveSessionRegistration(hwnd);
}
