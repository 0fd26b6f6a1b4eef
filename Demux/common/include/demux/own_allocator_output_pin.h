// The base of the splitters' stream output pins: the pin counts its own
// references (a removed pin outlives its filter's list while others hold
// it), offers copies of its media types, delivers from a sequential
// allocator of its own that it hands the downstream pin, and carries the
// stream's seeking. A subclass sizes the allocator and starts its queue.
#pragma once

#include <atomic>

#include "baseclasses/amfilter.h"
#include "demux/offered_types.h"
#include "demux/sequential_allocator.h"
#include "demux/splitter_seeking.h"

namespace demux {

// Lock order: the state lock, then the offered types' and the allocator's
// locks; the seeking lock is never taken while delivering.
class COwnAllocatorOutputPin : public CBaseOutputPin, public CSplitterSeeking {
public:
    ~COwnAllocatorOutputPin() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return CBasePin::GetOwner()->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return NonDelegatingAddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return NonDelegatingRelease(); }
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // Under the state lock: S_FALSE when not connected; else commits the
    // allocators, then StartSending.
    HRESULT Active() override;
    HRESULT CheckMediaType(const CMediaType* pmt) override { return m_offered.Check(pmt); }
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override {
        return m_offered.Get(iPosition, pmt);
    }
    // The base's, then the own allocator decommitted and let go.
    HRESULT BreakConnect() override;
    // A new own allocator sized by WantedBuffers; fails when its buffers
    // come out smaller than asked.
    HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
    HRESULT InitAllocator(IMemAllocator** ppAlloc) override;

    HRESULT AddMediaType(const CMediaType* pmt) { return m_offered.Add(pmt); }
    CSequentialAllocator* OwnAllocator() const { return m_pOwnAllocator; }

protected:
    COwnAllocatorOutputPin(CObjectName name, CBaseFilter* pFilter, CCritSec* pLock,
                           CCritSec* pSeekingLock, HRESULT* phr, LPCWSTR pName,
                           SeekingStyle style = SeekingStyle::Splitter);

    virtual ALLOCATOR_PROPERTIES WantedBuffers() const = 0;
    // The allocators are committed (state lock held): start the queue.
    virtual HRESULT StartSending() = 0;
    // Drops the own allocator's samples and decommits it (on stopping).
    void StopOwnAllocator();

    CCritSec m_StateLock;
    CSequentialAllocator* m_pOwnAllocator = nullptr;  // referenced
    COfferedTypes m_offered;

private:
    std::atomic<LONG> m_cRef{0};
};

}  // namespace demux
