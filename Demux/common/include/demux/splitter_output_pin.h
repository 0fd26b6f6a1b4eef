// One output pin per elementary stream: copies each routed packet into a
// sample of its own allocator and hands it to its send queue. Counts its own
// references, so a removed pin outlives the filter's list while others hold it.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "demux/own_allocator_output_pin.h"
#include "demux/send_queue.h"

namespace demux {

class CBaseSplitter;

enum class PinStreamKind : int { None = 0, Video = 1, Audio = 2 };

// Lock order: as the base's; segment values are atomics.
class CSplitterOutputPin : public COwnAllocatorOutputPin, public ISendQueueHooks {
public:
    // Sizes of the pin's own allocator, and the budget that regrowth keeps.
    static constexpr LONG kVideoBuffers = 100;
    static constexpr LONG kVideoBufferSize = 1024 * 1024;
    static constexpr LONG kOtherBuffers = 500;
    static constexpr LONG kOtherBufferSize = 204800;
    static constexpr LONGLONG kPinBudget = 100LL * 1024 * 1024;
    static constexpr LONG kMinBuffers = 8;

    CSplitterOutputPin(CBaseSplitter* pFilter, CCritSec* pLock, CCritSec* pSeekingLock,
                       HRESULT* phr, LPCWSTR pName);
    ~CSplitterOutputPin() override;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT Inactive() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT DeliverEndOfStream() override;
    HRESULT DeliverBeginFlush() override;
    HRESULT DeliverEndFlush() override;

    HRESULT DeliverSample(IMediaSample* pSample);
    HRESULT SetOfferedType(const CMediaType* pmt);
    void ClearOfferedTypes();
    HRESULT AddOfferedType(const CMediaType* pmt);
    HRESULT SwitchMediaType(const CMediaType* pmt);

    int TrackId() const { return m_nTrackID.load(); }
    void SetTrackId(int id) { m_nTrackID = id; }
    PinStreamKind StreamKind() const { return m_kind; }
    void SetStreamKind(PinStreamKind kind) { m_kind = kind; }

    // Seeking hooks.
    HRESULT ChangeStart() override;
    HRESULT ChangeStop() override;
    HRESULT ChangeRate() override;
    HRESULT SetNewSegmentTimes(const REFERENCE_TIME* pStart, const REFERENCE_TIME* pStop) override;

    // Send-queue hooks: the delivery log.
    void BeforeSend(IMediaSample* sample, REFERENCE_TIME start, bool timed, int queued) override;
    void AfterSend(IMediaSample* sample, bool timed, HRESULT hr) override;

protected:
    ALLOCATOR_PROPERTIES WantedBuffers() const override;
    HRESULT StartSending() override;

private:
    HRESULT Regrow(LONG length);

    CBaseSplitter* m_pSplitter;
    std::atomic<int> m_nTrackID{-1};
    std::unique_ptr<CSendQueue> m_pQueue;
    CMediaType m_current;
    PinStreamKind m_kind = PinStreamKind::None;
    std::atomic<REFERENCE_TIME> m_tLastSent{0};
};

}  // namespace demux
