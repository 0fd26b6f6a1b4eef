// The splitter's one input pin: connects only to an upstream IAsyncReader,
// owns the input ring allocator and the pull pin that paces the parser.
#pragma once

#include <atomic>

#include "baseclasses/amfilter.h"
#include "demux/pull_pin.h"
#include "demux/sequential_allocator.h"

namespace demux {

class CBaseSplitter;

class CSplitterInputPin : public CBaseInputPin {
public:
    // Keeps only a plain pointer back to its input pin and takes no reference, so the input pin
    // must outlive it.
    class CImplPullPin : public CPullPin {
    public:
        explicit CImplPullPin(CSplitterInputPin* pPin) : m_pPin(pPin) {}
        ~CImplPullPin() override;
        HRESULT Receive(IMediaSample* pSample) override;
        HRESULT EndOfStream() override;
        void OnError(HRESULT hr) override;
        HRESULT BeginFlush() override;
        HRESULT EndFlush() override;
        HRESULT CheckInput() override;
        void OnCommandPending() override;

    private:
        CSplitterInputPin* m_pPin;
    };

    CSplitterInputPin(CBaseSplitter* pFilter, CCritSec* pLock, HRESULT* phr);
    ~CSplitterInputPin() override;

    // Every media type passes here, so a refusal of the peer has to come from CheckConnect or
    // CompleteConnect.
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT CompleteConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
    // By DirectShow convention E_NOTIMPL means that the input pin connects to all output pins
    // inside the filter.
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    // S_FALSE tells the upstream side that Receive does not block.
    STDMETHODIMP ReceiveCanBlock() override { return S_FALSE; }

    // May be null: CBaseSplitter tests it before it pauses pulling around a seek or opens the
    // parser on its reader holder.
    CImplPullPin* PullPin() const { return m_pPullPin; }
    CSequentialAllocator* RingAllocator() const { return m_pRing; }

private:
    CBaseSplitter* m_pSplitter;
    CSequentialAllocator* m_pRing = nullptr;  // referenced
    CCritSec m_ReceiveLock;
    // Atomic, so that it can be read without taking a lock.
    std::atomic<BOOL> m_bActive{FALSE};
    CImplPullPin* m_pPullPin = nullptr;
};

}  // namespace demux
