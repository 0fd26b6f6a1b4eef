// The request queue.
#include "sourcecommon/request_queue.h"

#include <new>

#include "win32/sync.h"

// Runs stream reads one at a time on a worker thread. Request puts a read on the work list and
// starts the thread on first use; ProcessRequests performs it and moves it to the done list, where
// WaitForNext collects and deletes it. BeginFlush moves unstarted reads to the done list and waits
// for the one in progress, and EndFlush lets new requests in again. The lists, the flags and the
// outstanding count are used under m_csLists.
CAsyncRequestQueue::CAsyncRequestQueue(IAsyncStream* stream)
    : m_pStream(stream),
      m_evWork(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_evDone(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_evAllDone(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_evStop(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CAsyncRequestQueue::~CAsyncRequestQueue() {
    BeginFlush();
    SetEvent(m_evStop);
    if (m_hThread) {
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
    }
    while (CAsyncRequest* r = m_listDone.RemoveHead()) delete r;
    while (CAsyncRequest* r = m_listWork.RemoveHead()) delete r;
    CloseHandle(m_evWork);
    CloseHandle(m_evDone);
    CloseHandle(m_evAllDone);
    CloseHandle(m_evStop);
}

// The read writes straight into buffer later, so the caller must keep it alive until WaitForNext
// returns this request.
HRESULT CAsyncRequestQueue::Request(LONGLONG position, LONG length, BYTE* buffer, LPVOID context,
                                    DWORD_PTR user) {
    // The initial VFW_E_TIMEOUT is what WaitForNext reports for a request that a flush moves to
    // the done list unread.
    CAsyncRequest* r = new (std::nothrow)
        CAsyncRequest{m_pStream, position, TRUE, length, buffer, context, user, VFW_E_TIMEOUT};
    if (!r) return E_OUTOFMEMORY;
    CAutoLock lock(&m_csLists);
    if (m_bFlushing) {
        delete r;
        return VFW_E_WRONG_STATE;
    }
    if (!m_listWork.AddTail(r)) {
        delete r;
        return E_OUTOFMEMORY;
    }
    SetEvent(m_evWork);
    if (!m_hThread) {
        ResetEvent(m_evStop);
        DWORD id = 0;
        m_hThread = CreateThread(nullptr, 0, InitialThreadProc, this, 0, &id);
        if (!m_hThread) return E_FAIL;
    }
    return S_OK;
}

DWORD WINAPI CAsyncRequestQueue::InitialThreadProc(LPVOID pv) {
    return static_cast<CAsyncRequestQueue*>(pv)->ThreadProc();
}

DWORD CAsyncRequestQueue::ThreadProc() {
    // The stop event comes first because the wait reports the lowest signalled index, so stopping
    // wins over pending work.
    HANDLE events[2] = {m_evStop, m_evWork};
    for (;;) {
        DWORD w = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (w != WAIT_OBJECT_0 + 1) return 0;
        ProcessRequests();
    }
}

void CAsyncRequestQueue::ProcessRequests() {
    for (;;) {
        CAsyncRequest* r;
        {
            CAutoLock lock(&m_csLists);
            r = m_listWork.RemoveHead();
            // The event is manual-reset, so it is cleared here under the lock; clearing it outside
            // could wipe out the signal of a request just added.
            if (m_listWork.GetCount() == 0) ResetEvent(m_evWork);
            if (!r) return;
            // A request being read is on neither list, and this count is how BeginFlush knows
            // about it.
            ++m_cRequestsOutstanding;
        }
        DWORD actual = 0;
        HRESULT hr = r->stream ? r->stream->ReadAt(r->buffer, r->position,
                                                   static_cast<DWORD>(r->length), &actual, 0)
                               : E_UNEXPECTED;
        r->hr = hr;
        if (static_cast<LONG>(actual) != r->length) r->length = static_cast<LONG>(actual);
        CAutoLock lock(&m_csLists);
        m_listDone.AddTail(r);
        SetEvent(m_evDone);
        if (--m_cRequestsOutstanding == 0 && m_bWaiting) SetEvent(m_evAllDone);
    }
}

HRESULT CAsyncRequestQueue::WaitForNext(DWORD timeout, LPVOID* context, DWORD_PTR* user,
                                        LONG* actual) {
    *context = nullptr;
    *user = 0;
    for (;;) {
        if (WaitForSingleObject(m_evDone, timeout) == WAIT_TIMEOUT) return VFW_E_TIMEOUT;
        CAsyncRequest* r;
        {
            CAutoLock lock(&m_csLists);
            r = m_listDone.RemoveHead();
            // During a flush with nothing left to wait for, the event stays set so that callers
            // get VFW_E_WRONG_STATE instead of blocking.
            if (m_listDone.GetCount() == 0 && (!m_bFlushing || m_bWaiting)) ResetEvent(m_evDone);
            if (!r && m_bFlushing && m_cRequestsOutstanding == 0) return VFW_E_WRONG_STATE;
        }
        if (!r) continue;
        HRESULT hr = r->hr;
        // A short read succeeds only if it ended exactly at the end of the stream: position 900
        // with 100 bytes read is S_OK for a size of 1000, but E_FAIL for 1200.
        if (hr == S_FALSE) {
            LONGLONG total = r->stream ? r->stream->Size(nullptr) : 0;
            hr = r->position + r->length == total ? S_OK : E_FAIL;
        }
        *actual = r->length;
        *context = r->context;
        *user = r->user;
        delete r;
        return hr;
    }
}

HRESULT CAsyncRequestQueue::BeginFlush() {
    {
        CAutoLock lock(&m_csLists);
        m_bFlushing = TRUE;
        while (CAsyncRequest* r = m_listWork.RemoveHead()) m_listDone.AddTail(r);
        ResetEvent(m_evWork);
        if (m_cRequestsOutstanding == 0) {
            SetEvent(m_evDone);
            return S_OK;
        }
        m_bWaiting = TRUE;
    }
    // The lock is released while waiting, since the worker needs it to finish its request, and the
    // count is tested again after each wake.
    for (;;) {
        WaitForSingleObject(m_evAllDone, INFINITE);
        CAutoLock lock(&m_csLists);
        if (m_cRequestsOutstanding == 0) {
            m_bWaiting = FALSE;
            SetEvent(m_evDone);
            return S_OK;
        }
    }
}

HRESULT CAsyncRequestQueue::EndFlush() {
    CAutoLock lock(&m_csLists);
    m_bFlushing = FALSE;
    // The flush may have left the event set over an empty list, so it is matched to the list
    // again.
    if (m_listDone.GetCount() > 0)
        SetEvent(m_evDone);
    else
        ResetEvent(m_evDone);
    return S_OK;
}
