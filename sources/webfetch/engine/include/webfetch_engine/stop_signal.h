// A stop request for the HLS threads: a platform event they wait on and a
// flag that long operations (playlist fetches) poll.
#pragma once

#include <atomic>

#include "ravobase/sync.h"
#include "win32/sync.h"

class CStopSignal {
public:
    CStopSignal() : m_event(Ravo_CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}
    ~CStopSignal() {
        if (m_event) Ravo_CloseEvent(m_event);
    }

    void Set() {
        m_flag = true;
        if (m_event) Ravo_SetEvent(m_event);
    }
    void Reset() {
        m_flag = false;
        if (m_event) Ravo_ResetEvent(m_event);
    }
    // True when a stop was asked, at once or within ms.
    bool Wait(DWORD ms) {
        if (!m_event)
            Ravo_Sleep(ms);  // no event to wait on: still bounded
        else if (Ravo_WaitForSingleObject(m_event, ms) == WAIT_OBJECT_0)
            return true;
        return m_flag.load();
    }
    bool IsSet() const { return m_flag.load(); }
    const std::atomic<bool>& Flag() const { return m_flag; }

    CStopSignal(const CStopSignal&) = delete;
    CStopSignal& operator=(const CStopSignal&) = delete;

private:
    RavoSyncHandle* m_event;
    std::atomic<bool> m_flag{false};
};
