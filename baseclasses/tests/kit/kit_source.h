// The kit's source filter: one push pin streaming numbered, time-stamped
// samples on its own thread, seekable through CSourceSeeking.
#pragma once

#include "baseclasses/streams.h"
#include "kit_interfaces.h"

class CKitSource;

class CKitStream : public CSourceStream {
public:
    CKitStream(CKitSource* pFilter, HRESULT* phr);

    using CSourceStream::GetMediaType;
    HRESULT GetMediaType(CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    // Called by the seeking part: flush downstream and start again from the new start.
    HRESULT Restart();

protected:
    HRESULT FillBuffer(IMediaSample* pSample) override;
    HRESULT OnThreadStartPlay() override;

private:
    CKitSource* m_pSource;
    LONG m_next = 0;  // index of the next sample (worker thread)
    REFERENCE_TIME m_stop = 0;
};

class CKitSeeking : public CSourceSeeking {
public:
    CKitSeeking(CKitSource* pFilter, CCritSec* pLock, HRESULT* phr);
    void Positions(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
        CAutoLock lock(m_pLock);
        *start = m_rtStart;
        *stop = m_rtStop;
    }

protected:
    HRESULT ChangeStart() override;
    HRESULT ChangeStop() override { return S_OK; }
    HRESULT ChangeRate() override { return S_OK; }

private:
    CKitSource* m_pSource;
};

class CKitSource : public CSource {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    ~CKitSource() override;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    CKitStream* Stream() { return m_pStream; }
    CKitSeeking* Seeking() { return m_pSeeking; }

private:
    CKitSource(LPUNKNOWN pUnk, HRESULT* phr);

    CCritSec m_seekLock;
    CKitStream* m_pStream = nullptr;  // owned through the pin list
    CKitSeeking* m_pSeeking = nullptr;
};
