// Locks, events and the worker-thread class.
#pragma once

#include "com/com.h"
#include "ravobase/sync.h"
#include "win32/sync.h"

class CCritSec {
public:
    CCritSec() { InitializeCriticalSection(&m_CritSec); }
    ~CCritSec() { DeleteCriticalSection(&m_CritSec); }
    void Lock() { EnterCriticalSection(&m_CritSec); }
    void Unlock() { LeaveCriticalSection(&m_CritSec); }

    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

private:
    CRITICAL_SECTION m_CritSec;
};

class CAutoLock {
public:
    explicit CAutoLock(CCritSec* plock) : m_pLock(plock) { m_pLock->Lock(); }
    ~CAutoLock() { m_pLock->Unlock(); }

    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCritSec* m_pLock;
};

class CAMEvent {
public:
    explicit CAMEvent(BOOL fManualReset = FALSE, HRESULT* phr = nullptr);
    ~CAMEvent();

    operator HANDLE() const { return m_hEvent; }
    void Set() { SetEvent(m_hEvent); }
    BOOL Wait(DWORD dwTimeout = INFINITE) {
        return WaitForSingleObject(m_hEvent, dwTimeout) == WAIT_OBJECT_0;
    }
    void Reset() { ResetEvent(m_hEvent); }
    BOOL Check() { return Wait(0); }

    CAMEvent(const CAMEvent&) = delete;
    CAMEvent& operator=(const CAMEvent&) = delete;

protected:
    HANDLE m_hEvent;
};

// A worker thread that takes requests one at a time from CallWorker and
// answers each with Reply.
class CAMThread {
public:
    explicit CAMThread(HRESULT* phr = nullptr);
    virtual ~CAMThread();

    // FALSE when a thread already exists or cannot be started.
    BOOL Create();
    // Waits for the thread to end and closes it.
    void Close();
    BOOL ThreadExists();

    DWORD CallWorker(DWORD dwParam);  // E_FAIL without a thread
    DWORD GetRequest();
    BOOL CheckRequest(DWORD* pParam);
    void Reply(DWORD dw);
    HANDLE GetRequestHandle() const { return m_EventSend; }
    DWORD GetRequestParam() const { return m_dwParam; }

    CCritSec m_AccessLock;  // serialises callers of CallWorker
    CCritSec m_WorkerLock;  // for the worker's own use

protected:
    virtual DWORD ThreadProc() = 0;

private:
    static DWORD WINAPI InitialThreadProc(LPVOID pv);

    CAMEvent m_EventSend;      // request (manual reset)
    CAMEvent m_EventComplete;  // completion (automatic reset)
    DWORD m_dwParam;
    DWORD m_dwReturnVal;
    RavoSyncHandle* m_hThread;
    CCritSec m_ThreadLock;  // guards m_hThread
};
