// The filter's stream over its job. A read that finds the job lost (failed
// or stalled, not exited) tells the graph once: the splitters below read a
// failure as the end of their data, so without this the player would see a
// clean end or nothing at all.
#pragma once

#include <atomic>

#include "sourcecommon/stream_job.h"

class CBaseFilter;

class CJobStream final : public streamjob::CVqUrlStream {
public:
    explicit CJobStream(CBaseFilter* filter) : m_pFilter(filter) {}

    HRESULT ReadData(BYTE* buffer, LONGLONG position, DWORD length, DWORD* actual) override;
    HRESULT ReadDataNow(BYTE* buffer, LONGLONG position, DWORD length, DWORD* actual) override;

    // A new or restarted job may be reported again.
    void Rearm() { m_reported = false; }

private:
    HRESULT Checked(HRESULT code);

    CBaseFilter* const m_pFilter;  // the owner
    std::atomic<bool> m_reported{false};
};
