// Clocks and multimedia timers on the monotonic clock.
#pragma once

#include "win32/types.h"

typedef UINT MMRESULT;
#define TIMERR_NOERROR 0u
#define TIMERR_NOCANDO 97u
#define MMSYSERR_NOERROR 0u
#define MMSYSERR_ERROR 1u
#define MMSYSERR_INVALPARAM 11u

#define TIME_ONESHOT 0x0000u
#define TIME_PERIODIC 0x0001u
#define TIME_CALLBACK_FUNCTION 0x0000u
#define TIME_CALLBACK_EVENT_SET 0x0010u
#define TIME_CALLBACK_EVENT_PULSE 0x0020u
#define TIME_KILL_SYNCHRONOUS 0x0100u

typedef struct timecaps_tag {
    UINT wPeriodMin;
    UINT wPeriodMax;
} TIMECAPS, *LPTIMECAPS;

// uTimerID, uMsg, dwUser, dw1, dw2
typedef void(CALLBACK* LPTIMECALLBACK)(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);

extern "C" {
RAVO_API DWORD GetTickCount(void);
RAVO_API ULONGLONG GetTickCount64(void);
RAVO_API DWORD timeGetTime(void);
RAVO_API BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
RAVO_API BOOL QueryPerformanceFrequency(LARGE_INTEGER* freq);

RAVO_API MMRESULT timeGetDevCaps(LPTIMECAPS caps, UINT size);
RAVO_API MMRESULT timeBeginPeriod(UINT period);
RAVO_API MMRESULT timeEndPeriod(UINT period);
// Callback runs on a timer thread of the layer; with TIME_CALLBACK_EVENT_SET
// or _PULSE the callback argument is an event handle. Answers 0 on failure.
RAVO_API MMRESULT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user,
                               UINT flags);
// Waits for a running callback of this timer to return (unless called from it).
RAVO_API MMRESULT timeKillEvent(UINT id);

RAVO_API void GetSystemTime(LPSYSTEMTIME st);
RAVO_API void GetLocalTime(LPSYSTEMTIME st);
RAVO_API void GetSystemTimeAsFileTime(LPFILETIME ft);
}
