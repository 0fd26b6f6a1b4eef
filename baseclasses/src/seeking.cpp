// CSourceSeeking.
#include "baseclasses/seeking.h"

namespace {
// Stands in for the end until a real duration is set. It is half the 64-bit range, so adding two
// such values still does not overflow.
constexpr REFERENCE_TIME kUnknownEnd = 0x3FFFFFFFFFFFFFFFLL;

// A null format means the current one, and media time is the only format this class accepts.
bool IsMediaTime(const GUID* pFormat) { return !pFormat || *pFormat == TIME_FORMAT_MEDIA_TIME; }
}  // namespace

// The capabilities leave out reading the current position, in line with GetCurrentPosition
// returning E_NOTIMPL. pLock belongs to the caller; it must not be null and must stay valid, since
// the methods below lock it.
CSourceSeeking::CSourceSeeking(CObjectName name, LPUNKNOWN pUnk, HRESULT* phr, CCritSec* pLock)
    : CUnknown(name, pUnk, phr),
      m_rtDuration(kUnknownEnd),
      m_rtStart(0),
      m_rtStop(kUnknownEnd),
      m_dRateSeeking(1.0),
      m_dwSeekingCaps(AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                      AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetStopPos |
                      AM_SEEKING_CanGetDuration),
      m_pLock(pLock) {}

STDMETHODIMP CSourceSeeking::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CSourceSeeking::IsFormatSupported(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP CSourceSeeking::QueryPreferredFormat(GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

// Nothing is stored, because there is only one format to choose. Any other is refused and leaves
// the object as it was.
STDMETHODIMP CSourceSeeking::SetTimeFormat(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CSourceSeeking::IsUsingTimeFormat(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP CSourceSeeking::GetTimeFormat(GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetDuration(LONGLONG* pDuration) {
    CheckPointer(pDuration, E_POINTER);
    CAutoLock lock(m_pLock);
    *pDuration = m_rtDuration;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetStopPosition(LONGLONG* pStop) {
    CheckPointer(pStop, E_POINTER);
    CAutoLock lock(m_pLock);
    *pStop = m_rtStop;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetCurrentPosition(LONGLONG*) { return E_NOTIMPL; }

STDMETHODIMP CSourceSeeking::GetCapabilities(DWORD* pCapabilities) {
    CheckPointer(pCapabilities, E_POINTER);
    *pCapabilities = m_dwSeekingCaps;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::CheckCapabilities(DWORD* pCapabilities) {
    CheckPointer(pCapabilities, E_POINTER);
    // Inverting the mask leaves the requested bits that are missing. The default capabilities are
    // 0x37, so a request for 0x09 leaves 0x08 and gives S_FALSE, while 0x03 leaves 0 and gives
    // S_OK.
    return (~m_dwSeekingCaps & *pCapabilities) ? S_FALSE : S_OK;
}

STDMETHODIMP CSourceSeeking::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                               LONGLONG Source, const GUID* pSourceFormat) {
    CheckPointer(pTarget, E_POINTER);
    // Both formats must be media time, so converting amounts to copying the value.
    if (IsMediaTime(pTargetFormat) && IsMediaTime(pSourceFormat)) {
        *pTarget = Source;
        return S_OK;
    }
    return E_INVALIDARG;
}

// Applies a seek request to a start and stop pair. Both halves are checked before anything is
// written, so a refused request changes neither value. Flags of 0 leave that position alone, and
// its pointer may then be null.
HRESULT ApplySeekingPositions(REFERENCE_TIME* start, REFERENCE_TIME* stop, const LONGLONG* pCurrent,
                              DWORD CurrentFlags, const LONGLONG* pStop, DWORD StopFlags) {
    const DWORD stopBits = StopFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD startBits = CurrentFlags & AM_SEEKING_PositioningBitsMask;
    if (StopFlags) {
        CheckPointer(pStop, E_POINTER);
        // The stop accepts positioning bits only; an extra modifier flag is refused. The start
        // below tolerates modifiers but must be absolute or relative.
        if (stopBits != StopFlags) return E_INVALIDARG;
    }
    if (CurrentFlags) {
        CheckPointer(pCurrent, E_POINTER);
        if (startBits != AM_SEEKING_AbsolutePositioning &&
            startBits != AM_SEEKING_RelativePositioning)
            return E_INVALIDARG;
    }
    // Start goes first because an incremental stop counts from the new start. From start 100 and
    // stop 500, a relative start of 50 with an incremental stop of 200 gives 150 and 350; a
    // relative stop of 200 would give 700.
    if (startBits == AM_SEEKING_AbsolutePositioning)
        *start = *pCurrent;
    else if (startBits == AM_SEEKING_RelativePositioning)
        *start += *pCurrent;
    if (stopBits == AM_SEEKING_AbsolutePositioning)
        *stop = *pStop;
    else if (stopBits == AM_SEEKING_IncrementalPositioning)
        *stop = *start + *pStop;
    else if (stopBits == AM_SEEKING_RelativePositioning)
        *stop += *pStop;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::SetPositions(LONGLONG* pCurrent, DWORD CurrentFlags, LONGLONG* pStop,
                                          DWORD StopFlags) {
    {
        // The lock covers the update only and is released before the Change calls, so they do not
        // run with it held. Both positions are already in place when the first of them runs.
        CAutoLock lock(m_pLock);
        HRESULT hr =
            ApplySeekingPositions(&m_rtStart, &m_rtStop, pCurrent, CurrentFlags, pStop, StopFlags);
        if (FAILED(hr)) return hr;
    }
    HRESULT hr = S_OK;
    if (StopFlags & AM_SEEKING_PositioningBitsMask) hr = ChangeStop();
    // A request that moves neither position calls no hook and returns S_OK.
    if (CurrentFlags & AM_SEEKING_PositioningBitsMask) hr = ChangeStart();
    return hr;
}

// Either pointer may be null. One lock spans both reads, so the pair cannot mix values from two
// different seeks.
STDMETHODIMP CSourceSeeking::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    CAutoLock lock(m_pLock);
    if (pCurrent) *pCurrent = m_rtStart;
    if (pStop) *pStop = m_rtStop;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    // The whole source counts as available, from 0 to the duration, which is kUnknownEnd until a
    // real one is set.
    if (pEarliest) *pEarliest = 0;
    if (pLatest) {
        CAutoLock lock(m_pLock);
        *pLatest = m_rtDuration;
    }
    return S_OK;
}

STDMETHODIMP CSourceSeeking::SetRate(double dRate) {
    {
        CAutoLock lock(m_pLock);
        // Stored before ChangeRate runs, so the hook can read the new rate from m_dRateSeeking.
        m_dRateSeeking = dRate;
    }
    return ChangeRate();
}

STDMETHODIMP CSourceSeeking::GetRate(double* pdRate) {
    CheckPointer(pdRate, E_POINTER);
    CAutoLock lock(m_pLock);
    *pdRate = m_dRateSeeking;
    return S_OK;
}

// No preroll is offered: the answer is 0 with a success code, so callers need no special case.
STDMETHODIMP CSourceSeeking::GetPreroll(LONGLONG* pPreroll) {
    CheckPointer(pPreroll, E_POINTER);
    *pPreroll = 0;
    return S_OK;
}
