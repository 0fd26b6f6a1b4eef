// CAMEvent and CAMThread.
#include "baseclasses/wxutil.h"

// Wraps an event handle and runs a worker thread that answers one DWORD request at a time.
// CallWorker stores the parameter, sets m_EventSend and blocks on m_EventComplete until the
// worker, having read it through GetRequest or CheckRequest, calls Reply. m_EventSend is
// manual-reset, so a request stays visible until Reply clears it, and m_AccessLock keeps a second
// caller from overwriting one in progress.
CAMEvent::CAMEvent(BOOL fManualReset, HRESULT* phr)
    : m_hEvent(CreateEventW(nullptr, fManualReset, FALSE, nullptr)) {
    if (!m_hEvent && phr && SUCCEEDED(*phr)) *phr = E_OUTOFMEMORY;
}

CAMEvent::~CAMEvent() {
    if (m_hEvent) CloseHandle(m_hEvent);
}

CAMThread::CAMThread(HRESULT* phr)
    : m_EventSend(TRUE, phr),
      m_EventComplete(FALSE, phr),
      m_dwParam(0),
      m_dwReturnVal(0),
      m_hThread(nullptr) {}

CAMThread::~CAMThread() { Close(); }

void CAMThread::Close() {
    RavoSyncHandle* thread;
    {
        CAutoLock lock(&m_ThreadLock);
        // The handle is taken under the lock but waited on after it is released, so a finishing
        // worker can still call ThreadExists without deadlock.
        thread = m_hThread;
        m_hThread = nullptr;
    }
    if (thread) {
        Ravo_WaitForSingleObject(thread, INFINITE);
        Ravo_CloseHandle(thread);
    }
}

BOOL CAMThread::ThreadExists() {
    CAutoLock lock(&m_ThreadLock);
    return m_hThread != nullptr;
}

DWORD WINAPI CAMThread::InitialThreadProc(LPVOID pv) {
    return static_cast<CAMThread*>(pv)->ThreadProc();
}

BOOL CAMThread::Create() {
    CAutoLock access(&m_AccessLock);
    CAutoLock lock(&m_ThreadLock);
    if (m_hThread) return FALSE;
    DWORD id = 0;
    m_hThread = Ravo_CreateThread(nullptr, 0, &CAMThread::InitialThreadProc, this, 0, &id);
    return m_hThread != nullptr;
}

DWORD CAMThread::CallWorker(DWORD dwParam) {
    CAutoLock access(&m_AccessLock);
    if (!ThreadExists()) return static_cast<DWORD>(E_FAIL);
    m_dwParam = dwParam;
    m_EventSend.Set();
    m_EventComplete.Wait();
    return m_dwReturnVal;
}

DWORD CAMThread::GetRequest() {
    m_EventSend.Wait();
    return m_dwParam;
}

BOOL CAMThread::CheckRequest(DWORD* pParam) {
    if (!m_EventSend.Check()) return FALSE;
    if (pParam) *pParam = m_dwParam;
    return TRUE;
}

void CAMThread::Reply(DWORD dw) {
    m_dwReturnVal = dw;
    // Reset before completing so the worker cannot see the same request twice.
    m_EventSend.Reset();
    m_EventComplete.Set();
}
