/*
 * Delivers samples, segments and stream ends to a downstream pin from a thread of its own, in the
 * order they were queued. Callers append entries under m_lock, and ThreadProc takes them one at a
 * time and sends them with the lock released. m_hr works as a gate: while it is not S_OK, new
 * entries are refused and an entry already taken is not sent. BeginFlush closes the gate, the
 * thread empties the queue and signals m_evFlushComplete, and EndFlush waits for that signal
 * before it opens the gate again.
 */
#include "demux/send_queue.h"

namespace demux {

CSendQueue::CSendQueue(IPin* pInputPin, ISendQueueHooks* hooks, HRESULT* phr)
    : m_pPin(pInputPin), m_pInputPin(nullptr), m_pHooks(hooks) {
    HRESULT hr = pInputPin ? pInputPin->QueryInterface(IID_IMemInputPin,
                                                       reinterpret_cast<void**>(&m_pInputPin))
                           : E_POINTER;
    if (SUCCEEDED(hr)) {
        m_pPin->AddRef();
        m_hSem = CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr);
        if (!m_hSem) hr = E_FAIL;
    } else {
        // No reference was taken on this path, so the pointer is cleared to keep the destructor
        // from releasing it.
        m_pPin = nullptr;
    }
    if (SUCCEEDED(hr)) {
        DWORD id = 0;
        m_hThread = CreateThread(nullptr, 0, &CSendQueue::InitialThreadProc, this, 0, &id);
        if (!m_hThread) hr = E_FAIL;
    }
    if (FAILED(hr) && phr) *phr = hr;
}

CSendQueue::~CSendQueue() {
    {
        CAutoLock lock(&m_lock);
        m_bTerminate = true;
        m_bTerminating = true;
        m_hr = S_FALSE;
        // The flags are set first, so the thread finds m_bTerminate when this wakes it. One count
        // is released even if no wait is registered yet, because the thread may be busy sending.
        if (m_hSem) ReleaseSemaphore(m_hSem, 1, nullptr);
        m_lWaiting = 0;
    }
    // The thread uses everything that is freed below, so its end has to be awaited first.
    if (m_hThread) {
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
    }
    // Covers entries left over when the thread could not be created. Dropping samples may store a
    // pending type, which is why that is deleted last.
    FreeQueued();
    if (m_hSem) CloseHandle(m_hSem);
    if (m_pInputPin) m_pInputPin->Release();
    if (m_pPin) m_pPin->Release();
    if (m_pPendingType) DeleteMediaType(m_pPendingType);
}

DWORD WINAPI CSendQueue::InitialThreadProc(LPVOID pv) {
    return static_cast<CSendQueue*>(pv)->ThreadProc();
}

// The caller holds m_lock. One count is released for each registered wait, and the waits are then
// forgotten so that they are not paid for twice.
void CSendQueue::Wake() {
    if (m_lWaiting) {
        ReleaseSemaphore(m_hSem, m_lWaiting, nullptr);
        m_lWaiting = 0;
    }
}

void CSendQueue::Drop(IMediaSample* sample) {
    // A dropped sample's new type goes with the next sample sent.
    AM_MEDIA_TYPE* type = nullptr;
    if (sample->GetMediaType(&type) == S_OK && type) {
        if (m_pPendingType) DeleteMediaType(m_pPendingType);
        m_pPendingType = type;
    }
    sample->Release();
}

void CSendQueue::FreeQueued() {
    while (!m_entries.empty()) {
        Entry e = m_entries.front();
        m_entries.pop_front();
        if (e.kind == EntryKind::Sample) Drop(e.sample);
    }
}

HRESULT CSendQueue::Receive(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    AM_MEDIA_TYPE* type = nullptr;
    if (pSample->GetMediaType(&type) == S_OK && type) {
        // Only the presence of a type matters here. A sample that brings its own makes a type kept
        // from dropped samples obsolete.
        DeleteMediaType(type);
        CAutoLock lock(&m_lock);
        if (m_pPendingType) {
            DeleteMediaType(m_pPendingType);
            m_pPendingType = nullptr;
        }
    }
    LONG n = 0;
    return ReceiveMultiple(&pSample, 1, &n);
}

// Takes over the caller's reference to every sample, also when it refuses them: with S_FALSE they
// have already been released.
HRESULT CSendQueue::ReceiveMultiple(IMediaSample** ppSamples, LONG nSamples, LONG* nProcessed) {
    CheckPointer(ppSamples, E_POINTER);
    CAutoLock lock(&m_lock);
    if (m_hr != S_OK || m_bTerminate) {
        // Taken now, a sample read before a flush could outlast it (the
        // thread may have emptied the queue already) and reach the new
        // segment's decoder.
        for (LONG i = 0; i < nSamples; ++i) Drop(ppSamples[i]);
        if (nProcessed) *nProcessed = 0;
        return S_FALSE;
    }
    m_bFlushed = false;
    for (LONG i = 0; i < nSamples; ++i)
        m_entries.push_back({EntryKind::Sample, ppSamples[i], 0, 0, 0.0});
    m_bEnded = false;
    if (nProcessed) *nProcessed = nSamples;
    Wake();
    return S_OK;
}

