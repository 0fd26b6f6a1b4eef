/*
 * Keeps a reference clock in 100 ns units that runs on wall time, on the amount of audio queued,
 * or stands still, depending on the mode. The time is m_base plus what has passed since
 * m_wallBase, and each change of mode or anchor first folds the elapsed part into m_base. One lock
 * guards the clock state and the table of advises. A thread of the object's own compares that
 * table with the current time and signals the events and semaphores that are due.
 */
#include "audio_clock.h"

#include <algorithm>

#include "win32/sync.h"

namespace {
REFERENCE_TIME Since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                t)
               .count() /
           100;
}
}  // namespace

CAudioClock::CAudioClock(LPUNKNOWN pUnk, HRESULT* phr)
    : CUnknown(NAME("audio clock"), pUnk, phr), m_wallBase(Wall::now()) {
    m_base = std::chrono::duration_cast<std::chrono::nanoseconds>(m_wallBase.time_since_epoch())
                 .count() /
             100;
    m_last = m_base;
    // Started last, because AdviseLoop reads the base and the last time at once.
    m_thread = std::thread([this] { AdviseLoop(); });
}

CAudioClock::~CAudioClock() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bExit = true;
    }
    m_wake.notify_all();
    // The thread uses the members, so it must end before they are destroyed.
    m_thread.join();
}

STDMETHODIMP CAudioClock::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

REFERENCE_TIME CAudioClock::ConsumedLocked() {
    if (m_mode != Mode::kAudio) return 0;
    // In real time the queue plays at wall speed and the clock stops when it runs out; otherwise
    // queued audio counts as played at once.
    return m_realTime ? std::min(m_queued, Since(m_wallBase)) : m_queued;
}

REFERENCE_TIME CAudioClock::NowLocked() {
    REFERENCE_TIME t = m_base;
    if (m_mode == Mode::kFreeRunning)
        t += Since(m_wallBase);
    else if (m_mode == Mode::kAudio)
        t += ConsumedLocked();
    // Keeps the time from running backwards, whatever happens to the base.
    m_last = std::max(m_last, t);
    return m_last;
}

// Restarts the count from the present without a jump. With 500,000 queued and 200,000 played in
// real time, m_base grows by 200,000 and 300,000 stays queued. Both values must be read before
// m_wallBase is reset, or the elapsed part would be lost.
void CAudioClock::Rebase() {
    const REFERENCE_TIME consumed = ConsumedLocked();
    const REFERENCE_TIME now = NowLocked();
    m_queued = m_mode == Mode::kAudio ? m_queued - consumed : 0;
    m_base = now;
    m_wallBase = Wall::now();
}

void CAudioClock::SetMode(Mode mode, bool realTime) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Must run while the old mode still holds, since that mode decides how much time has
        // passed. It also clears what was queued outside kAudio, so audio has to be queued after
        // the switch.
        Rebase();
        if (mode != Mode::kAudio) m_queued = 0;
        m_mode = mode;
        m_realTime = realTime;
    }
    m_wake.notify_all();
}

void CAudioClock::Anchor(REFERENCE_TIME anchor) {
    std::lock_guard<std::mutex> lock(m_lock);
    Rebase();
    // An anchor earlier than the present time has no effect.
    m_base = std::max(m_base, anchor);
}

void CAudioClock::Queue(REFERENCE_TIME duration) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_queued += duration;
    }
    // Without real time the clock jumps by the whole duration, so advises may be due right now.
    m_wake.notify_all();
}

void CAudioClock::DropQueued() {
    std::lock_guard<std::mutex> lock(m_lock);
    Rebase();
    // The part already played is in m_base by now, so only the unplayed rest is dropped.
    m_queued = 0;
}

REFERENCE_TIME CAudioClock::Lead() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_mode == Mode::kAudio ? m_queued - ConsumedLocked() : 0;
}

STDMETHODIMP CAudioClock::GetTime(REFERENCE_TIME* pTime) {
    CheckPointer(pTime, E_POINTER);
    std::lock_guard<std::mutex> lock(m_lock);
    const REFERENCE_TIME before = m_last;
    *pTime = NowLocked();
    return *pTime == before ? S_FALSE : S_OK;
}

STDMETHODIMP CAudioClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime,
                                     HEVENT hEvent, DWORD_PTR* pdwAdviseCookie) {
    CheckPointer(pdwAdviseCookie, E_POINTER);
    *pdwAdviseCookie = 0;
    if (!hEvent || baseTime + streamTime <= 0) return E_INVALIDARG;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        *pdwAdviseCookie = m_nextCookie++;
        // A period of 0 marks a single advise, which AdviseLoop removes once it has fired.
        m_advises[*pdwAdviseCookie] = {baseTime + streamTime, 0, reinterpret_cast<HANDLE>(hEvent)};
    }
    m_wake.notify_all();
    return S_OK;
}

STDMETHODIMP CAudioClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                         HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) {
    CheckPointer(pdwAdviseCookie, E_POINTER);
    *pdwAdviseCookie = 0;
    if (!hSemaphore || startTime < 0 || periodTime <= 0) return E_INVALIDARG;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        *pdwAdviseCookie = m_nextCookie++;
        m_advises[*pdwAdviseCookie] = {startTime, periodTime, reinterpret_cast<HANDLE>(hSemaphore)};
    }
    m_wake.notify_all();
    return S_OK;
}

STDMETHODIMP CAudioClock::Unadvise(DWORD_PTR dwAdviseCookie) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Handles are signalled under the same lock, so after this returns the thread no longer
    // signals for this cookie. A single advise that has fired gives S_FALSE.
    return m_advises.erase(dwAdviseCookie) ? S_OK : S_FALSE;
}

void CAudioClock::AdviseLoop() {
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_bExit) {
        const REFERENCE_TIME now = NowLocked();
        REFERENCE_TIME next = now + 10 * 10000;
        for (auto it = m_advises.begin(); it != m_advises.end();) {
            Advise& a = it->second;
            if (a.time <= now) {
                if (a.period) {
                    ReleaseSemaphore(a.handle, 1, nullptr);
                    // Moves one period per pass, so a late advise catches up with one release in
                    // each pass.
                    a.time += a.period;
                } else {
                    SetEvent(a.handle);
                    it = m_advises.erase(it);
                    continue;
                }
            }
            next = std::min(next, a.time);
            ++it;
        }
        // Audio time moves with the sink, so look again at least every 10 ms.
        const REFERENCE_TIME wait = std::clamp<REFERENCE_TIME>(next - now, 10000, 10 * 10000);
        // The wait is 1 to 10 ms, and dividing by 10 gives microseconds: 35,000 units become
        // 3,500. The lower bound keeps an overdue periodic advise from spinning.
        m_wake.wait_for(lock, std::chrono::microseconds(wait / 10));
    }
}
