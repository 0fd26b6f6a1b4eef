// Power-setting and session notifications, and pausing for the system.
#include <cstring>

#include "plovexengine/player.h"
#include "plovexengine/services.h"
#include "proc_address.h"
#include "win32/module.h"
#include "win32/system.h"

// Pauses playback when the system suspends or the display goes off, and resumes it afterwards.
// Register obtains the notification functions at run time and subscribes the window,
// OnSystemMessage sorts the messages that arrive there, and PauseForSystem and ResumeAfterSystem
// act on the player. Those two share m_pausedBySystem, so a resume follows only a pause made here.
// GetOsVersion helps Register pick the display setting and returns 0 when the version cannot be
// read.
int GetOsVersion(DWORD* major, DWORD* minor) {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExW(&info)) return 0;
    if (major) *major = info.dwMajorVersion;
    if (minor) *minor = info.dwMinorVersion;
    return 1;
}

// The functions are looked up by name, so a system that lacks one leaves its pointer null and that
// subscription is skipped.
void CUserPowerRoutine::Register(HWND window) {
    m_window = window;
    if (!m_user32) {
        m_user32 = LoadLibraryW(u"user32");
        if (m_user32) {
            m_registerPower = ProcAddress<PFN_RegisterPowerSettingNotification>(
                m_user32, "RegisterPowerSettingNotification");
            m_unregisterPower = ProcAddress<PFN_UnregisterPowerSettingNotification>(
                m_user32, "UnregisterPowerSettingNotification");
        }
    }
    if (!m_wtsapi32) {
        m_wtsapi32 = LoadLibraryW(u"wtsapi32");
        if (m_wtsapi32) {
            m_registerSession = ProcAddress<PFN_WTSRegisterSessionNotification>(
                m_wtsapi32, "WTSRegisterSessionNotification");
            m_unregisterSession = ProcAddress<PFN_WTSUnRegisterSessionNotification>(
                m_wtsapi32, "WTSUnRegisterSessionNotification");
        }
    }
    if (m_registerSession) m_registerSession(window, NOTIFY_FOR_THIS_SESSION);
    if (m_registerPower) {
        DWORD major = 0, minor = 0;
        bool known = GetOsVersion(&major, &minor) != 0;
        // Major and minor share one number: 6.1 is 0x0601 and 6.2 is 0x0602, which passes the test
        // below and gets the console display setting. An unknown version falls back to the monitor
        // setting.
        WORD version = static_cast<WORD>((major << 8) | minor);
        const GUID& setting =
            known && version > 0x0601 ? GUID_CONSOLE_DISPLAY_STATE : GUID_MONITOR_POWER_ON;
        m_notify = m_registerPower(window, &setting, DEVICE_NOTIFY_WINDOW_HANDLE);
    }
}

void CUserPowerRoutine::Unregister() {
    // Subscriptions are ended before the libraries are freed, because the pointers called here
    // lead into them.
    if (m_notify && m_unregisterPower) {
        m_unregisterPower(m_notify);
        m_notify = nullptr;
    }
    if (m_window && m_unregisterSession) {
        m_unregisterSession(m_window);
        m_window = nullptr;
    }
    if (m_wtsapi32) FreeLibrary(m_wtsapi32);
    if (m_user32) FreeLibrary(m_user32);
    // Cleared handles make a later Register load the libraries again.
    m_wtsapi32 = m_user32 = nullptr;
    m_registerPower = nullptr;
    m_unregisterPower = nullptr;
    m_registerSession = nullptr;
    m_unregisterSession = nullptr;
}

// Only running playback is marked, so a pause by the user is not undone later. A second event
// while marked, such as a suspend after the display went off, does nothing.
void CUserPowerRoutine::PauseForSystem(IPlaybackAction* target, int engineState) {
    if (m_pausedBySystem || engineState != kStateRunning || !target) return;
    m_pausedBySystem = true;
    target->SetPlayState(kStatePaused, kCallerPage);
}

void CUserPowerRoutine::ResumeAfterSystem(IPlaybackAction* target) {
    // Without a target the mark stays set, and a later event can still resume.
    if (!m_pausedBySystem || !target) return;
    m_pausedBySystem = false;
    target->SetPlayState(kStateRunning, kCallerPage);
}

bool CUserPowerRoutine::OnSystemMessage(UINT message, WPARAM wp, LPARAM lp, IPlaybackAction* target,
                                        int engineState) {
    if (message == WM_POWERBROADCAST) {
        if (wp == PBT_APMSUSPEND) {
            PauseForSystem(target, engineState);
        } else if (wp == PBT_APMRESUMESUSPEND) {
            ResumeAfterSystem(target);
        } else if (wp == PBT_POWERSETTINGCHANGE && lp) {
            const auto* s = reinterpret_cast<const POWERBROADCAST_SETTING*>(lp);
            bool display =
                std::memcmp(&s->PowerSetting, &GUID_CONSOLE_DISPLAY_STATE, sizeof(GUID)) == 0 ||
                std::memcmp(&s->PowerSetting, &GUID_MONITOR_POWER_ON, sizeof(GUID)) == 0;
            long long value;
            bool sized = true;
            if (s->DataLength == 1) {
                value = s->Data[0];
            } else if (s->DataLength == 2) {
                WORD w;
                std::memcpy(&w, s->Data, 2);
                value = w;
            } else if (s->DataLength == 4) {
                int32_t v;
                std::memcpy(&v, s->Data, 4);
                value = v;
            } else {
                sized = false;
                value = -1;
            }
            // Zero means the display is off; other values, such as 1 for on, resume. A four-byte
            // 0xFFFFFFFF reads as -1 and does neither.
            if (display && sized && value == 0)
                PauseForSystem(target, engineState);
            else if (display && sized && value != -1)
                ResumeAfterSystem(target);
        }
        // Power messages count as handled even when nothing was done.
        return true;
    }
    if (message == WM_WTSSESSION_CHANGE) {
        if (wp == WTS_SESSION_LOGON || wp == WTS_SESSION_LOCK)
            PauseForSystem(target, engineState);
        else if (wp == WTS_SESSION_LOGOFF || wp == WTS_SESSION_UNLOCK)
            ResumeAfterSystem(target);
        return true;
    }
    return false;
}
