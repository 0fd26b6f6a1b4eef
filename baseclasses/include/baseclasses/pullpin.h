// Pulls data from an upstream IAsyncReader on a thread of its own and hands
// each filled sample to the derived class. Times are byte positions x UNITS.
#pragma once

#include "baseclasses/amfilter.h"

class CPullPin : public CAMThread {
public:
    CPullPin();
    ~CPullPin() override;

    // Binds to the reader that pUnk offers; pAlloc is a preferred allocator.
    HRESULT Connect(IUnknown* pUnk, IMemAllocator* pAlloc, BOOL bSync);
    HRESULT Disconnect();
    // Agrees an allocator with the reader (3 x 64 KB unless pProps says otherwise).
    virtual HRESULT DecideAllocator(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps);
    // New start and stop; a running puller flushes and starts again from there.
    HRESULT Seek(REFERENCE_TIME tStart, REFERENCE_TIME tStop);
    HRESULT Duration(REFERENCE_TIME* ptDuration);
    HRESULT Active();
    HRESULT Inactive();

    static LONGLONG AlignDown(LONGLONG ll, LONG lAlign) {
        return lAlign > 1 ? ll & ~static_cast<LONGLONG>(lAlign - 1) : ll;
    }
    static LONGLONG AlignUp(LONGLONG ll, LONG lAlign) {
        return lAlign > 1 ? (ll + (lAlign - 1)) & ~static_cast<LONGLONG>(lAlign - 1) : ll;
    }
    // The reader, with a reference.
    IAsyncReader* GetReader() {
        m_pReader->AddRef();
        return m_pReader;
    }

    // Anything but S_OK stops the pulling.
    virtual HRESULT Receive(IMediaSample*) = 0;
    virtual HRESULT EndOfStream() = 0;
    // A failure from upstream that stopped the pulling.
    virtual void OnError(HRESULT hr) = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;

protected:
    IMemAllocator* m_pAlloc;

private:
    enum ThreadMsg : DWORD { TM_Pause, TM_Start, TM_Exit };

    DWORD ThreadProc() override;
    void Process();
    void CleanupCancelled();
    HRESULT PauseThread();
    HRESULT StartThread();
    HRESULT StopThread();
    HRESULT QueueSample(REFERENCE_TIME& tCurrent, REFERENCE_TIME tAlignStop, BOOL bDiscontinuity);
    HRESULT CollectAndDeliver(REFERENCE_TIME tStart, REFERENCE_TIME tStop);
    HRESULT DeliverSample(IMediaSample* pSample, REFERENCE_TIME tStart, REFERENCE_TIME tStop);

    IAsyncReader* m_pReader;
    REFERENCE_TIME m_tStart;
    REFERENCE_TIME m_tStop;
    REFERENCE_TIME m_tDuration;
    BOOL m_bSync;
    ThreadMsg m_State;
};
