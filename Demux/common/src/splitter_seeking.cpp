/*
 * Implements IMediaSeeking in two styles, with Stream answering more queries than the other.
 * SetPositions updates m_rtStart and m_rtStop in place, then calls ChangeStart and ChangeStop to
 * carry out the move; SetRate does the same through ChangeRate. The figures reported to callers
 * are separate: SetSegment and SetByteLength supply the duration, stop position and byte length.
 * Positions, lengths and rate are accessed under the seeking lock passed in by the creator.
 */
#include "demux/splitter_seeking.h"

#include "baseclasses/seeking.h"
#include "baseclasses/trace.h"

namespace demux {

namespace {
bool IsSplitterFormat(const GUID& f) {
    return f == TIME_FORMAT_MEDIA_TIME || f == TIME_FORMAT_BYTE;
}
DWORD Id(const void* p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }
}  // namespace

CSplitterSeeking::CSplitterSeeking(LPUNKNOWN pOwner, CCritSec* pSeekingLock, SeekingStyle style)
    : CUnknown(NAME("CSplitterSeeking"), pOwner),
      m_TimeFormat(TIME_FORMAT_MEDIA_TIME),
      m_dwSeekingCaps(AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                      AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetCurrentPos |
                      AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration),
      m_pLock(pSeekingLock),
      m_style(style) {}

bool CSplitterSeeking::IsKnownFormat(const GUID& f) const {
    // Frames are recognised for a Stream only; media time and bytes are recognised in both styles.
    return IsSplitterFormat(f) || (m_style == SeekingStyle::Stream && f == TIME_FORMAT_FRAME);
}

STDMETHODIMP CSplitterSeeking::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

void CSplitterSeeking::DropUnknownDuration() {
    // The bit is cleared in the stored capabilities, not in a copy, so GetCapabilities and
    // CheckCapabilities agree.
    if (IsDurationUnknown()) m_dwSeekingCaps &= ~static_cast<DWORD>(AM_SEEKING_CanGetDuration);
}

STDMETHODIMP CSplitterSeeking::GetCapabilities(DWORD* pCapabilities) {
    CheckPointer(pCapabilities, E_POINTER);
    DropUnknownDuration();
    *pCapabilities = m_dwSeekingCaps;
    return S_OK;
}

STDMETHODIMP CSplitterSeeking::CheckCapabilities(DWORD* pCapabilities) {
    CheckPointer(pCapabilities, E_POINTER);
    DropUnknownDuration();
    // One missing bit is enough for S_FALSE: asking for absolute seeking and duration while the
    // duration is unknown gives S_FALSE, although the first is available.
    return (*pCapabilities & ~m_dwSeekingCaps) ? S_FALSE : S_OK;
}

STDMETHODIMP CSplitterSeeking::IsFormatSupported(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    return IsKnownFormat(*pFormat) ? S_OK : E_FAIL;
}

STDMETHODIMP CSplitterSeeking::QueryPreferredFormat(GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP CSplitterSeeking::GetTimeFormat(GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    *pFormat = m_TimeFormat;
    return S_OK;
}

STDMETHODIMP CSplitterSeeking::IsUsingTimeFormat(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == m_TimeFormat ? S_OK : S_FALSE;
}

STDMETHODIMP CSplitterSeeking::SetTimeFormat(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    // A stream keeps media time: it seeks by time only.
    if (m_style == SeekingStyle::Stream)
        return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
    if (!IsSplitterFormat(*pFormat)) return E_INVALIDARG;
    m_TimeFormat = *pFormat;
    return S_OK;
}

STDMETHODIMP CSplitterSeeking::GetDuration(LONGLONG* pDuration) {
    CheckPointer(pDuration, E_POINTER);
    CAutoLock lock(m_pLock);
    // The unit follows the current time format, so the same call gives bytes after
    // SetTimeFormat(TIME_FORMAT_BYTE) and 100 ns units under media time.
    if (m_TimeFormat == TIME_FORMAT_BYTE)
        *pDuration = m_llByteLength;
    else if (m_TimeFormat == TIME_FORMAT_MEDIA_TIME)
        *pDuration = m_rtDuration;
    else
        return E_NOTIMPL;
    return S_OK;
}

STDMETHODIMP CSplitterSeeking::GetStopPosition(LONGLONG* pStop) {
    CheckPointer(pStop, E_POINTER);
    CAutoLock lock(m_pLock);
    *pStop = m_rtStopPosition.load();
    return S_OK;
}

STDMETHODIMP CSplitterSeeking::GetCurrentPosition(LONGLONG* pCurrent) {
    if (m_style != SeekingStyle::Stream) return E_NOTIMPL;
    CheckPointer(pCurrent, E_POINTER);
    CAutoLock lock(m_pLock);
    *pCurrent = m_rtNewSegmentStart.load();
    return S_OK;
}

STDMETHODIMP CSplitterSeeking::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                                 LONGLONG Source, const GUID* pSourceFormat) {
    CheckPointer(pTarget, E_POINTER);
    if (!pTargetFormat || !pSourceFormat) return S_FALSE;
    if (!IsKnownFormat(*pTargetFormat) || !IsKnownFormat(*pSourceFormat)) return E_FAIL;
    // Equal formats need no stream data, so this works even when neither conversion helper could
    // give an answer.
    if (*pTargetFormat == *pSourceFormat) {
        *pTarget = Source;
        return S_OK;
    }
    *pTarget = 0;
    if (*pTargetFormat == TIME_FORMAT_BYTE) return MediaTimeToBytes(pTarget, Source);
    return BytesToMediaTime(pTarget, Source);
}

STDMETHODIMP CSplitterSeeking::SetPositions(LONGLONG* pCurrent, DWORD CurrentFlags, LONGLONG* pStop,
                                            DWORD StopFlags) {
    // The lock stays held through ChangeStart and ChangeStop, so nothing they call may wait for a
    // thread that needs this lock.
    CAutoLock lock(m_pLock);
    TracePrint(5, "SetPositions %x: Start = %lld, CurrentFlags= %d, StopFlags = %d", Id(this),
               pCurrent ? static_cast<long long>(*pCurrent) : 0LL, static_cast<int>(CurrentFlags),
               static_cast<int>(StopFlags));
    // Saved first because ApplySeekingPositions writes straight into the members; these are what a
    // failed stop change puts back.
    const REFERENCE_TIME oldStart = m_rtStart, oldStop = m_rtStop;
    HRESULT hr =
        ApplySeekingPositions(&m_rtStart, &m_rtStop, pCurrent, CurrentFlags, pStop, StopFlags);
    if (FAILED(hr)) return hr;
    const bool stream = m_style == SeekingStyle::Stream;
    if (stream && m_rtStart < 0) m_rtStart = 0;  // a relative step back past the start
    // Only the positioning bits count as a move. AM_SEEKING_SeekToKeyFrame alone is 4, and 4 & 3
    // is 0, so it triggers no seek.
    const bool startChanged = CurrentFlags & AM_SEEKING_PositioningBitsMask;
    const bool stopChanged = StopFlags & AM_SEEKING_PositioningBitsMask;
    HRESULT hrStart = S_OK;
    if (stopChanged) {
        hr = startChanged ? ChangeStartAndStop(&hrStart) : ChangeStop();
        // Outside the Stream style a failed stop change undoes the new start as well, so the pair
        // stays consistent. A Stream keeps the new values and reports the error at the end.
        if (FAILED(hr) && !stream) {
            m_rtStart = oldStart;
            m_rtStop = oldStop;
            return hr;
        }
    } else if (startChanged) {
        hrStart = ChangeStart();
    }
    TracePrint(5, "SetPosition 0x%x End!", Id(this));
    if (!stream) return S_OK;
    // When both ends of a Stream moved, the start's result is the one returned; when only the stop
    // moved, it is the result of ChangeStop.
    return startChanged ? hrStart : hr;
}

HRESULT CSplitterSeeking::ChangeStartAndStop(HRESULT* phrStart) {
    // The stop goes first. If it fails, the start is not attempted outside the Stream style, and
    // phrStart then gets S_OK because nothing was tried.
    HRESULT hr = ChangeStop();
    *phrStart = SUCCEEDED(hr) || m_style == SeekingStyle::Stream ? ChangeStart() : S_OK;
    return hr;
}

STDMETHODIMP CSplitterSeeking::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    if (m_style == SeekingStyle::Stream) {
        CAutoLock lock(m_pLock);
        if (pCurrent) *pCurrent = m_rtStart;
        if (pStop) *pStop = m_rtDuration;
        return S_OK;
    }
    if (!pCurrent || !pStop) return E_POINTER;
    return E_NOTIMPL;
}

