// The pull thread: draws empty buffers from the filter's allocator, hands
// each to the filter to fill and deliver, and ends the stream downstream
// when the data end or fail.
#pragma once

#include <atomic>

#include "baseclasses/amalloc.h"
#include "baseclasses/wxutil.h"
#include "discpush/pull_thread.h"
#include "dshow/dshow.h"

class CBaseNavFilter;

class CPuller : public CAMThread {
public:
    explicit CPuller(CBaseNavFilter* filter);
    ~CPuller() override;

    // The allocator to draw from (the filter's; not referenced).
    void SetAllocator(CBaseAllocator* allocator) { m_allocator = allocator; }
    HRESULT Start();
    // Starts when the filter is ready to stream, else E_FAIL.
    HRESULT StartIfReady();
    HRESULT Stop();

protected:
    DWORD ThreadProc() override;

private:
    void Loop();

    std::atomic<int> m_state{kPullStopped};
    CBaseAllocator* m_allocator = nullptr;
    CBaseNavFilter* const m_filter;
};
