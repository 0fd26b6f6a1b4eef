// The asynchronous request queue of a reader pin: requests on media-sample
// buffers read by one worker thread from the bound stream.
#pragma once

#include "baseclasses/wxlist.h"
#include "baseclasses/wxutil.h"
#include "sourcecommon/async_stream.h"

class CAsyncRequestQueue {
public:
    explicit CAsyncRequestQueue(IAsyncStream* stream);
    ~CAsyncRequestQueue();

    // Neither this nor SetStream takes m_csLists, and the pointer stands above the members which
    // that lock guards.
    IAsyncStream* Stream() const { return m_pStream; }
    void SetStream(IAsyncStream* stream) { m_pStream = stream; }

    HRESULT Request(LONGLONG position, LONG length, BYTE* buffer, LPVOID context, DWORD_PTR user);
    // The pin passes its sample as the context of Request and casts the context it gets here back
    // to a sample.
    HRESULT WaitForNext(DWORD timeout, LPVOID* context, DWORD_PTR* user, LONG* actual);
    HRESULT BeginFlush();
    HRESULT EndFlush();

    // A copy would share the raw event and thread handles.
    CAsyncRequestQueue(const CAsyncRequestQueue&) = delete;
    CAsyncRequestQueue& operator=(const CAsyncRequestQueue&) = delete;

private:
    // The buffer and context are plain pointers that hold no reference, so the sample behind them
    // must live until its request has come back.
    struct CAsyncRequest {
        IAsyncStream* stream;
        LONGLONG position;
        BOOL aligned;
        LONG length;
        BYTE* buffer;
        LPVOID context;
        DWORD_PTR user;
        HRESULT hr;
    };

    // A thread entry must be a plain function, so it is static and can reach an object only
    // through pv.
    static DWORD WINAPI InitialThreadProc(LPVOID pv);
    DWORD ThreadProc();
    void ProcessRequests();

    IAsyncStream* m_pStream;
    CCritSec m_csLists;  // guards everything below
    BOOL m_bFlushing = FALSE;
    CGenericList<CAsyncRequest> m_listWork;
    CGenericList<CAsyncRequest> m_listDone;
    HANDLE m_evWork;
    HANDLE m_evDone;
    HANDLE m_evAllDone;
    HANDLE m_evStop;
    LONG m_cRequestsOutstanding = 0;
    BOOL m_bWaiting = FALSE;
    HANDLE m_hThread = nullptr;
};
