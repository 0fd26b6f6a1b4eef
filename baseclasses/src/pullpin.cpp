// CPullPin.
#include "baseclasses/pullpin.h"

CPullPin::CPullPin()
    : m_pAlloc(nullptr),
      m_pReader(nullptr),
      m_tStart(0),
      m_tStop(0),
      m_tDuration(0),
      m_bSync(FALSE),
      m_State(TM_Exit) {}

CPullPin::~CPullPin() { Disconnect(); }

// Takes IAsyncReader from pUnk, agrees on an allocator and reads the length. m_pReader doubles as
// the connected flag, so each later failure goes through Disconnect to clear it.
HRESULT CPullPin::Connect(IUnknown* pUnk, IMemAllocator* pAlloc, BOOL bSync) {
    CheckPointer(pUnk, E_POINTER);
    CAutoLock lock(&m_AccessLock);
    if (m_pReader) return VFW_E_ALREADY_CONNECTED;
    HRESULT hr = pUnk->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&m_pReader));
    if (FAILED(hr)) {
        m_pReader = nullptr;
        return hr;
    }
    hr = DecideAllocator(pAlloc, nullptr);
    if (FAILED(hr)) {
        Disconnect();
        return hr;
    }
    LONGLONG total = 0, available = 0;
    hr = m_pReader->Length(&total, &available);
    if (FAILED(hr)) {
        Disconnect();
        return hr;
    }
    // Positions are byte offsets multiplied by UNITS (10,000,000), which lets them pass as
    // reference times. A 1,000-byte source gets a duration of 10,000,000,000.
    m_tDuration = total * UNITS;
    m_tStop = m_tDuration;
    m_tStart = 0;
    m_bSync = bSync;
    return S_OK;
}

HRESULT CPullPin::Disconnect() {
    CAutoLock lock(&m_AccessLock);
    // The worker uses the reader and allocator without taking m_AccessLock, so it is stopped
    // before either is released. StopThread takes the lock again, which a critical section allows
    // on the same thread.
    StopThread();
    if (m_pReader) {
        m_pReader->Release();
        m_pReader = nullptr;
    }
    if (m_pAlloc) {
        m_pAlloc->Release();
        m_pAlloc = nullptr;
    }
    return S_OK;
}

HRESULT CPullPin::DecideAllocator(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
    // Used when the caller passes no properties: three buffers of 64 KB, with alignment and prefix
    // left at 0. pAlloc is only a suggestion; the reader's choice ends up in m_pAlloc.
    ALLOCATOR_PROPERTIES request = {3, 64 * 1024, 0, 0};
    if (m_pAlloc) {
        m_pAlloc->Release();
        m_pAlloc = nullptr;
    }
    return m_pReader->RequestAllocator(pAlloc, pProps ? pProps : &request, &m_pAlloc);
}

HRESULT CPullPin::Active() { return StartThread(); }

HRESULT CPullPin::Inactive() {
    StopThread();
    return S_OK;
}

// Changes the range to read. A running worker is paused first, because Process reads m_tStart and
// m_tStop without a lock, and it is restarted afterwards. Otherwise the new range simply waits for
// the next start.
HRESULT CPullPin::Seek(REFERENCE_TIME tStart, REFERENCE_TIME tStop) {
    CAutoLock lock(&m_AccessLock);
    ThreadMsg atStart = m_State;
    if (atStart == TM_Start) {
        // Flushing downstream first frees a worker blocked while delivering; without that,
        // PauseThread could wait for it indefinitely.
        BeginFlush();
        PauseThread();
        EndFlush();
    }
    m_tStart = tStart;
    m_tStop = tStop;
    return atStart == TM_Start ? StartThread() : S_OK;
}

HRESULT CPullPin::Duration(REFERENCE_TIME* ptDuration) {
    CheckPointer(ptDuration, E_POINTER);
    *ptDuration = m_tDuration;
    return S_OK;
}

HRESULT CPullPin::StartThread() {
    CAutoLock lock(&m_AccessLock);
    if (!m_pAlloc || !m_pReader) return E_UNEXPECTED;
    // The allocator is committed only along with a new thread. After a pause the thread still
    // exists and just needs the command.
    if (!ThreadExists()) {
        HRESULT hr = m_pAlloc->Commit();
        if (FAILED(hr)) return hr;
        if (!Create()) return E_FAIL;
    }
    m_State = TM_Start;
    return static_cast<HRESULT>(CallWorker(m_State));
}

