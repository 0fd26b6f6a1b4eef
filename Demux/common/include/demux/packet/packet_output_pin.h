// The source-splitters' output pin: each frame or packet is copied into a
// sample of the pin's allocator and handed to the pin's send queue, whose
// thread passes it downstream. The seeking part keeps the pin's segment
// values; a subclass turns position changes into seeks of its filter.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "baseclasses/amfilter.h"
#include "demux/packet/packet_reader.h"
#include "demux/send_queue.h"
#include "demux/splitter_seeking.h"

namespace demux::packet {

// The times and flags of one delivered sample.
struct SampleStamp {
    bool hasTime = false;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool preroll = false;
    // Decodable on its own: a timed sample is a sync point only then.
    bool keyFrame = true;
};

// Lock order: the pin lock, then the type-list lock; the queue's lock is a
// leaf, and neither pin lock is held while the queue sends.
class COutputPin : public CBaseOutputPin, public CSplitterSeeking, public ISendQueueHooks {
public:
    // The largest time the pins use: the largest 64-bit value less 5,000,000.
    static constexpr REFERENCE_TIME kLargestTime = 0x7FFFFFFFFFB3B4BFLL;
    // What regrowth may take for one pin's buffers.
    static constexpr LONGLONG kPinBudget = 100LL * 1024 * 1024;

    COutputPin(CObjectName name, CBaseFilter* pFilter, CCritSec* pLock, CCritSec* pSeekingLock,
               HRESULT* phr, LPCWSTR pName);
    ~COutputPin() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return CBasePin::GetOwner()->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return NonDelegatingAddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return NonDelegatingRelease(); }
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // The pin counts its own references (a removed pin outlives the list).
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    HRESULT Active() override;
    HRESULT Inactive() override;
    // A reader pin also connects to a peer that pulls (no IMemInputPin):
    // then no allocator and no send queue.
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
    HRESULT DeliverEndOfStream() override;
    HRESULT DeliverBeginFlush() override;
    HRESULT DeliverEndFlush() override;

    HRESULT AddMediaType(const CMediaType* pmt);
    void ClearMediaTypes();
    // Replaces the offered types and the pin's type; the next sample carries it.
    HRESULT ReplaceMediaType(const CMediaType* pmt);
    void SetBufferWishes(LONG count, LONG size) {
        m_cBuffers = count;
        m_cbBuffer = size;
    }
    LONG BufferCount() const { return m_cBuffers; }
    LONG BufferSize() const { return m_cbBuffer; }

    // Copies extra then data into one sample and queues it; S_FALSE when
    // not connected. The first sample after activation or a flush follows a
    // new segment and is a discontinuity.
    HRESULT DeliverPacket(const BYTE* data, LONG size, const BYTE* extra, LONG extraSize,
                          const SampleStamp& stamp);
    // The RTP splitter's form: start = pts, stop = pts + 1.
    HRESULT DeliverFrame(const BYTE* frame, LONG frameLength, const BYTE* extra, LONG extraLength,
                         REFERENCE_TIME pts, bool hasPts);

    // A byte-stream pin: answers IAsyncReader over the source's ring.
    void OfferReader(IPacketByteSource* source);
    CPinAsyncReader* Reader() { return m_pReader.get(); }

    // Seeking values the filter sets.
    void SetSeekingDuration(REFERENCE_TIME duration);
    void SetRequestedStop(REFERENCE_TIME stop);
    REFERENCE_TIME RequestedStart() const { return m_rtStartSeen.load(); }
    void MarkDiscontinuity() { m_bDiscontinuity = true; }
    int QueuedCount();

protected:
    // Position changes (under the seeking lock) go to the subclass.
    HRESULT ChangeStart() override;
    HRESULT ChangeStop() override;
    HRESULT ChangeRate() override { return S_OK; }
    virtual HRESULT OnStartChanged() { return E_NOTIMPL; }
    virtual HRESULT OnStopChanged() { return E_NOTIMPL; }
    HRESULT SetNewSegmentTimes(const REFERENCE_TIME*, const REFERENCE_TIME*) override {
        return E_NOTIMPL;
    }
    // Whether the pin answers IMediaSeeking.
    virtual bool OffersSeeking() const { return false; }
    // Called after activation and deactivation (under the pin lock).
    virtual void OnActive() {}
    virtual void OnInactive() {}

    // Send-queue hooks (the default logs nothing).
    void BeforeSend(IMediaSample*, REFERENCE_TIME, bool, int) override {}
    void AfterSend(IMediaSample*, bool, HRESULT) override {}

    CCritSec m_PinLock;

private:
    HRESULT Regrow(LONG length);

    std::atomic<LONG> m_cRef{0};
    CCritSec m_TypeLock;
    std::vector<CMediaType> m_offered;
    std::unique_ptr<CSendQueue> m_pQueue;
    std::unique_ptr<CPinAsyncReader> m_pReader;
    LONG m_cBuffers = 3;
    LONG m_cbBuffer = 1048576;
    std::atomic<bool> m_bNewSegment{true};
    std::atomic<bool> m_bDiscontinuity{false};
    std::atomic<bool> m_bTypeChanged{false};
    // m_rtStart as the delivering thread reads it, without the seeking lock
    // that a seek holds while it waits for that thread.
    std::atomic<REFERENCE_TIME> m_rtStartSeen{0};
};

}  // namespace demux::packet
