// The pull thread: draws the next region buffer in order and hands it to
// the filter's Process under the receive lock until the data end, a request
// arrives or the filter stops.
#pragma once

#include <atomic>

#include "baseclasses/wxutil.h"
#include "discpush/pull_thread.h"
#include "dshow/dshow.h"

class CBaseSplitterFilter;
class CSequentialAllocator;

class CPuller : public CAMThread {
public:
    explicit CPuller(CBaseSplitterFilter* filter);
    ~CPuller() override;

    // The allocator to draw from; referenced (null drops it).
    void SetAllocator(CSequentialAllocator* allocator);
    CSequentialAllocator* Allocator() const { return m_allocator; }
    // Commits the allocator and starts the loop; the caller holds m_AccessLock.
    HRESULT Start();
    // Ends the loop and the thread, then decommits; S_FALSE without a thread.
    HRESULT Stop();
    bool Started() const { return m_state == kPullStarted; }
    // The process loop is running (not ended by the data, a failure or a request).
    bool Looping();
    // The filter's SeekTo under the access lock.
    HRESULT Seek(int kind, REFERENCE_TIME* current, REFERENCE_TIME* stop);

protected:
    DWORD ThreadProc() override;

private:
    void Loop();

    std::atomic<int> m_state{kPullStopped};
    // Whether the loop runs, and a restart asked of a loop on its way out;
    // both under m_loopLock so that a seek never misses a loop that ends.
    CCritSec m_loopLock;
    bool m_looping = false;
    bool m_restart = false;
    CSequentialAllocator* m_allocator = nullptr;  // referenced
    CBaseSplitterFilter* const m_filter;
};
