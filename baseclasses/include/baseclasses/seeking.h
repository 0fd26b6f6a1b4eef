// The seeking helper of source filters: media time only, positions kept
// here, the source told of each change.
#pragma once

#include "baseclasses/combase.h"
#include "baseclasses/wxutil.h"
#include "dshow/dshow.h"

// The flag logic of IMediaSeeking::SetPositions, shared by every seeking
// object: checks the flags and pointers, then moves start and stop.
// E_POINTER or E_INVALIDARG leave both untouched.
HRESULT ApplySeekingPositions(REFERENCE_TIME* start, REFERENCE_TIME* stop, const LONGLONG* pCurrent,
                              DWORD CurrentFlags, const LONGLONG* pStop, DWORD StopFlags);

class CSourceSeeking : public IMediaSeeking, public CUnknown {
public:
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD CurrentFlags, LONGLONG* pStop,
                              DWORD StopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pPreroll) override;

protected:
    CSourceSeeking(CObjectName name, LPUNKNOWN pUnk, HRESULT* phr, CCritSec* pLock);

    virtual HRESULT ChangeStart() = 0;
    virtual HRESULT ChangeStop() = 0;
    virtual HRESULT ChangeRate() = 0;

    REFERENCE_TIME m_rtDuration;
    REFERENCE_TIME m_rtStart;
    REFERENCE_TIME m_rtStop;
    double m_dRateSeeking;
    DWORD m_dwSeekingCaps;
    CCritSec* m_pLock;
};
