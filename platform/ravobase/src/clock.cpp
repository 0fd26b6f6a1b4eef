// The microsecond clock, calendar time and the multimedia timer calls.
#include <ctime>

#include "ravobase/runtime.h"
#include "win32/time.h"

// count x 1000000 / frequency, split into whole seconds and a remainder so
// the product cannot overflow after a long uptime.
RAVO_EXPORT ULONGLONG Ravo_GetTime(void) {
    LARGE_INTEGER count, frequency;
    // A zero frequency would divide by zero below, so it answers 0 like a failed query.
    if (!QueryPerformanceCounter(&count) || !QueryPerformanceFrequency(&frequency) ||
        frequency.QuadPart <= 0)
        return 0;
    ULONGLONG c = static_cast<ULONGLONG>(count.QuadPart);
    ULONGLONG f = static_cast<ULONGLONG>(frequency.QuadPart);
    // With c = 25000000 and f = 10000000, the whole seconds give 2000000 and the remainder 5000000
    // gives 500000, together 2500000.
    return c / f * 1000000u + c % f * 1000000u / f;
}

RAVO_EXPORT int Ravo_GetCurTime(RavoTimeRecord* record) {
    if (!record) return 0;
    std::time_t now = std::time(nullptr);
    // On failure the record keeps its old seconds.
    if (now == static_cast<std::time_t>(-1)) return 0;
    record->seconds = static_cast<LONGLONG>(now);
    return 1;
}

// Subtracts as 64-bit integers before converting: 100 and 160 give 60.0, swapped they give -60.0.
RAVO_EXPORT double Ravo_DiffTime(RavoTimeRecord a, RavoTimeRecord b) {
    return static_cast<double>(b.seconds - a.seconds);
}

RAVO_EXPORT MMRESULT Ravo_TimeGetDevCaps(LPTIMECAPS caps, UINT size) {
    return timeGetDevCaps(caps, size);
}

// Each successful call needs a matching Ravo_TimeEndPeriod with the same period.
RAVO_EXPORT MMRESULT Ravo_TimeBeginPeriod(UINT period) { return timeBeginPeriod(period); }

RAVO_EXPORT MMRESULT Ravo_TimeEndPeriod(UINT period) { return timeEndPeriod(period); }

RAVO_EXPORT MMRESULT Ravo_TimeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback,
                                       DWORD_PTR user, UINT flags) {
    return timeSetEvent(delay, resolution, callback, user, flags);
}

RAVO_EXPORT int Ravo_TimeKillEvent(UINT id) {
    MMRESULT r = timeKillEvent(id);
    // Only the invalid-parameter code is remapped; success stays 0.
    return r == MMSYSERR_INVALPARAM ? -2 : static_cast<int>(r);
}
