// The input pin of the splitters whose pull thread reads into an input ring
// (the ASF and the AMR/LPCM splitters): it owns the ring and the pull pin,
// runs the thread between Active and Inactive, and passes samples, flushes
// and the end of the stream to its filter.
#pragma once

#include <atomic>

#include "baseclasses/amfilter.h"
#include "demux/pull_pin.h"
#include "demux/sequential_allocator.h"

namespace demux {

// The filter's side.
class IRingInputOwner {
public:
    virtual HRESULT InputReceive(IMediaSample* pSample) = 0;
    virtual HRESULT InputEndOfStream() = 0;
    virtual HRESULT InputBeginFlush() = 0;
    // Ends the flush downstream and drains the input ring.
    virtual HRESULT InputEndFlush() = 0;
    // The connection broke (the filter is stopped): forget the stream.
    virtual void InputDisconnected() = 0;
    // Frees the pull thread wherever it waits for an output buffer.
    virtual void ReleaseOutputWaiters() = 0;

protected:
    ~IRingInputOwner() = default;
};

class CRingInputPin;

// The pull pin of a ring input pin: samples, flushes, the end of the stream
// and errors go to the pin; the subclass says when the input ends.
class CRingPullPin : public CPullPin {
public:
    explicit CRingPullPin(CRingInputPin* pPin) : m_pRingPin(pPin) {}
    ~CRingPullPin() override;

    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    // A stop's VFW_E_WRONG_STATE is no error; others go to ReportError.
    void OnError(HRESULT hr) override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    void OnCommandPending() override;

protected:
    // The base's choice with pProps, then the upstream asked for the same:
    // it must keep our ring (another allocator is refused, E_FAIL).
    HRESULT DecideRingAllocator(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps);

private:
    CRingInputPin* m_pRingPin;
};

// Lock order: the pin lock, then the filter lock (around the streaming
// check only); the flush lock is taken alone.
class CRingInputPin : public CBaseInputPin {
public:
    // reportReceiveErrors: a failed Receive is reported here (EC_ERRORABORT
    // and end of stream); otherwise the pull pin's OnError does it.
    CRingInputPin(CObjectName name, CBaseFilter* pFilter, IRingInputOwner* pOwner, CCritSec* pLock,
                  HRESULT* phr, bool reportReceiveErrors);
    ~CRingInputPin() override;

    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP ReceiveCanBlock() override { return S_FALSE; }
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }

    CSequentialAllocator* Ring() const { return m_pRing; }
    bool Flushing() const { return m_bFlushingNow.load(); }
    // EC_ERRORABORT with the code (a failure), then end of stream.
    void ReportError(HRESULT hr);
    // The pull pin's OnCommandPending: the output pins' buffers and the ring.
    void ReleaseWaiters();

protected:
    // After the base CheckConnect: a new ring (it keeps the samples'
    // lengths: the window is built from them) and, with a pull pin, the
    // pull pin connected to the upstream through it and the ring as the
    // pin's allocator. The pin owns pull from here; a failed connection
    // deletes it. Answers the pull pin's Connect.
    HRESULT ConnectRing(IPin* pUpstream, CPullPin* pull);
    CPullPin* Pull() const { return m_pPull; }

    CCritSec m_csPin;

private:
    void DropPull();

    IRingInputOwner* m_pOwner;
    const bool m_bReportReceiveErrors;
    CSequentialAllocator* m_pRing = nullptr;  // referenced
    CPullPin* m_pPull = nullptr;              // owned
    CCritSec m_csFlush;
    std::atomic<bool> m_bActive{false};
    std::atomic<bool> m_bFlushingNow{false};
};

}  // namespace demux
