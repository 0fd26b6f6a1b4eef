// The splitter's one input pin. With an upstream IAsyncReader its pull
// thread drives the whole filter: each turn hands an input-ring buffer to
// Receive, which runs one parser step.
#pragma once

#include <atomic>

#include "baseclasses/amfilter.h"
#include "demux/pull_pin.h"
#include "demux/sequential_allocator.h"

namespace wmdemux {

class CWmdemux;

class CASFInputPin : public CBaseInputPin {
public:
    class CImplPullPin : public demux::CPullPin {
    public:
        static constexpr LONG kBuffers = 100;
        static constexpr LONG kBufferSize = 65536;

        explicit CImplPullPin(CASFInputPin* pPin) : m_pPin(pPin) {}
        ~CImplPullPin() override;
        HRESULT DecideAllocator(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
        HRESULT Receive(IMediaSample* pSample) override;
        HRESULT EndOfStream() override;
        void OnError(HRESULT hr) override;
        HRESULT BeginFlush() override;
        HRESULT EndFlush() override;
        HRESULT CheckInput() override;
        void OnCommandPending() override;

    private:
        CASFInputPin* m_pPin;
    };

    CASFInputPin(CWmdemux* pFilter, CCritSec* pLock, HRESULT* phr);
    ~CASFInputPin() override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT CompleteConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP ReceiveCanBlock() override { return S_FALSE; }

    CImplPullPin* PullPin() const { return m_pPullPin; }
    demux::CSequentialAllocator* Ring() const { return m_pRing; }
    bool Flushing() const { return m_bFlushingNow.load(); }
    // The error path: EC_ERRORABORT with the code, then end of stream.
    void ReportError(HRESULT hr);

private:
    CWmdemux* m_pSplitter;
    demux::CSequentialAllocator* m_pRing = nullptr;  // referenced
    CCritSec m_csPin;
    CCritSec m_csFlush;
    std::atomic<bool> m_bActive{false};
    std::atomic<bool> m_bFlushingNow{false};
    CImplPullPin* m_pPullPin = nullptr;
};

}  // namespace wmdemux