HRESULT CPullPin::PauseThread() {
    CAutoLock lock(&m_AccessLock);
    if (!ThreadExists()) return E_UNEXPECTED;
    // Flush so the worker is not left waiting in WaitForNext.
    HRESULT hr = m_pReader->BeginFlush();
    if (FAILED(hr)) return hr;
    m_State = TM_Pause;
    // CallWorker returns once the worker has replied, and it can reply only after leaving Process.
    // Only then is the reader's flush ended.
    hr = static_cast<HRESULT>(CallWorker(TM_Pause));
    m_pReader->EndFlush();
    return hr;
}

HRESULT CPullPin::StopThread() {
    CAutoLock lock(&m_AccessLock);
    if (!ThreadExists()) return S_FALSE;
    HRESULT hr = m_pReader->BeginFlush();
    if (FAILED(hr)) return hr;
    m_State = TM_Exit;
    CallWorker(TM_Exit);
    m_pReader->EndFlush();
    // Close waits for the thread to end. The allocator is decommitted after that, when the worker
    // can no longer ask it for buffers.
    Close();
    if (m_pAlloc) m_pAlloc->Decommit();
    return S_OK;
}

DWORD CPullPin::ThreadProc() {
    for (;;) {
        DWORD cmd = GetRequest();
        switch (cmd) {
            case TM_Exit:
                Reply(S_OK);
                return 0;
            case TM_Pause:
                Reply(S_OK);
                break;
            case TM_Start:
                // Replying before Process lets StartThread return at once; otherwise it would
                // block for the whole read.
                Reply(S_OK);
                Process();
                break;
            default:
                Reply(static_cast<DWORD>(E_NOTIMPL));
                break;
        }
        // Nothing may stay queued upstream once we are idle.
        m_pReader->BeginFlush();
        CleanupCancelled();
        m_pReader->EndFlush();
    }
}

