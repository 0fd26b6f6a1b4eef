// The reference clock on the system's millisecond timer, with its advise
// thread.
#pragma once

#include <atomic>

#include "baseclasses/combase.h"
#include "baseclasses/wxutil.h"
#include "dshow/dshow.h"
#include "schedule.h"

// Serves a reference time and keeps the pending advises in a CAMSchedule, which the advise thread
// works through. AdviseTime and AdvisePeriodic give back a cookie, and Unadvise takes that cookie
// to cancel. CSystemClock builds on this base and adds IAMClockAdjust, for shifting the clock, and
// IPersist.
class CBaseReferenceClock : public CUnknown,
                            public IReferenceClock,
                            public CCritSec,
                            public IReferenceClockTimerControl {
public:
    CBaseReferenceClock(CObjectName name, LPUNKNOWN pUnk, HRESULT* phr);
    ~CBaseReferenceClock() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override;
    STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                            DWORD_PTR* pdwAdviseCookie) override;
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) override;
    STDMETHODIMP Unadvise(DWORD_PTR dwAdviseCookie) override;
    STDMETHODIMP SetDefaultTimerResolution(REFERENCE_TIME timerResolution) override;
    STDMETHODIMP GetDefaultTimerResolution(REFERENCE_TIME* pTimerResolution) override;

    HRESULT SetTimeDelta(const REFERENCE_TIME& delta);
    REFERENCE_TIME GetPrivateTime();
    CAMSchedule* GetSchedule() const { return m_pSchedule; }

private:
    // Static because a Win32 thread start routine is a plain function; the object can reach it
    // only through param.
    static DWORD WINAPI AdviseThreadFunction(LPVOID param);
    void AdviseThread();
    static UINT MinimumPeriod();

    REFERENCE_TIME m_rtLastGotTime = 0;
    REFERENCE_TIME m_rtPrivateTime = 0;
    // A 32-bit millisecond count wraps after about 49.7 days. Unsigned subtraction still gives the
    // right distance across the wrap: 5 - 0xFFFFFFFB is 10.
    DWORD m_dwPrevSystemTime = 0;
    UINT m_TimerResolution = 0;
    std::atomic<bool> m_bAbort{false};
    RavoSyncHandle* m_hThread = nullptr;
    CAMSchedule* m_pSchedule = nullptr;
};

class CSystemClock : public CBaseReferenceClock, public IAMClockAdjust, public IPersist {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    CSystemClock(CObjectName name, LPUNKNOWN pUnk, HRESULT* phr);

    // Needed again here: the two added interfaces bring their own pure virtual IUnknown methods,
    // which the base class's versions do not override.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP GetClassID(CLSID* pClsID) override;
    STDMETHODIMP SetClockDelta(REFERENCE_TIME rtDelta) override;
};
