/*
 * Implements a reference clock that counts in 100 ns units and advances by the milliseconds
 * timeGetTime has moved since the last reading. Callers leave advise requests in a schedule, and
 * one thread per clock sleeps until the next is due, hands the current time to the schedule and
 * works out the next wait. The object's lock guards the running time and the timer period, while
 * the schedule's event wakes the thread for changes and for shutdown. CSystemClock adds a class id
 * and a way to shift the time from outside.
 */
#include "refclock.h"

#include <atomic>

#include "ravobase/ravobase.h"
#include "win32/time.h"

// Falls back to 1 ms when the query fails or reports 0, so the result is never 0, the value that
// m_TimerResolution uses for no request.
UINT CBaseReferenceClock::MinimumPeriod() {
    TIMECAPS caps = {};
    return Ravo_TimeGetDevCaps(&caps, sizeof(caps)) == 0 && caps.wPeriodMin ? caps.wPeriodMin : 1;
}

// phr is written only on failure, so the caller has to start it with a success code and check it
// afterwards.
CBaseReferenceClock::CBaseReferenceClock(CObjectName name, LPUNKNOWN pUnk, HRESULT* phr)
    : CUnknown(name, pUnk) {
    HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_pSchedule = wake ? new (std::nothrow) CAMSchedule(wake) : nullptr;
    if (!m_pSchedule) {
        // Without a schedule nobody else holds the event, so it is closed here. Otherwise it has
        // been handed to the schedule.
        if (wake) CloseHandle(wake);
        if (phr) *phr = E_OUTOFMEMORY;
        return;
    }
    m_TimerResolution = MinimumPeriod();
    Ravo_TimeBeginPeriod(m_TimerResolution);
    // The time has to be seeded before the thread starts, because the thread calls GetPrivateTime.
    // One millisecond is 10000 units.
    m_dwPrevSystemTime = timeGetTime();
    m_rtPrivateTime = static_cast<REFERENCE_TIME>(m_dwPrevSystemTime) * 10000;
    m_hThread = Ravo_CreateThread(nullptr, 0, AdviseThreadFunction, this, 0, nullptr);
    if (!m_hThread) {
        delete m_pSchedule;
        m_pSchedule = nullptr;
        if (phr) *phr = E_FAIL;
        return;
    }
    Ravo_SetThreadPriority(m_hThread, THREAD_PRIORITY_TIME_CRITICAL);
}

CBaseReferenceClock::~CBaseReferenceClock() {
    if (m_TimerResolution) Ravo_TimeEndPeriod(m_TimerResolution);
    if (m_hThread) {
        // The flag is set before the event, so the woken thread sees it and leaves its loop. The
        // schedule may be deleted only after the thread has ended, since the thread uses it until
        // then.
        m_bAbort = true;
        SetEvent(m_pSchedule->GetEvent());
        Ravo_CloseThread(m_hThread);  // waits for the thread to end
        m_hThread = nullptr;
    }
    delete m_pSchedule;
}