// Takes a buffer, stamps it with the next range and hands it to the reader. tCurrent is advanced
// to the end of that range, so successive calls cover the source without gaps.
HRESULT CPullPin::QueueSample(REFERENCE_TIME& tCurrent, REFERENCE_TIME tAlignStop,
                              BOOL bDiscontinuity) {
    IMediaSample* pSample = nullptr;
    HRESULT hr = m_pAlloc->GetBuffer(&pSample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    // The buffer size in bytes becomes a time span. With 65,536-byte buffers and an aligned stop
    // at byte 100,352, the first request covers 0 to 65,536 and the second is cut at 100,352.
    LONGLONG tStopThis = tCurrent + static_cast<LONGLONG>(pSample->GetSize()) * UNITS;
    if (tStopThis > tAlignStop) tStopThis = tAlignStop;
    pSample->SetTime(&tCurrent, &tStopThis);
    tCurrent = tStopThis;
    pSample->SetDiscontinuity(bDiscontinuity);
    hr = m_pReader->Request(pSample, 0);
    // The reader did not take the sample, so it is released here, and earlier requests are
    // collected before the error is reported.
    if (FAILED(hr)) {
        pSample->Release();
        CleanupCancelled();
        OnError(hr);
    }
    return hr;
}

HRESULT CPullPin::CollectAndDeliver(REFERENCE_TIME tStart, REFERENCE_TIME tStop) {
    IMediaSample* pSample = nullptr;
    DWORD_PTR unused = 0;
    HRESULT hr = m_pReader->WaitForNext(INFINITE, &pSample, &unused);
    if (FAILED(hr)) {
        // A failed read can still return its sample, which must be released or the allocator would
        // lose that buffer.
        if (pSample) pSample->Release();
    } else {
        hr = DeliverSample(pSample, tStart, tStop);
    }
    // S_FALSE is not an error: it goes back to Process, which stops without OnError being called.
    if (FAILED(hr)) {
        CleanupCancelled();
        OnError(hr);
    }
    return hr;
}

HRESULT CPullPin::DeliverSample(IMediaSample* pSample, REFERENCE_TIME tStart,
                                REFERENCE_TIME tStop) {
    // Trim what an aligned read brought past the stop; times count from the start.
    REFERENCE_TIME t1, t2;
    // For a start at byte 512, a stop at 1,000 and a sample covering 512 to 1,024, the end is cut
    // to 1,000 and the sample goes out as 0 to 488, each scaled by UNITS.
    if (pSample->GetTime(&t1, &t2) == S_OK) {
        if (t2 > tStop) t2 = tStop;
        t1 -= tStart;
        t2 -= tStart;
        HRESULT hr = pSample->SetTime(&t1, &t2);
        if (FAILED(hr)) {
            pSample->Release();
            return hr;
        }
    }
    HRESULT hr = Receive(pSample);
    // This function uses up the caller's reference on each path, so callers must not release the
    // sample again.
    pSample->Release();
    return hr;
}

void CPullPin::Process() {
    // An empty range still has to signal end of stream, or downstream would go on waiting for
    // data.
    if (m_tStop <= m_tStart) {
        EndOfStream();
        return;
    }
    ALLOCATOR_PROPERTIES actual = {};
    m_pAlloc->GetProperties(&actual);
    // The reader needs aligned offsets, so the range is widened. With an alignment of 512, a start
    // at byte 1,000 becomes 512 and a stop at 1,500 becomes 1,536. DeliverSample trims the excess
    // at the end.
    REFERENCE_TIME tStart = AlignDown(m_tStart / UNITS, actual.cbAlign) * UNITS;
    REFERENCE_TIME tCurrent = tStart;
    REFERENCE_TIME tStop = m_tStop < m_tDuration ? m_tStop : m_tDuration;
    REFERENCE_TIME tAlignStop = AlignUp(tStop / UNITS, actual.cbAlign) * UNITS;
    BOOL bDiscontinuity = TRUE;
    DWORD request;
    HRESULT hr;

    if (!m_bSync) {
        while (tCurrent < tAlignStop) {
            // CheckRequest only looks; the command stays pending for GetRequest in ThreadProc.
            // Returning here skips EndOfStream, so an interrupted read is not reported as
            // complete.
            if (CheckRequest(&request)) return;
            // With more than one buffer keep one request ahead of the one collected.
            if (actual.cBuffers > 1) {
                hr = QueueSample(tCurrent, tAlignStop, TRUE);
                bDiscontinuity = FALSE;
                if (FAILED(hr)) return;
            }
            // For blocks A, B and C with several buffers, A is queued above, then B is queued and
            // A collected, then C is queued and B collected, leaving C for the step after the
            // loop. With one buffer each block is collected before the next is requested.
            while (tCurrent < tAlignStop) {
                hr = QueueSample(tCurrent, tAlignStop, bDiscontinuity);
                bDiscontinuity = FALSE;
                if (FAILED(hr)) return;
                hr = CollectAndDeliver(tStart, tStop);
                if (hr != S_OK) return;
            }
            if (actual.cBuffers > 1) {
                hr = CollectAndDeliver(tStart, tStop);
                if (FAILED(hr)) return;
            }
        }
    } else {
        while (tCurrent < tAlignStop) {
            if (CheckRequest(&request)) return;
            IMediaSample* pSample = nullptr;
            hr = m_pAlloc->GetBuffer(&pSample, nullptr, nullptr, 0);
            if (FAILED(hr)) {
                OnError(hr);
                return;
            }
            // Same range arithmetic as QueueSample, but here the read finishes before the next
            // buffer is taken.
            LONGLONG tStopThis = tCurrent + static_cast<LONGLONG>(pSample->GetSize()) * UNITS;
            if (tStopThis > tAlignStop) tStopThis = tAlignStop;
            pSample->SetTime(&tCurrent, &tStopThis);
            tCurrent = tStopThis;
            if (bDiscontinuity) {
                pSample->SetDiscontinuity(TRUE);
                bDiscontinuity = FALSE;
            }
            hr = m_pReader->SyncReadAligned(pSample);
            if (FAILED(hr)) {
                pSample->Release();
                OnError(hr);
                return;
            }
            hr = DeliverSample(pSample, tStart, tStop);
            // S_FALSE means downstream wants no more data, so reading ends without an error and
            // without EndOfStream.
            if (hr != S_OK) {
                if (FAILED(hr)) OnError(hr);
                return;
            }
        }
    }
    EndOfStream();
}

// Collects what the reader still holds, without waiting. A null sample means nothing is left; the
// result code is ignored because cancelled reads come back with failures.
void CPullPin::CleanupCancelled() {
    for (;;) {
        IMediaSample* pSample = nullptr;
        DWORD_PTR unused = 0;
        m_pReader->WaitForNext(0, &pSample, &unused);
        if (!pSample) break;
        pSample->Release();
    }
}
