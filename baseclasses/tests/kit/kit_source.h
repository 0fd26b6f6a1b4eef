// The kit's source filter: one output pin streaming numbered, time-stamped
// samples on its own thread, seekable through CSourceSeeking.
#pragma once

#include "baseclasses/streams.h"
#include "kit_interfaces.h"

class CKitSource;

class CKitStream : public CBaseOutputPin, public CAMThread {
public:
    CKitStream(CKitSource* pFilter, HRESULT* phr);
    ~CKitStream() override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // Called by the seeking part: flush downstream and start again from the new start.
    HRESULT Restart();

protected:
    DWORD ThreadProc() override;

private:
    enum Command : DWORD { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };
    HRESULT FillBuffer(IMediaSample* pSample);
    HRESULT DoBufferProcessingLoop();

    CKitSource* m_pSource;
    LONG m_next;  // index of the next sample (worker thread only while it runs)
};

class CKitSeeking : public CSourceSeeking {
public:
    CKitSeeking(CKitSource* pFilter, CCritSec* pLock, HRESULT* phr);
    REFERENCE_TIME Start() {
        CAutoLock lock(m_pLock);
        return m_rtStart;
    }
    REFERENCE_TIME Stop() {
        CAutoLock lock(m_pLock);
        return m_rtStop;
    }

protected:
    HRESULT ChangeStart() override;
    HRESULT ChangeStop() override { return S_OK; }
    HRESULT ChangeRate() override { return S_OK; }

private:
    CKitSource* m_pSource;
};

class CKitSource : public CBaseFilter {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    ~CKitSource() override;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    int GetPinCount() override { return m_pStream ? 1 : 0; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pStream : nullptr; }

    CKitStream* Stream() { return m_pStream; }
    CCritSec* Lock() { return &m_lock; }
    CKitSeeking* Seeking() { return m_pSeeking; }

private:
    CKitSource(LPUNKNOWN pUnk, HRESULT* phr);

    CCritSec m_lock;
    CCritSec m_seekLock;
    CKitStream* m_pStream = nullptr;
    CKitSeeking* m_pSeeking = nullptr;
};
