// One output pin per stream: packets wait in a bounded queue and a thread of
// the pin's own delivers them, so one blocked stream never holds the others.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "baseclasses/amfilter.h"
#include "baseclasses/seeking.h"
#include "media_types.h"
#include "subtitle_bitmap.h"

namespace outside_splitters {

class CAvSplitterFilter;

struct PinPacket {
    enum class Kind { Data, NewSegment, EndOfStream } kind = Kind::Data;
    std::vector<uint8_t> data;
    REFERENCE_TIME start = 0, stop = 0;
    DWORD typeFlags = 0;  // the sample's type-specific flags
    bool hasTime = false, hasStop = false, sync = false, discontinuity = false, preroll = false;
};

class CAvOutputPin;

// A pin's IMediaSeeking: positions kept here, changes carried out by the filter.
class CAvPinSeeking final : public CSourceSeeking {
public:
    CAvPinSeeking(CAvOutputPin* pin, LPUNKNOWN outer, HRESULT* phr, CCritSec* lock,
                  REFERENCE_TIME duration);
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;

protected:
    HRESULT ChangeStart() override;
    HRESULT ChangeStop() override;
    HRESULT ChangeRate() override;

private:
    CAvOutputPin* const m_pin;
};

class CAvOutputPin final : public CBaseOutputPin {
public:
    CAvOutputPin(CAvSplitterFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name,
                 int streamIndex, const CMediaType& mt, PinKind kind, REFERENCE_TIME duration);
    ~CAvOutputPin() override;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // Blocks while the queue is full; false once flushing or stopping.
    bool Push(PinPacket&& packet);
    // Empties the queue and flushes downstream; EndFlush waits until the
    // delivery thread holds no sample before passing the end downstream.
    void BeginQueueFlush();
    void EndQueueFlush();
    // Makes Push answer false until the next Active or EndFlush.
    void AbortQueue();

    // A DVD sub-picture pin sends these to its decoder at each start.
    void SetDvdSubpictureSettings(const DvdSubpictureSettings& settings) {
        m_dvdSettings = settings;
        m_hasDvdSettings = true;
    }

    // Carries another stream of its kind from the next packet on (the
    // delivery is halted, the filter's lock held): its type goes out with
    // the first sample when it differs from the connection's.
    void SetStream(int streamIndex, const CMediaType& mt);
    const CMediaType& StreamType() const { return m_type; }

    int StreamIndex() const { return m_streamIndex; }
    PinKind Kind() const { return m_kind; }
    CAvSplitterFilter* Splitter() const { return m_splitter; }

private:
    void ThreadProc();
    HRESULT DeliverPacket(const PinPacket& packet);
    void StopThread();

    CAvSplitterFilter* const m_splitter;
    std::atomic<int> m_streamIndex;
    const PinKind m_kind;
    CMediaType m_type;
    DvdSubpictureSettings m_dvdSettings;
    bool m_hasDvdSettings = false;
    CCritSec m_seekingLock;
    CAvPinSeeking* m_seeking;

    // Lock order: the filter's lock, then m_queueLock.
    std::mutex m_queueLock;
    std::condition_variable m_queueChanged;
    std::deque<PinPacket> m_queue;
    size_t m_queuedBytes = 0;
    bool m_flushing = false, m_stopping = false, m_delivering = false, m_failed = false;
    bool m_typePending = false;
    std::thread m_thread;
};

}  // namespace outside_splitters
