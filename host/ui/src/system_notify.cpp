// Power-setting and session registrations, and the posting of the system's
// notifications to the windows that registered for them.
#include "ui/system_notify.h"

#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "ui/messages.h"

namespace ui {
namespace {

struct PowerRegistration {
    UINT_PTR id;
    HWND hwnd;
    GUID setting;
    // Records of posted setting changes: the message carries a pointer, so
    // each lives as long as the registration.
    std::vector<std::unique_ptr<unsigned char[]>> records;
};

struct Registrations {
    std::mutex lock;
    std::list<PowerRegistration> power;
    std::vector<HWND> sessions;
    // Starts at 1 because the id itself becomes the handle, and a null handle means failure.
    UINT_PTR nextId = 1;
};

Registrations& R() {
    static Registrations* r = new Registrations;  // outlives late unregistrations at exit
    return *r;
}

}  // namespace

HPOWERNOTIFY AddPowerSettingRegistration(HWND hwnd, const GUID& setting) {
    if (!IsWindow(hwnd)) return nullptr;
    std::lock_guard<std::mutex> g(R().lock);
    UINT_PTR id = R().nextId++;
    R().power.push_back({id, hwnd, setting, {}});
    return reinterpret_cast<HPOWERNOTIFY>(id);
}

// The handle is only compared as a number, so an unknown or already removed one gives FALSE.
// Erasing the entry also frees its records.
BOOL RemovePowerSettingRegistration(HPOWERNOTIFY handle) {
    std::lock_guard<std::mutex> g(R().lock);
    auto id = reinterpret_cast<UINT_PTR>(handle);
    for (auto it = R().power.begin(); it != R().power.end(); ++it) {
        if (it->id == id) {
            R().power.erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL AddSessionRegistration(HWND hwnd) {
    if (!IsWindow(hwnd)) return FALSE;
    std::lock_guard<std::mutex> g(R().lock);
    // A window is listed once however often it registers, so one removal undoes repeated adds.
    for (HWND h : R().sessions)
        if (h == hwnd) return TRUE;
    R().sessions.push_back(hwnd);
    return TRUE;
}

BOOL RemoveSessionRegistration(HWND hwnd) {
    std::lock_guard<std::mutex> g(R().lock);
    auto& s = R().sessions;
    for (auto it = s.begin(); it != s.end(); ++it) {
        if (*it == hwnd) {
            s.erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

int PostPowerEvent(DWORD event) {
    std::vector<HWND> targets;
    {
        std::lock_guard<std::mutex> g(R().lock);
        for (const auto& p : R().power) {
            bool seen = false;
            // A window may hold several registrations but gets one message per event: with A
            // registered twice and B once, targets ends as A, B. The posting happens after the
            // lock is released.
            for (HWND h : targets) seen = seen || h == p.hwnd;
            if (!seen) targets.push_back(p.hwnd);
        }
    }
    int n = 0;
    for (HWND h : targets) n += PostMessageW(h, WM_POWERBROADCAST, event, 0) ? 1 : 0;
    return n;
}

int PostPowerSettingChange(const GUID& setting, const void* data, DWORD length) {
    if (length && !data) return 0;
    std::lock_guard<std::mutex> g(R().lock);
    int n = 0;
    // Unlike PostPowerEvent, this posts once per matching registration, because each one owns the
    // record its message points to.
    for (auto& p : R().power) {
        if (std::memcmp(&p.setting, &setting, sizeof(GUID)) != 0) continue;
        // Data is declared with one byte, so the size is its offset plus the payload: the offset
        // is 20, so 4 bytes of data need 24, and no data still needs 21 to cover that byte.
        size_t size = offsetof(POWERBROADCAST_SETTING, Data) + (length ? length : 1);
        std::unique_ptr<unsigned char[]> record(new unsigned char[size]());
        auto* s = reinterpret_cast<POWERBROADCAST_SETTING*>(record.get());
        s->PowerSetting = setting;
        s->DataLength = length;
        if (length) std::memcpy(s->Data, data, length);
        // The address is taken before the move empties record. It stays good afterwards, since
        // moving the pointer, or growing the vector later, does not move the bytes.
        auto lp = reinterpret_cast<LPARAM>(record.get());
        p.records.push_back(std::move(record));
        n += PostMessageW(p.hwnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, lp) ? 1 : 0;
    }
    return n;
}

int PostSessionChange(DWORD code, DWORD session) {
    std::vector<HWND> targets;
    {
        std::lock_guard<std::mutex> g(R().lock);
        // A copy, so that the lock is not held while posting.
        targets = R().sessions;
    }
    int n = 0;
    for (HWND h : targets) n += PostMessageW(h, WM_WTSSESSION_CHANGE, code, session) ? 1 : 0;
    return n;
}

}  // namespace ui
