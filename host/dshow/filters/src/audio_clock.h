// A reference clock driven by the audio its renderer's sink consumed. While
// no audio plays it follows the system's monotonic time (stopped, drained)
// or stands (paused); it never goes back. Advise requests are served by a
// thread of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "baseclasses/combase.h"
#include "dshow/dshow.h"

class CAudioClock final : public CUnknown, public IReferenceClock {
public:
    // pUnk: the renderer that owns the clock (it holds the references).
    CAudioClock(LPUNKNOWN pUnk, HRESULT* phr);
    ~CAudioClock() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override;
    STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                            DWORD_PTR* pdwAdviseCookie) override;
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) override;
    STDMETHODIMP Unadvise(DWORD_PTR dwAdviseCookie) override;

    enum class Mode { kFreeRunning, kStanding, kAudio };
    // kAudio: the time is the anchor plus the audio consumed since; realTime
    // says whether the sink consumes at the rate of the system clock or at
    // once.
    void SetMode(Mode mode, bool realTime = true);
    // Starts counting audio from at least `anchor`.
    void Anchor(REFERENCE_TIME anchor);
    // Audio handed to the sink since the anchor.
    void Queue(REFERENCE_TIME duration);
    // Drops audio handed over but not consumed (a flush).
    void DropQueued();
    // Audio handed over and not yet consumed.
    REFERENCE_TIME Lead();

private:
    struct Advise {
        REFERENCE_TIME time;
        REFERENCE_TIME period;  // 0: one shot
        HANDLE handle;
    };
    typedef std::chrono::steady_clock Wall;
    REFERENCE_TIME NowLocked();
    REFERENCE_TIME ConsumedLocked();
    void Rebase();  // under m_lock
    void AdviseLoop();

    std::mutex m_lock;
    std::condition_variable m_wake;
    Mode m_mode = Mode::kFreeRunning;
    bool m_realTime = true;
    REFERENCE_TIME m_base = 0;  // the time at m_wallBase
    Wall::time_point m_wallBase;
    REFERENCE_TIME m_queued = 0;  // audio since m_wallBase
    REFERENCE_TIME m_last = 0;    // last time answered
    std::map<DWORD_PTR, Advise> m_advises;
    DWORD_PTR m_nextCookie = 1;
    bool m_bExit = false;
    std::thread m_thread;
};
