// Push sources: a filter of output pins that each fill and deliver samples
// on their own worker thread.
#pragma once

#include "baseclasses/amfilter.h"

class CSourceStream;

class CSource : public CBaseFilter {
public:
    CSource(CObjectName name, LPUNKNOWN lpunk, CLSID clsid, HRESULT* phr);
    CSource(CObjectName name, LPUNKNOWN lpunk, CLSID clsid);
    ~CSource() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    CCritSec* pStateLock() { return &m_cStateLock; }

    HRESULT AddPin(CSourceStream* pStream);
    HRESULT RemovePin(CSourceStream* pStream);
    // Pins are found by their number ("1", "2", ...), as QueryId names them.
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
    int FindPinNumber(IPin* iPin);

protected:
    int m_iPins;
    CSourceStream** m_paStreams;
    CCritSec m_cStateLock;
};

class CSourceStream : public CAMThread, public CBaseOutputPin {
public:
    CSourceStream(CObjectName name, HRESULT* phr, CSource* pms, LPCWSTR pName);
    ~CSourceStream() override;

    enum Command : DWORD { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };
    HRESULT Init() { return static_cast<HRESULT>(CallWorker(CMD_INIT)); }
    HRESULT Exit() { return static_cast<HRESULT>(CallWorker(CMD_EXIT)); }
    HRESULT Run() { return static_cast<HRESULT>(CallWorker(CMD_RUN)); }
    HRESULT Pause() { return static_cast<HRESULT>(CallWorker(CMD_PAUSE)); }
    HRESULT Stop() { return static_cast<HRESULT>(CallWorker(CMD_STOP)); }
    using CBasePin::Run;

protected:
    CSource* m_pFilter;

    // S_OK delivers the sample, S_FALSE ends the stream, a failure aborts it.
    virtual HRESULT FillBuffer(IMediaSample* pSamp) = 0;
    virtual HRESULT OnThreadCreate() { return S_OK; }
    virtual HRESULT OnThreadDestroy() { return S_OK; }
    virtual HRESULT OnThreadStartPlay() { return S_OK; }

    HRESULT Active() override;
    HRESULT Inactive() override;

    Command GetRequest() { return static_cast<Command>(CAMThread::GetRequest()); }
    BOOL CheckRequest(Command* pCom) {
        return CAMThread::CheckRequest(reinterpret_cast<DWORD*>(pCom));
    }

    STDMETHODIMP QueryId(LPWSTR* Id) override;
    HRESULT CheckMediaType(const CMediaType* pMediaType) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    // The one type of a pin that offers one.
    virtual HRESULT GetMediaType(CMediaType*) { return E_UNEXPECTED; }

    DWORD ThreadProc() override;
    virtual HRESULT DoBufferProcessingLoop();
};
