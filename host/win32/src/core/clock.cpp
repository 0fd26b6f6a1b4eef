/*
 * Answers time queries from two POSIX clocks. Tick counts and the performance counter use the
 * monotonic clock, which setting the system time does not move, while calendar time and FILETIME
 * use the realtime clock. The two groups have no common origin, so their values must not be mixed
 * in one calculation. No state is kept between calls.
 */
#include <time.h>

#include "win32/time.h"

namespace {

constexpr ULONGLONG kTicksPerSecond = 10000000;               // performance counter: 100 ns
constexpr ULONGLONG kUnixToFileTime = 116444736000000000ULL;  // 1601 -> 1970 in 100 ns

ULONGLONG MonotonicNanos() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000000000ULL + static_cast<ULONGLONG>(ts.tv_nsec);
}

void FillSystemTime(const struct tm& t, unsigned ms, LPSYSTEMTIME st) {
    st->wYear = static_cast<WORD>(t.tm_year + 1900);
    st->wMonth = static_cast<WORD>(t.tm_mon + 1);
    st->wDayOfWeek = static_cast<WORD>(t.tm_wday);
    st->wDay = static_cast<WORD>(t.tm_mday);
    st->wHour = static_cast<WORD>(t.tm_hour);
    st->wMinute = static_cast<WORD>(t.tm_min);
    st->wSecond = static_cast<WORD>(t.tm_sec);
    st->wMilliseconds = static_cast<WORD>(ms);
}

void CalendarTime(LPSYSTEMTIME st, bool local) {
    if (!st) return;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm t;
    if (local)
        localtime_r(&ts.tv_sec, &t);
    else
        gmtime_r(&ts.tv_sec, &t);
    FillSystemTime(t, static_cast<unsigned>(ts.tv_nsec / 1000000), st);
}

}  // namespace

extern "C" {

ULONGLONG GetTickCount64(void) { return MonotonicNanos() / 1000000ULL; }
// Wraps after 2^32 ms, about 49.7 days; unsigned subtraction of two readings still gives the right
// interval across one wrap.
DWORD GetTickCount(void) { return static_cast<DWORD>(GetTickCount64()); }
DWORD timeGetTime(void) { return static_cast<DWORD>(GetTickCount64()); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) return FALSE;
    // The divisor is 1000000000 / 10000000 = 100. A rate that does not divide a billion evenly
    // would make the counter disagree with QueryPerformanceFrequency.
    count->QuadPart = static_cast<LONGLONG>(MonotonicNanos() / (1000000000ULL / kTicksPerSecond));
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* freq) {
    if (!freq) return FALSE;
    freq->QuadPart = static_cast<LONGLONG>(kTicksPerSecond);
    return TRUE;
}

void GetSystemTime(LPSYSTEMTIME st) { CalendarTime(st, false); }
void GetLocalTime(LPSYSTEMTIME st) { CalendarTime(st, true); }

void GetSystemTimeAsFileTime(LPFILETIME ft) {
    if (!ft) return;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // Both parts are in 100 ns units before the epoch shift: 2 s and 500 ns give 20000005.
    ULONGLONG v = static_cast<ULONGLONG>(ts.tv_sec) * kTicksPerSecond +
                  static_cast<ULONGLONG>(ts.tv_nsec) / 100 + kUnixToFileTime;
    ft->dwLowDateTime = static_cast<DWORD>(v);
    ft->dwHighDateTime = static_cast<DWORD>(v >> 32);
}

}  // extern "C"
