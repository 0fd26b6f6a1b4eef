// The splitter's output pin "Audio": packs the filter's bytes into its own
// 9600-byte samples, stamps the first of each step (t, t + 1) and sends
// them through an output queue. Carries the stream's seeking.
#pragma once

#include <atomic>
#include <memory>

#include "baseclasses/outputq.h"
#include "demux/own_allocator_output_pin.h"

namespace speechdemux {

class CAmrPcmSplitterFilter;

// Lock order: the state lock (it also serialises delivery), then the
// allocator's locks. The seeking lock is never taken while delivering.
class CAmrPcmSplitterOutputPin : public demux::COwnAllocatorOutputPin {
public:
    static constexpr LONG kBuffers = 20;
    static constexpr LONG kBufferSize = 9600;

    CAmrPcmSplitterOutputPin(CAmrPcmSplitterFilter* pFilter, CCritSec* pLock,
                             CCritSec* pSeekingLock, HRESULT* phr, LPCWSTR pName);
    ~CAmrPcmSplitterOutputPin() override;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // The stream's duration: the segment every new segment ends at.
    void SetStreamDuration(REFERENCE_TIME duration);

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

protected:
    ALLOCATOR_PROPERTIES WantedBuffers() const override { return {kBuffers, kBufferSize, 1, 0}; }
    HRESULT StartSending() override;

private:
    void SendNewSegment();

    CAmrPcmSplitterFilter* m_pSplitter;
    std::unique_ptr<COutputQueue> m_pQueue;
    std::atomic<bool> m_bActive{false};
    std::atomic<bool> m_bDiscontinuity{true};
    std::atomic<bool> m_bRateSet{false};
};

}  // namespace speechdemux
