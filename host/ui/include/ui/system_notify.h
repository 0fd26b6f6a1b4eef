// Power-setting and session-change notifications: the registrations that the
// "user32" and "wtsapi32" modules hand out, and a call for tests and the host
// program that posts the system's messages to the registered windows only.
#pragma once

#include "win32/types.h"

#define WM_POWERBROADCAST 0x0218u
#define WM_WTSSESSION_CHANGE 0x02B1u

#define PBT_APMSUSPEND 0x0004u
#define PBT_APMRESUMESUSPEND 0x0007u
#define PBT_POWERSETTINGCHANGE 0x8013u

#define WTS_CONSOLE_CONNECT 0x1u
#define WTS_SESSION_LOGON 0x5u
#define WTS_SESSION_LOGOFF 0x6u
#define WTS_SESSION_LOCK 0x7u
#define WTS_SESSION_UNLOCK 0x8u

#define DEVICE_NOTIFY_WINDOW_HANDLE 0x0u
#define NOTIFY_FOR_THIS_SESSION 0u
#define NOTIFY_FOR_ALL_SESSIONS 1u

typedef void* HPOWERNOTIFY;

// What WM_POWERBROADCAST with PBT_POWERSETTINGCHANGE points to.
typedef struct {
    GUID PowerSetting;
    DWORD DataLength;
    UCHAR Data[1];
} POWERBROADCAST_SETTING;

RAVO_DEFINE_GUID(GUID_CONSOLE_DISPLAY_STATE, 0x6FE69556, 0x704A, 0x47A0, 0x8F, 0x24, 0xC2, 0x8D,
                 0x93, 0x6F, 0xDA, 0x47);
RAVO_DEFINE_GUID(GUID_MONITOR_POWER_ON, 0x02731015, 0x4510, 0x4526, 0x99, 0xE6, 0xE5, 0xA1, 0x7E,
                 0xBD, 0x1A, 0xEA);

typedef HPOWERNOTIFY(STDAPICALLTYPE* PFN_RegisterPowerSettingNotification)(HANDLE recipient,
                                                                           const GUID* setting,
                                                                           DWORD flags);
typedef BOOL(STDAPICALLTYPE* PFN_UnregisterPowerSettingNotification)(HPOWERNOTIFY handle);
typedef BOOL(STDAPICALLTYPE* PFN_WTSRegisterSessionNotification)(HWND hwnd, DWORD flags);
typedef BOOL(STDAPICALLTYPE* PFN_WTSUnRegisterSessionNotification)(HWND hwnd);

namespace ui {
// The registrations behind the module entry points.
RAVO_API HPOWERNOTIFY AddPowerSettingRegistration(HWND hwnd, const GUID& setting);
RAVO_API BOOL RemovePowerSettingRegistration(HPOWERNOTIFY handle);
RAVO_API BOOL AddSessionRegistration(HWND hwnd);
RAVO_API BOOL RemoveSessionRegistration(HWND hwnd);

// Posts WM_POWERBROADCAST (event, 0) to every window registered for any
// power setting; answers the number of windows reached.
RAVO_API int PostPowerEvent(DWORD event);
// Posts PBT_POWERSETTINGCHANGE with a setting record to the windows
// registered for that setting. The record stays valid while the
// registration lives.
RAVO_API int PostPowerSettingChange(const GUID& setting, const void* data, DWORD length);
// Posts WM_WTSSESSION_CHANGE (code, session) to the session-registered windows.
RAVO_API int PostSessionChange(DWORD code, DWORD session);
}  // namespace ui