HRESULT CSendQueue::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    CAutoLock lock(&m_lock);
    // A segment or stream end that arrives while the gate is closed is dropped, yet the caller
    // gets S_OK.
    if (m_hr != S_OK) return S_OK;
    m_entries.push_back({EntryKind::NewSegment, nullptr, tStart, tStop, dRate});
    Wake();
    return S_OK;
}

HRESULT CSendQueue::EndOfStream() {
    CAutoLock lock(&m_lock);
    if (m_hr != S_OK) return S_OK;
    m_bFlushed = false;
    m_entries.push_back({EntryKind::EndOfStream, nullptr, 0, 0, 0.0});
    Wake();
    return S_OK;
}

HRESULT CSendQueue::BeginFlush() {
    {
        CAutoLock lock(&m_lock);
        m_bFlushing = true;
        // An error already stored in m_hr is kept rather than overwritten.
        if (m_hr == S_OK) m_hr = S_FALSE;
        m_evFlushComplete.Reset();
        // The thread may be between sends rather than waiting: it checks the
        // flag before taking the next entry.
        ReleaseSemaphore(m_hSem, 1, nullptr);
        m_lWaiting = 0;
    }
    // Called without the lock. This is what frees a ReceiveMultiple blocked downstream, and the
    // thread then needs the lock to empty the queue.
    m_pPin->BeginFlush();
    return S_OK;
}

HRESULT CSendQueue::EndFlush() {
    if (!m_bFlushing) return S_OK;
    // Until the thread has signalled, samples from before the flush may still be queued or on
    // their way downstream.
    m_evFlushComplete.Wait();
    {
        CAutoLock lock(&m_lock);
        m_bFlushing = false;
        m_bFlushed = true;
        m_tLastStart = 0;
    }
    m_pPin->EndFlush();
    // The gate opens after the downstream pin has ended its flush, so no new sample reaches it
    // while it is still flushing.
    CAutoLock lock(&m_lock);
    m_hr = S_OK;
    return S_OK;
}

int CSendQueue::QueuedCount() {
    CAutoLock lock(&m_lock);
    return static_cast<int>(m_entries.size());
}

DWORD CSendQueue::ThreadProc() {
    for (;;) {
        Entry e{};
        bool have = false;
        {
            CAutoLock lock(&m_lock);
            for (;;) {
                if (m_bTerminate) {
                    FreeQueued();
                    return 0;
                }
                // The queue is emptied and the event set on each round during a flush. Nothing is
                // taken afterwards, and the thread goes on to wait.
                if (m_bFlushing) {
                    FreeQueued();
                    m_evFlushComplete.Set();
                }
                if (!m_entries.empty() && !m_bFlushing) {
                    e = m_entries.front();
                    m_entries.pop_front();
                    have = true;
                    break;
                }
                // Counted under the lock, before the wait begins. A Wake that comes in between
                // leaves its count in the semaphore, so the wait returns at once and no entry is
                // missed.
                m_lWaiting++;
                break;
            }
        }
        if (!have) {
            WaitForSingleObject(m_hSem, INFINITE);
            continue;
        }
        HRESULT state;
        AM_MEDIA_TYPE* pending = nullptr;
        int queued;
        {
            // The lock was released after the entry was taken, so a flush may have begun since
            // then and the state is read again.
            CAutoLock lock(&m_lock);
            state = m_hr;
            queued = static_cast<int>(m_entries.size());
            // The kept type is moved out only for a sample that will be sent; otherwise it stays
            // for a later one.
            if (e.kind == EntryKind::Sample && state == S_OK) {
                pending = m_pPendingType;
                m_pPendingType = nullptr;
            }
        }
        switch (e.kind) {
            case EntryKind::Sample: {
                if (state == S_OK) {
                    if (pending) e.sample->SetMediaType(pending);
                    REFERENCE_TIME start = 0, stop = 0;
                    bool timed = SUCCEEDED(e.sample->GetTime(&start, &stop));
                    // The hook gets the number of entries still queued behind this sample, as
                    // counted before the send.
                    if (m_pHooks) m_pHooks->BeforeSend(e.sample, start, timed, queued);
                    if (timed) {
                        m_tLastStart = start;
                        if (m_pHooks) m_pHooks->BeforeDeliver(this);
                    }
                    LONG done = 0;
                    // The result goes to the hook. The loop itself does not stop or change m_hr
                    // when the downstream pin refuses a sample.
                    HRESULT hr = m_pInputPin->ReceiveMultiple(&e.sample, 1, &done);
                    if (m_pHooks) m_pHooks->AfterSend(e.sample, timed, hr);
                }
                // SetMediaType stores a copy, so the local type is freed here.
                if (pending) DeleteMediaType(pending);
                e.sample->Release();
                break;
            }
            case EntryKind::EndOfStream:
                if (state == S_OK) {
                    // Set first: whoever sees the downstream end sees the flag.
                    m_bEnded = true;
                    m_pPin->EndOfStream();
                }
                break;
            case EntryKind::NewSegment:
                if (state == S_OK) m_pPin->NewSegment(e.tStart, e.tStop, e.dRate);
                break;
        }
    }
}

}  // namespace demux