STDMETHODIMP CBaseReferenceClock::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), ppv);
    if (riid == IID_IReferenceClockTimerControl)
        return GetInterface(static_cast<IReferenceClockTimerControl*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

REFERENCE_TIME CBaseReferenceClock::GetPrivateTime() {
    // GetTime calls this with the lock already held and so relies on the lock being re-entrant.
    CAutoLock lock(this);
    DWORD now = timeGetTime();
    // The unsigned subtraction survives the wrap of the 32-bit counter: from 0xFFFFFFF0 to 0x10
    // gives 0x20, so 32 ms or 320000 units are added. The signed cast lets a small step back count
    // as negative. Readings have to be less than 2^31 ms apart for this to hold.
    m_rtPrivateTime +=
        static_cast<REFERENCE_TIME>(static_cast<int32_t>(now - m_dwPrevSystemTime)) * 10000;
    m_dwPrevSystemTime = now;
    return m_rtPrivateTime;
}

STDMETHODIMP CBaseReferenceClock::GetTime(REFERENCE_TIME* pTime) {
    CheckPointer(pTime, E_POINTER);
    CAutoLock lock(this);
    REFERENCE_TIME now = GetPrivateTime();
    // Callers never see time run backwards. If SetTimeDelta moved the clock back, or no time has
    // passed, they get the last value again with S_FALSE until the private time overtakes it.
    if (now > m_rtLastGotTime) {
        m_rtLastGotTime = now;
        *pTime = now;
        return S_OK;
    }
    *pTime = m_rtLastGotTime;
    return S_FALSE;
}

STDMETHODIMP CBaseReferenceClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime,
                                             HEVENT hEvent, DWORD_PTR* pdwAdviseCookie) {
    CheckPointer(pdwAdviseCookie, E_POINTER);
    *pdwAdviseCookie = 0;
    // The sum is checked without overflowing.
    REFERENCE_TIME at = 0;
    // kMaxTime is excluded because the thread reads it as nothing pending.
    if (__builtin_add_overflow(baseTime, streamTime, &at) || at <= 0 || at >= kMaxTime)
        return E_INVALIDARG;
    *pdwAdviseCookie = m_pSchedule->AddAdvisePacket(at, 0, reinterpret_cast<HANDLE>(hEvent), false);
    // A cookie of 0 means that no request was added, so it doubles as the failure mark.
    return *pdwAdviseCookie ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBaseReferenceClock::AdvisePeriodic(REFERENCE_TIME startTime,
                                                 REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                                                 DWORD_PTR* pdwAdviseCookie) {
    CheckPointer(pdwAdviseCookie, E_POINTER);
    *pdwAdviseCookie = 0;
    // The start is an absolute clock time, not an offset from now, and a period of 0 is refused.
    if (startTime <= 0 || periodTime <= 0 || startTime >= kMaxTime) return E_INVALIDARG;
    *pdwAdviseCookie = m_pSchedule->AddAdvisePacket(startTime, periodTime,
                                                    reinterpret_cast<HANDLE>(hSemaphore), true);
    return *pdwAdviseCookie ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBaseReferenceClock::Unadvise(DWORD_PTR dwAdviseCookie) {
    return m_pSchedule->Unadvise(dwAdviseCookie);
}

HRESULT CBaseReferenceClock::SetTimeDelta(const REFERENCE_TIME& delta) {
    CAutoLock lock(this);
    m_rtPrivateTime += delta;
    // After a jump forward of more than 0.5 ms the thread's current wait is too long, so it is
    // woken to work out a new one. After a shift back it merely wakes early and waits again.
    if (delta > 5000 && m_pSchedule->GetAdviseCount() > 0) SetEvent(m_pSchedule->GetEvent());
    return S_OK;
}

STDMETHODIMP CBaseReferenceClock::SetDefaultTimerResolution(REFERENCE_TIME timerResolution) {
    CAutoLock lock(this);
    if (timerResolution == 0) {
        // Zero withdraws the request for a finer timer. The stored 0 keeps the destructor from
        // ending the period a second time.
        if (m_TimerResolution) Ravo_TimeEndPeriod(m_TimerResolution);
        m_TimerResolution = 0;
        return S_OK;
    }
    REFERENCE_TIME ms = timerResolution / 10000;
    UINT minimum = MinimumPeriod();
    // Whole milliseconds, held between the device minimum and 0x7FFFFFFF. With a minimum of 1,
    // 50000 units give 5 ms, and 5000 units round down to 0 and so become 1 ms.
    UINT period = ms > minimum ? (ms > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<UINT>(ms)) : minimum;
    if (period != m_TimerResolution) {
        // A period has to be ended with the same value it was begun with, so this comes before the
        // field is overwritten.
        if (m_TimerResolution) Ravo_TimeEndPeriod(m_TimerResolution);
        m_TimerResolution = period;
        Ravo_TimeBeginPeriod(period);
    }
    return S_OK;
}

STDMETHODIMP CBaseReferenceClock::GetDefaultTimerResolution(REFERENCE_TIME* pTimerResolution) {
    CheckPointer(pTimerResolution, E_POINTER);
    CAutoLock lock(this);
    *pTimerResolution = static_cast<REFERENCE_TIME>(m_TimerResolution) * 10000;
    return S_OK;
}

DWORD WINAPI CBaseReferenceClock::AdviseThreadFunction(LPVOID param) {
    static_cast<CBaseReferenceClock*>(param)->AdviseThread();
    return 0;
}

void CBaseReferenceClock::AdviseThread() {
    DWORD wait = INFINITE;
    while (!m_bAbort) {
        // Returns when the event is set or the next request is nearly due. The event resets
        // itself, so one signal gives one pass.
        WaitForSingleObject(m_pSchedule->GetEvent(), wait);
        // Checked again because the destructor may have caused this wake-up.
        if (m_bAbort) break;
        REFERENCE_TIME now = GetPrivateTime();
        // Looks 1 ms ahead, so requests due within the next millisecond are treated as due now
        // rather than after another very short wait.
        REFERENCE_TIME next = m_pSchedule->Advise(now + 10000);
        // Rounds down to whole milliseconds: a request 25000 units away gives a wait of 2 ms, and
        // the remaining 5000 units then fall within the 1 ms look-ahead.
        REFERENCE_TIME ms = (next - now) / 10000;
        // With nothing pending, or a distance that does not fit a timeout, the thread sleeps until
        // the event is set.
        wait = next == kMaxTime || ms < 0 || ms >= static_cast<REFERENCE_TIME>(INFINITE)
                   ? INFINITE
                   : static_cast<DWORD>(ms);
    }
}

// A failure inside the constructor still returns an object and is reported through phr alone, so
// the caller has to check both.
CUnknown* CSystemClock::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    CSystemClock* clock = new (std::nothrow) CSystemClock(NAME("System clock"), pUnk, phr);
    if (!clock && phr) *phr = E_OUTOFMEMORY;
    return clock;
}

CSystemClock::CSystemClock(CObjectName name, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseReferenceClock(name, pUnk, phr) {}

STDMETHODIMP CSystemClock::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
    if (riid == IID_IAMClockAdjust) return GetInterface(static_cast<IAMClockAdjust*>(this), ppv);
    return CBaseReferenceClock::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CSystemClock::GetClassID(CLSID* pClsID) {
    CheckPointer(pClsID, E_POINTER);
    *pClsID = CLSID_SystemClock;
    return S_OK;
}

// Shifts the clock by a relative amount. A negative delta makes GetTime repeat its last value for
// a while instead of going back.
STDMETHODIMP CSystemClock::SetClockDelta(REFERENCE_TIME rtDelta) { return SetTimeDelta(rtDelta); }
