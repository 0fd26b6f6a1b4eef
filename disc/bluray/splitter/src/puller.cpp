// The pull loop: one region buffer per pass, parsed by the filter under its
// receive lock.
#include "bdsplitter/puller.h"

#include "bdsplitter/debug_print.h"
#include "bdsplitter/sequential_allocator.h"
#include "bdsplitter/splitter_filter.h"

// Runs a worker thread that waits for requests and, on TM_Start, draws region buffers and passes
// them to the filter until the data end, a request arrives or a call fails. ThreadProc answers
// requests and decides whether Loop runs again; Loop does the drawing. Seek works from the
// caller's thread and shares m_looping and m_restart with ThreadProc under m_loopLock, so a loop
// about to end is either restarted or seen as ended.
CPuller::CPuller(CBaseSplitterFilter* filter) : m_filter(filter) {}

CPuller::~CPuller() {
    // The thread draws from m_allocator, so it must be gone before the reference is dropped.
    Stop();
    SetAllocator(nullptr);
}

void CPuller::SetAllocator(CSequentialAllocator* allocator) {
    // Referencing the new allocator first keeps it alive when it is the one already held.
    if (allocator) allocator->AddRef();
    if (m_allocator) m_allocator->Release();
    m_allocator = allocator;
}

HRESULT CPuller::Start() { return StartPullThread(this, m_allocator, &m_state); }

HRESULT CPuller::Stop() { return StopPullThread(this, m_allocator, &m_state); }

HRESULT CPuller::Seek(int kind, REFERENCE_TIME* current, REFERENCE_TIME* stop) {
    if (!current) return E_FAIL;
    CAutoLock lock(&m_AccessLock);
    const HRESULT hr = m_filter->SeekTo(kind, current, stop);
    // A loop that ended with the data reads again from the new position.
    if (hr != S_OK || m_state != kPullStarted || m_filter->State() == State_Stopped) return hr;
    bool start = false;
    {
        CAutoLock loop(&m_loopLock);
        // A loop that has not yet tested the flag simply carries on; one already on its way out
        // finds m_restart in ThreadProc and goes round again.
        m_filter->m_bMediaStreamEnd = 0;
        start = !m_looping;
        m_restart = m_looping;
    }
    // Called outside m_loopLock: ThreadProc takes that lock before replying to TM_Start, so
    // waiting for the reply with it held would deadlock.
    if (start) Start();
    return hr;
}

bool CPuller::Looping() {
    CAutoLock loop(&m_loopLock);
    return m_looping;
}

DWORD CPuller::ThreadProc() {
    DebugPrintLine("[puller] ThreadProc Enter!!!!!!!!!");
    for (;;) {
        DWORD request = GetRequest();
        if (request == TM_Exit) {
            DebugPrintLine("[puller] ThreadProc TM_Exit1!!!!!!!!!");
            Reply(0);
            DebugPrintLine("[puller] ThreadProc TM_Exit2!!!!!!!!!");
            return 0;
        }
        if (request == TM_Start) {
            DebugPrintLine("[puller] ThreadProc TM_Start1!!!!!!!!!");
            {
                CAutoLock loop(&m_loopLock);  // before the reply: callers see it running
                m_looping = true;
                m_restart = false;
            }
            Reply(0);
            DebugPrintLine("[puller] ThreadProc TM_Start2!!!!!!!!!");
            for (bool again = true; again;) {
                Loop();
                CAutoLock loop(&m_loopLock);
                // Reading the restart and clearing m_looping in one locked step leaves no gap in
                // which a seek could set m_restart unnoticed.
                again = m_restart;
                m_restart = false;
                m_looping = again;
            }
            DebugPrintLine("[puller] ThreadProc TM_Start3!!!!!!!!!");
            continue;
        }
        DebugPrintLine("[puller] ThreadProc TM_Pause1!!!!!!!!!");
        Reply(0);
        DebugPrintLine("[puller] ThreadProc TM_Pause2!!!!!!!!!");
    }
}

void CPuller::Loop() {
    for (;;) {
        if (m_filter->m_bMediaStreamEnd) {
            DebugPrintLine("[puller] Process exit 4!!!!!!!!!");
            return;
        }
        DWORD request = 0;
        // CheckRequest only peeks; the request stays pending for GetRequest in ThreadProc, which
        // replies to it.
        if (CheckRequest(&request)) {
            DebugPrintLine("[puller] Process exit 1!!!!!!!!!");
            return;
        }
        // Marks the time in which GetBuffer may block for want of a free buffer.
        m_filter->m_starved = 1;
        IMediaSample* sample = nullptr;
        HRESULT hr = m_allocator->GetBuffer(&sample, nullptr, nullptr, 0);
        m_filter->m_starved = 0;
        if (FAILED(hr)) {
            // A stop decommits the allocator under a waiting loop: no error.
            if (hr != VFW_E_WRONG_STATE && hr != VFW_E_NOT_COMMITTED && m_state == kPullStarted)
                m_filter->NotifyEvent(EC_ERRORABORT, hr, 0);
            DebugPrintLine("[puller] Process exit 2!!!!!!!!!");
            return;
        }
        {
            CAutoLock lock(m_filter->ReceiveLock());
            hr = m_filter->Process(sample);
        }
        sample->Release();
        if (hr == S_OK) continue;
        DebugPrintLine("[puller] Process exit 3, hr=%d, m_bMediaStreamEnd=%d!!!!!!!!!",
                       static_cast<int>(hr), static_cast<int>(m_filter->m_bMediaStreamEnd));
        // A success code other than S_OK, such as S_FALSE, ends the loop without an event.
        if (FAILED(hr) && hr != VFW_E_WRONG_STATE) m_filter->NotifyEvent(EC_ERRORABORT, hr, 0);
        DebugPrintLine("[puller] Process exit 4!!!!!!!!!");
        return;
    }
}
