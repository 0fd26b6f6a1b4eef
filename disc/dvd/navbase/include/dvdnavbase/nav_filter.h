// The DVD source's filter base: one disc pack per buffer, drawn from the
// filter's allocator by the pull thread, filled by the concrete filter and
// delivered on the pin of its stream through that pin's queue.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "baseclasses/amalloc.h"
#include "baseclasses/amfilter.h"
#include "baseclasses/seeking.h"
#include "discpush/output_queue.h"
#include "discpush/pin_seeking.h"

RAVO_DEFINE_GUID(CLSID_DvdVideoSource, 0xD0EBD135, 0xC235, 0x493B, 0xB1, 0x9D, 0x47, 0xDA, 0xE6,
                 0x7A, 0x6B, 0x15);
inline constexpr char16_t kDvdVideoSourceName[] = u"Velquin DVD-VIDEO Movie Source";

// The allocator's properties: one pack of 2048 bytes and a 9-byte trailer.
constexpr LONG kNavBuffers = 600;
constexpr LONG kNavBufferSize = 2057;

class CBaseNavFilter;
class CNavOutputPin;
class CPuller;

// A pin's IMediaSeeking: a changed start seeks the filter to the stored
// start and stop.
class CNavPinSeeking final : public CDiscPinSeeking {
public:
    CNavPinSeeking(CNavOutputPin* pin, LPUNKNOWN outer, HRESULT* phr, CCritSec* lock);
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD CurrentFlags, LONGLONG* pStop,
                              DWORD StopFlags) override;

protected:
    HRESULT ChangeStart() override;

private:
    CNavOutputPin* const m_pin;
};

class CNavOutputPin final : public CBaseOutputPin {
public:
    CNavOutputPin(CBaseNavFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name,
                  const NavHookRecord& hooks);
    ~CNavOutputPin() override;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int position, CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT DeliverEndOfStream() override;
    HRESULT DeliverBeginFlush() override;
    HRESULT DeliverEndFlush() override;

    // Replaces the offered types by one.
    void SetOfferedType(const CMediaType& mt);
    HRESULT DeliverSample(REFERENCE_TIME start, REFERENCE_TIME stop, BOOL newSegment, BOOL hasTime,
                          IMediaSample* sample);

    CBaseNavFilter* NavFilter() const { return m_navFilter; }
    CNavPinSeeking* Seeking() const { return m_seeking.get(); }
    // The queue exists and has delivered nothing since its last flush.
    bool QueueIdle();

private:
    CBaseNavFilter* const m_navFilter;
    std::vector<CMediaType> m_offered;
    NavHookRecord m_hooks;
    CCritSec m_seekingLock;
    std::unique_ptr<CNavPinSeeking> m_seeking;
    std::unique_ptr<COutputQueueEx> m_queue;
};

// Lock order: filter lock, then the receive lock or the puller's access
// lock, then a pin's queue lock.
class CBaseNavFilter : public CBaseFilter {
public:
    CBaseNavFilter(LPUNKNOWN outer, HRESULT* phr);
    ~CBaseNavFilter() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    const AMOVIESETUP_FILTER* GetSetupData() override { return nullptr; }
    STDMETHODIMP Pause() override;
    STDMETHODIMP Stop() override;

    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT EndOfStream();
    virtual HRESULT Process(IMediaSample* sample) { return ProcessSample(sample); }
    // Nonzero when the filter is ready to stream.
    virtual BOOL PrepareStreaming() = 0;
    // 0: go on; positive: the data have ended; negative: failure.
    virtual HRESULT ProcessSample(IMediaSample* sample) = 0;
    virtual void ReleaseResources();
    virtual BOOL CanSeek(CNavOutputPin* pin) = 0;
    virtual HRESULT SeekTo(REFERENCE_TIME start, REFERENCE_TIME stop) = 0;

    CNavOutputPin* AddPin(LPCWSTR name, const NavHookRecord& hooks);
    void RemoveAllPins();
    HRESULT CreateResources();

    CCritSec* ReceiveLock() { return &m_receiveLock; }
    CCritSec* FilterLock() { return &m_filterLock; }
    CPuller* Puller() { return m_puller.get(); }
    IMemAllocator* Allocator() { return m_allocator; }
    // A stopped-or-not check for pins and the puller.
    FILTER_STATE State() const { return m_State; }

    std::atomic<LONG> m_end{0};
    std::atomic<LONG> m_starved{0};

protected:
    CCritSec m_filterLock;
    CCritSec m_receiveLock;
    CCritSec m_pinListLock;
    IMemAllocator* m_allocator = nullptr;       // one reference
    CBaseAllocator* m_baseAllocator = nullptr;  // the same object
    std::vector<CNavOutputPin*> m_pins;
    std::unique_ptr<CPuller> m_puller;
};
