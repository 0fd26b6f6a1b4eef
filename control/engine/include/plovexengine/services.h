// The control's small services: the media-service region query, escaping of
// media-service URLs, Base64, the operating-system version, power and
// session notifications, folders and temporary files, and timed entries.
#pragma once

#include <atomic>

#include "plovex/playback.h"
#include "ui/gdi.h"
#include "ui/messages.h"
#include "ui/system_notify.h"

// The region query. The answer arrives on a thread of the network library:
// it only sets the flag and, on a refusal, posts the registered message
// (wparam: the answer's value) so the close runs on the UI thread.
class CMediaServiceQuery {
public:
    void SetRefusalWindow(HWND window, UINT message) {
        m_window = window;
        m_message = message;
    }
    int QueryMediaService(LPCWSTR serviceUrl);
    void SetRegionRefused(int value);
    bool RegionRefused() const { return m_refused.load() != 0; }

    // The answer callback of the query.
    static int STDMETHODCALLTYPE OnAnswer(const char* answer, int length, void* context);
    // The answer's value: BOM skipped, read as atoi does.
    static int AnswerValue(const char* answer, int length);

private:
    std::atomic<int> m_refused{0};
    std::atomic<HWND> m_window{nullptr};
    std::atomic<UINT> m_message{0};
};

int IsMediaServiceFileUrl(LPCWSTR url);
// Null for null; the same pointer when the URL needs no escaping; else a
// malloc'd string (free()).
WCHAR* EscapeMediaServiceUrl(LPCWSTR url);

// Characters written (without the NUL); with a null out buffer, the size
// needed with the NUL.
int Base64Encode(const void* data, int count, char* out);

int GetOsVersion(DWORD* major, DWORD* minor);

// Power-setting and session notifications, and the control's reactions.
class CUserPowerRoutine {
public:
    ~CUserPowerRoutine() { Unregister(); }
    void Register(HWND window);
    void Unregister();

    // Pauses a playing engine for the system or resumes what it paused;
    // answers true when the message was one of the two notifications.
    bool OnSystemMessage(UINT message, WPARAM wp, LPARAM lp, IPlaybackAction* target,
                         int engineState);
    // Opening and closing a medium forget a pause by the system.
    void ClearSystemPause() { m_pausedBySystem = false; }
    bool PausedBySystem() const { return m_pausedBySystem; }

private:
    void PauseForSystem(IPlaybackAction* target, int engineState);
    void ResumeAfterSystem(IPlaybackAction* target);

    HMODULE m_user32 = nullptr;
    HMODULE m_wtsapi32 = nullptr;
    HPOWERNOTIFY m_notify = nullptr;
    HWND m_window = nullptr;
    PFN_RegisterPowerSettingNotification m_registerPower = nullptr;
    PFN_UnregisterPowerSettingNotification m_unregisterPower = nullptr;
    PFN_WTSRegisterSessionNotification m_registerSession = nullptr;
    PFN_WTSUnRegisterSessionNotification m_unregisterSession = nullptr;
    bool m_pausedBySystem = false;
};

// The module whose bitmap resources the control uses (default: the one
// holding this code).
void SetResourceInstance(HINSTANCE instance);
HINSTANCE ResourceInstance();
// A bitmap resource at x factor x y factor of its size; null when missing.
HBITMAP LoadScaledBitmap(int resourceId, double xFactor, double yFactor);
// Widens or narrows a bitmap, keeping its two ends; non-zero on success.
int StretchBitmapWidth(HBITMAP* bitmap, int newWidth, int* outHeight);

int CreateFolderPath(LPCWSTR path, int parentOnly);
// A new, empty file of our own in the temporary folder; its malloc'd name
// (free()) or null.
WCHAR* MakeTempFileName(LPCWSTR extension);
WCHAR* WriteTempFile(const void* data, int count, LPCWSTR extension);

// A sorted singly linked list of timed entries (watch points, cut times).
struct TimedEntry {
    int key;
    int value;
    WCHAR* text1;
    WCHAR* text2;
    int number1;
    int number2;
    TimedEntry* next;
};
HRESULT EditTimedEntry(TimedEntry** head, int key, int value, LPCWSTR text1, LPCWSTR text2,
                       int number1, int number2);
void FreeTimedEntries(TimedEntry** head);
