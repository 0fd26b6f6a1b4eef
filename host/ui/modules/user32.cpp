// "user32" as loaded by name: the power-setting notification registration.
#include "ui/system_notify.h"

RAVO_EXPORT HPOWERNOTIFY RegisterPowerSettingNotification(HANDLE recipient, const GUID* setting,
                                                          DWORD flags) {
    // Only window handles are accepted as recipients, which is why the cast to HWND below holds; a
    // service-handle flag gets null.
    if (!setting || flags != DEVICE_NOTIFY_WINDOW_HANDLE) return nullptr;
    return ui::AddPowerSettingRegistration(static_cast<HWND>(recipient), *setting);
}

RAVO_EXPORT BOOL UnregisterPowerSettingNotification(HPOWERNOTIFY handle) {
    return ui::RemovePowerSettingRegistration(handle);
}
