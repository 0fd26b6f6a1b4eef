// The Blu-ray source's filter base: pins created by name with their hooks,
// the pull thread calling the concrete filter's ParseData over the pending
// bytes of one sequential region, and per-pin delivery queues.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "baseclasses/amfilter.h"
#include "discpush/output_queue.h"
#include "discpush/pin_seeking.h"

class CBaseSplitterFilter;
class CSplitterOutputPin;
class CPuller;
class CSequentialAllocator;
class CSubAllocator;

// Answers of ParseData.
enum ParseResult : HRESULT {
    PARSE_OK = 0,
    PARSE_STOP = 1,  // S_FALSE
    S_FLUSH_STATUS = 0x1001,
    S_END_OF_STREAM = 0x1002,
};

// Seek kinds handed to SeekTo.
enum SeekKind : int {
    SEEK_ABSOLUTE = 1,
    SEEK_RELATIVE = 2,
    SEEK_INCREMENTAL = 3,
    SEEK_ABSOLUTE_KEY = 4,
    SEEK_RELATIVE_KEY = 5,
    SEEK_INCREMENTAL_KEY = 6,
};

// The six named pin slots.
enum PinSlot : int { SLOT_VIDEO, SLOT_SECVIDEO, SLOT_AUDIO, SLOT_SECAUDIO, SLOT_MVIG, SLOT_MVPG };
inline constexpr int kPinSlots = 6;

// The pin's delivery interface for the concrete filter.
class CStreamNotify {
public:
    virtual HRESULT DeliverSample(BYTE* data, LONG length, REFERENCE_TIME start,
                                  REFERENCE_TIME stop, bool typeChanged, bool sync,
                                  bool discontinuity) = 0;
    virtual HRESULT AddMediaType(const CMediaType* type) = 0;
    virtual HRESULT GetConnectionType(CMediaType* type) = 0;

protected:
    ~CStreamNotify() = default;
};

class CSplitterPinSeeking final : public CDiscPinSeeking {
public:
    CSplitterPinSeeking(CSplitterOutputPin* pin, LPUNKNOWN outer, HRESULT* phr, CCritSec* lock);
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD CurrentFlags, LONGLONG* pStop,
                              DWORD StopFlags) override;
    STDMETHODIMP SetRate(double rate) override;

protected:
    HRESULT ChangeStart() override { return S_OK; }

private:
    CSplitterOutputPin* const m_pin;
};

class CSplitterOutputPin final : public CBaseOutputPin {
public:
    CSplitterOutputPin(CBaseSplitterFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name,
                       int number, const NavHookRecord& hooks);
    ~CSplitterOutputPin() override;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int position, CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
    HRESULT InitAllocator(IMemAllocator** alloc) override;
    HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** alloc) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT DeliverEndOfStream() override;
    HRESULT DeliverBeginFlush() override;
    HRESULT DeliverEndFlush() override;
    // Queues a new segment with the seeking part's start and stop.
    HRESULT SendNewSegment();
    // Wakes the queue's thread.
    void Wake();

    CStreamNotify* StreamNotify() { return &m_notify; }
    CSplitterPinSeeking* Seeking() const { return m_seeking.get(); }
    CBaseSplitterFilter* SplitterFilter() const { return m_splitter; }
    int Number() const { return m_number; }
    // The queue's stored failure (0 without a queue).
    HRESULT QueueResult();

private:
    class CImplStreamNotify final : public CStreamNotify {
    public:
        explicit CImplStreamNotify(CSplitterOutputPin* pin) : m_pin(pin) {}
        HRESULT DeliverSample(BYTE* data, LONG length, REFERENCE_TIME start, REFERENCE_TIME stop,
                              bool typeChanged, bool sync, bool discontinuity) override;
        HRESULT AddMediaType(const CMediaType* type) override;
        HRESULT GetConnectionType(CMediaType* type) override;

    private:
        CSplitterOutputPin* const m_pin;
    };

    CBaseSplitterFilter* const m_splitter;
    const int m_number;
    NavHookRecord m_hooks;
    CImplStreamNotify m_notify{this};
    CCritSec m_typesLock;
    std::vector<CMediaType> m_offered;
    CCritSec m_seekingLock;
    std::unique_ptr<CSplitterPinSeeking> m_seeking;
    CCritSec m_queueLock;  // guards m_pOutputQueue's existence
    std::unique_ptr<COutputQueueEx> m_pOutputQueue;
    CSubAllocator* m_subAllocator = nullptr;  // the same object as m_pAllocator
};

// Lock order, outermost first: the filter lock; the puller's access lock or
// the receive lock; a pin's queue lock; the allocator's locks. The pin-list
// lock is taken inside the filter lock; the start-time lock inside any other.
class CBaseSplitterFilter : public CBaseFilter {
public:
    CBaseSplitterFilter(LPUNKNOWN outer, REFCLSID clsid);
    ~CBaseSplitterFilter() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    const AMOVIESETUP_FILTER* GetSetupData() override { return nullptr; }
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;
    STDMETHODIMP Stop() override;
    // The pull thread reads the stream time while Run sets the start time.
    HRESULT StreamTime(REFERENCE_TIME* t) override;

    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush();
    virtual HRESULT EndOfStream();
    virtual HRESULT Process(IMediaSample* sample);
    virtual HRESULT OnAllocatorReady() = 0;
    virtual HRESULT ParseData(BYTE* data, LONG count, LONG* consumed) = 0;
    virtual void ReleaseResources();
    virtual BOOL CanSeek(CSplitterOutputPin* pin) = 0;
    virtual HRESULT SeekTo(int kind, REFERENCE_TIME* current, REFERENCE_TIME* stop) = 0;
    virtual HRESULT SetRate(double rate) = 0;

    // The new pin's delivery interface, or null (out of memory). Both hooks
    // get this filter as their context.
    CStreamNotify* AddPin(LPCWSTR name, void (*postDeliver)(IMediaSample*, void*), int number);
    void RemoveAllPins();
    HRESULT CreateAllocator();
    // Drops every pending byte of the region.
    void DiscardPending();

    CCritSec* ReceiveLock() { return &m_receiveLock; }
    CPuller* Puller() { return m_puller.get(); }
    CSequentialAllocator* SequentialAllocator() { return m_allocator; }
    CSplitterOutputPin* Slot(PinSlot slot) const { return m_slots[slot]; }
    FILTER_STATE State() const { return m_State; }

    std::atomic<LONG> m_bMediaStreamEnd{0};
    std::atomic<LONG> m_starved{0};

protected:
    // Every pin's pre-delivery hook.
    virtual LONG PreDeliver(IMediaSample* sample) = 0;
    static LONG PreDeliverThunk(IMediaSample* sample, void* filter);

    CCritSec m_filterLock;
    CCritSec m_startLock;                         // innermost: guards the start time Run writes
    CSequentialAllocator* m_allocator = nullptr;  // one reference
    std::vector<CSplitterOutputPin*> m_pins;
    CCritSec m_receiveLock;
    CCritSec m_pinListLock;
    CSplitterOutputPin* m_slots[kPinSlots] = {};
    std::unique_ptr<CPuller> m_puller;
};
