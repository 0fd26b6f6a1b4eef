// The splitter's output pin "Audio": packs the filter's bytes into its own
// 9600-byte samples, stamps the first of each step (t, t + 1) and sends
// them through an output queue. Carries the stream's seeking.
#pragma once

#include <atomic>
#include <memory>

#include "baseclasses/amfilter.h"
#include "baseclasses/outputq.h"
#include "demux/offered_types.h"
#include "demux/sequential_allocator.h"
#include "demux/splitter_seeking.h"

namespace speechdemux {

class CAmrPcmSplitterFilter;

// Lock order: the delivery lock, then the allocator's locks. The seeking
// lock is never taken while delivering.
class CAmrPcmSplitterOutputPin : public CBaseOutputPin, public demux::CSplitterSeeking {
public:
    static constexpr LONG kBuffers = 20;
    static constexpr LONG kBufferSize = 9600;

    CAmrPcmSplitterOutputPin(CAmrPcmSplitterFilter* pFilter, CCritSec* pLock,
                             CCritSec* pSeekingLock, HRESULT* phr, LPCWSTR pName);
    ~CAmrPcmSplitterOutputPin() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return CBasePin::GetOwner()->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return NonDelegatingAddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return NonDelegatingRelease(); }
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    HRESULT AddMediaType(const CMediaType* pmt) { return m_offered.Add(pmt); }
    // The stream's duration: the segment every new segment ends at.
    void SetStreamDuration(REFERENCE_TIME duration);

    HRESULT CheckMediaType(const CMediaType* pmt) override { return m_offered.Check(pmt); }
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;
    HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
    HRESULT InitAllocator(IMemAllocator** ppAlloc) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT DeliverEndOfStream() override;
    HRESULT DeliverBeginFlush() override;
    HRESULT DeliverEndFlush() override;
    STDMETHODIMP Notify(IBaseFilter*, Quality) override { return S_OK; }

    // The filter's bytes (pull thread): written into samples and sent, the
    // first stamped (time, time + 1).
    HRESULT DeliverBytes(const BYTE* data, LONG length, REFERENCE_TIME time);
    void ReleaseWaiters();
    // A seek moved the stream: the next segment starts at start (seeking
    // lock held, the reading paused).
    void SetSeekStart(REFERENCE_TIME start);

    // Seeking hooks.
    HRESULT ChangeStart() override;
    HRESULT ChangeStop() override { return S_OK; }
    HRESULT ChangeRate() override;
    HRESULT SetNewSegmentTimes(const REFERENCE_TIME*, const REFERENCE_TIME*) override {
        return S_OK;
    }

private:
    void SendNewSegment();

    CAmrPcmSplitterFilter* m_pSplitter;
    std::atomic<LONG> m_cRef{0};
    CCritSec m_csDeliver;
    std::unique_ptr<COutputQueue> m_pQueue;
    demux::CSequentialAllocator* m_pOwnAllocator = nullptr;  // referenced
    demux::COfferedTypes m_offered;
    std::atomic<bool> m_bActive{false};
    std::atomic<bool> m_bDiscontinuity{true};
    std::atomic<bool> m_bRateSet{false};
};

}  // namespace speechdemux