STDMETHODIMP CSplitterSeeking::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    // A Stream accepts a null for either pointer; the other style requires both and also a known
    // duration. GetDuration takes the lock itself and answers in the current time format.
    if (m_style == SeekingStyle::Stream) {
        if (pEarliest) *pEarliest = 0;
        return pLatest ? GetDuration(pLatest) : S_OK;
    }
    if (!pEarliest || !pLatest) return E_POINTER;
    if (IsDurationUnknown()) return E_NOTIMPL;
    *pEarliest = 0;
    return GetDuration(pLatest);
}

STDMETHODIMP CSplitterSeeking::SetRate(double dRate) {
    CAutoLock lock(m_pLock);
    // Stored before the call because ChangeRate has no parameter and reads the rate from this
    // member.
    m_dRateSeeking = dRate;
    return ChangeRate();
}

STDMETHODIMP CSplitterSeeking::GetRate(double* pdRate) {
    CheckPointer(pdRate, E_POINTER);
    CAutoLock lock(m_pLock);
    *pdRate = m_dRateSeeking;
    return S_OK;
}

STDMETHODIMP CSplitterSeeking::GetPreroll(LONGLONG* pllPreroll) {
    CheckPointer(pllPreroll, E_POINTER);
    *pllPreroll = 0;
    return S_OK;
}

// With start 20,000,000 and stop 100,000,000 the duration is 80,000,000; with start -30,000,000 it
// is the full 100,000,000. The stop position is 100,000,000 in both cases.
void CSplitterSeeking::SetSegment(REFERENCE_TIME start, REFERENCE_TIME stop) {
    CAutoLock lock(m_pLock);
    // A negative start (a relative seek) must not overflow the length.
    m_rtDuration = start > 0 ? stop - start : stop;
    m_rtStopPosition = stop;
}

void CSplitterSeeking::SetByteLength(LONGLONG length) {
    CAutoLock lock(m_pLock);
    m_llByteLength = length;
}

}  // namespace demux
