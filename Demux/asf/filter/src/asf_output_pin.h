// One elementary stream of the ASF splitter ("Video" or "Audio"): packs the
// parser's payload fragments into samples of its own allocator, stamps each
// media object's first sample [object time, next object time], and sends
// them through its queue. Carries the stream's seeking.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "baseclasses/passthru.h"
#include "demux/own_allocator_output_pin.h"
#include "demux/send_queue.h"

namespace wmdemux {

class CWmdemux;
enum class StreamType : int;

// The push-mode seeking: the upstream's, except the duration from the header.
class CASFPassThru : public CPosPassThru {
public:
    CASFPassThru(LPUNKNOWN pOwner, HRESULT* phr, IPin* pInputPin, CWmdemux* pFilter);
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;

private:
    CWmdemux* m_pFilter;
};

// Lock order: state lock, then the offered types' lock. The seeking lock is never
// taken while delivering.
class CASFOutputPin : public demux::COwnAllocatorOutputPin, public demux::ISendQueueHooks {
public:
    CASFOutputPin(CWmdemux* pFilter, CCritSec* pLock, CCritSec* pSeekingLock, HRESULT* phr,
                  LPCWSTR pName);
    ~CASFOutputPin() override;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT Inactive() override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DeliverEndOfStream() override;
    HRESULT DeliverBeginFlush() override;
    HRESULT DeliverEndFlush() override;
    STDMETHODIMP Notify(IBaseFilter*, Quality) override { return S_OK; }

    // One payload fragment from the parser (pull thread).
    HRESULT WritePayload(const BYTE* data, LONG length, REFERENCE_TIME time, bool hasTime,
                         bool sendPrevious);
    HRESULT DeliverBuffered(bool includeOpen);

    void SetStreamType(StreamType type) { m_type = type; }
    StreamType GetStreamType() const { return m_type; }
    void SetBuffers(LONG size, LONG count) {
        m_cbBuffer = size;
        m_cBuffers = count;
    }
    LONG BufferSize() const { return m_cbBuffer; }
    LONG BufferCount() const { return m_cBuffers; }
    demux::CSendQueue* Queue() const { return m_pQueue.get(); }
    void MarkDiscontinuity() { m_bDiscontinuity = true; }
    // Segment values the filter sets (seeking lock or pin-time lock held).
    void SetSegmentStart(REFERENCE_TIME t) { SetNewSegmentStart(t); }
    void SetSegmentStop(REFERENCE_TIME t) { SetStopPosition(t); }
    void SetDurationValue(REFERENCE_TIME t);
    void SetRequestedStop(REFERENCE_TIME t) { m_rtStop = t; }

    // Seeking hooks.
    HRESULT ChangeStart() override;
    HRESULT ChangeStop() override;
    HRESULT ChangeStartAndStop(HRESULT* phrStart) override;
    HRESULT ChangeRate() override;
    HRESULT SetNewSegmentTimes(const REFERENCE_TIME*, const REFERENCE_TIME*) override {
        return S_OK;
    }
    HRESULT MediaTimeToBytes(LONGLONG* pTarget, LONGLONG source) override;

    // Send-queue hooks: the delivery log and the pacing of the two streams.
    void BeforeSend(IMediaSample* sample, REFERENCE_TIME start, bool timed, int queued) override;
    void AfterSend(IMediaSample* sample, bool timed, HRESULT hr) override;
    void BeforeDeliver(demux::CSendQueue* queue) override;

protected:
    ALLOCATOR_PROPERTIES WantedBuffers() const override { return {m_cBuffers, m_cbBuffer, 1, 0}; }
    HRESULT StartSending() override;

private:
    // ChangeStart's and ChangeStop's checks and arbitration; S_FALSE: absorbed.
    HRESULT BeginSeek();
    // The new start into every pin and the parser (a seek paused by BeginSeek).
    void ApplyStart();
    void WaitForPeer(demux::CSendQueue* queue);

    CWmdemux* m_pSplitter;
    std::unique_ptr<demux::CSendQueue> m_pQueue;
    CMediaType m_current;
    StreamType m_type;
    LONG m_cbBuffer = 0;
    LONG m_cBuffers = 0;
    std::atomic<bool> m_bStreaming{false};
    std::atomic<bool> m_bDiscontinuity{true};
    std::atomic<bool> m_bFlushing{false};
    REFERENCE_TIME m_rtPendingStart = 0;
    REFERENCE_TIME m_rtPendingStop = 0;
    bool m_bStartValid = false;
    std::atomic<bool> m_bRateAccepted{false};
    std::unique_ptr<CASFPassThru> m_pPassThru;
    REFERENCE_TIME m_rtLastLogged = 0;
};

}  // namespace wmdemux
