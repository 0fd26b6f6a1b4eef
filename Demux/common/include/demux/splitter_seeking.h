// IMediaSeeking of a splitter's output pin. Positions, rate, duration and
// byte length live here under the filter's one seeking lock; the pin turns
// changes into filter seeks through the hooks.
#pragma once

#include <atomic>

#include "baseclasses/combase.h"
#include "baseclasses/wxutil.h"
#include "dshow/dshow.h"

namespace demux {

// Which output pin steers a filter's seeks. The first pin that changes the
// position after a start leads until the filter stops (or pauses from
// stopped); the same request arriving through a peer pin is absorbed.
// Used under the filter's seeking lock.
class CSeekLeader {
public:
    // True when pin may seek now (it becomes the leader).
    bool Claim(const void* pin) {
        const void* leader = m_pLeader.load();
        if (leader ? leader != pin : m_bPending.load()) return false;
        m_pLeader = pin;
        m_bPending = true;
        return true;
    }
    void Reset() {
        m_pLeader = nullptr;
        m_bPending = false;
    }
    const void* Leader() const { return m_pLeader.load(); }

private:
    std::atomic<const void*> m_pLeader{nullptr};
    std::atomic<bool> m_bPending{false};
};

// Rates a pulling splitter plays: above 0 and below 4.
inline bool IsSeekingRateAccepted(double rate) { return rate > 0.0 && rate < 4.0; }

// How the seeking answers. Splitter: the framework's pins (the graph keeps
// the position; a failed stop change is rolled back). Stream: a constant-rate
// byte stream (frames accepted as a format, the time format fixed, positions
// and the seek's own answer reported, a negative start taken as 0).
enum class SeekingStyle : int { Splitter = 0, Stream = 1 };

class CSplitterSeeking : public IMediaSeeking, public CUnknown {
public:
    static constexpr REFERENCE_TIME kNoStop = 0x3FFFFFFFFFFFFFFFLL;  // 2^62 - 1

    CSplitterSeeking(LPUNKNOWN pOwner, CCritSec* pSeekingLock,
                     SeekingStyle style = SeekingStyle::Splitter);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD CurrentFlags, LONGLONG* pStop,
                              DWORD StopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

    // Hooks.
    virtual BOOL IsDurationUnknown() { return FALSE; }
    void SetSegment(REFERENCE_TIME start, REFERENCE_TIME stop);
    virtual HRESULT ChangeStart() = 0;
    virtual HRESULT ChangeStop() = 0;
    virtual HRESULT ChangeRate() = 0;
    // Both positions changed in one call. A pin that pauses its reading for
    // each change overrides this to pause once: two resumes would deliver a
    // segment with the old start between two flushes. Answers the stop
    // change's result; *phrStart gets the start change's.
    virtual HRESULT ChangeStartAndStop(HRESULT* phrStart);
    virtual HRESULT SetNewSegmentTimes(const REFERENCE_TIME* pStart,
                                       const REFERENCE_TIME* pStop) = 0;
    virtual HRESULT MediaTimeToBytes(LONGLONG*, LONGLONG) { return S_OK; }
    virtual HRESULT BytesToMediaTime(LONGLONG*, LONGLONG) { return S_OK; }

    void SetByteLength(LONGLONG length);
    // Read by the pull thread while a seek holds the seeking lock: atomics.
    REFERENCE_TIME NewSegmentStart() const { return m_rtNewSegmentStart.load(); }
    REFERENCE_TIME StopPosition() const { return m_rtStopPosition.load(); }
    void SetNewSegmentStart(REFERENCE_TIME t) { m_rtNewSegmentStart = t; }
    void SetStopPosition(REFERENCE_TIME t) { m_rtStopPosition = t; }

protected:
    GUID m_TimeFormat;
    LONGLONG m_llByteLength = 0;
    std::atomic<REFERENCE_TIME> m_rtNewSegmentStart{0};
    std::atomic<REFERENCE_TIME> m_rtStopPosition{0};
    REFERENCE_TIME m_rtDuration = 0;
    REFERENCE_TIME m_rtStart = 0;
    REFERENCE_TIME m_rtStop = kNoStop;
    double m_dRateSeeking = 1.0;
    DWORD m_dwSeekingCaps;
    CCritSec* m_pLock;
    const SeekingStyle m_style;

private:
    void DropUnknownDuration();
    bool IsKnownFormat(const GUID& f) const;
};

}  // namespace demux
