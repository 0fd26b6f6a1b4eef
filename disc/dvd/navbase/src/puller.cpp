// The pull loop: one buffer at a time, filled and delivered by the filter
// under its receive lock.
#include "dvdnavbase/puller.h"

#include "dvdnavbase/nav_filter.h"

CPuller::CPuller(CBaseNavFilter* filter) : m_filter(filter) {}

CPuller::~CPuller() { Stop(); }

HRESULT CPuller::Start() {
    CAutoLock lock(&m_AccessLock);
    return StartPullThread(this, m_allocator, &m_state);
}

// Loop runs with the worker lock held, so this waits for a running loop to finish.
// PrepareStreaming can then reset the filter's state with no loop reading it.
HRESULT CPuller::StartIfReady() {
    CAutoLock lock(&m_WorkerLock);
    if (!m_filter->PrepareStreaming()) return E_FAIL;
    return Start();
}

HRESULT CPuller::Stop() { return StopPullThread(this, m_allocator, &m_state); }

DWORD CPuller::ThreadProc() {
    for (;;) {
        DWORD request = GetRequest();
        // The reply comes before the worker lock is taken. StartIfReady holds that lock while it
        // requests the start, so replying later could leave both threads waiting for each other.
        Reply(0);
        if (request == TM_Exit) return 0;
        if (request == TM_Start) {
            CAutoLock lock(&m_WorkerLock);
            Loop();
        }
    }
}

void CPuller::Loop() {
    bool endOfStream = false;
    while (!m_filter->m_end) {
        DWORD request = 0;
        // CheckRequest only peeks; the request stays pending for GetRequest in ThreadProc. No end
        // of stream is sent on this way out.
        if (CheckRequest(&request)) return;
        LONG free = 0;
        // Set before GetBuffer, which may block until downstream returns a buffer, and cleared
        // once it comes back.
        if (!m_allocator->IsCommitted() || m_allocator->GetFreeCount(&free) != S_OK || free == 0)
            m_filter->m_starved = 1;
        IMediaSample* sample = nullptr;
        HRESULT hr = m_allocator->GetBuffer(&sample, nullptr, nullptr, 0);
        m_filter->m_starved = 0;
        if (FAILED(hr)) {
            // A decommitted allocator is how a stop shows up here, so it is no error.
            if (hr == VFW_E_WRONG_STATE) return;
            m_filter->NotifyEvent(EC_ERRORABORT, hr, 0);
            CAutoLock lock(m_filter->ReceiveLock());
            m_filter->EndOfStream();
            return;
        }
        {
            CAutoLock lock(m_filter->ReceiveLock());
            hr = m_filter->Process(sample);
        }
        sample->Release();
        if (hr == S_OK) continue;
        if (FAILED(hr) && hr != VFW_E_WRONG_STATE) m_filter->NotifyEvent(EC_ERRORABORT, hr, 0);
        // After E_FAIL there is an abort event and an end of stream, after 1 only the end of
        // stream, and after VFW_E_WRONG_STATE neither, unless m_end is set.
        endOfStream = hr != VFW_E_WRONG_STATE;
        break;
    }
    if (m_filter->m_end) endOfStream = true;
    if (endOfStream) {
        CAutoLock lock(m_filter->ReceiveLock());
        m_filter->EndOfStream();
    }
}
