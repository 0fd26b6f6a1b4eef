// The objects' locks: recursive critical sections, held for a scope.
#pragma once

#include "win32/sync.h"

namespace avcore {

// Entering again from the owning thread must work: CVQDecoder::Flush calls Reset while it already
// holds this lock.
class CCritSec {
public:
    CCritSec() { InitializeCriticalSection(&cs_); }
    ~CCritSec() { DeleteCriticalSection(&cs_); }
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;
    void Enter() { EnterCriticalSection(&cs_); }
    void Leave() { LeaveCriticalSection(&cs_); }

private:
    CRITICAL_SECTION cs_;
};

// Leaves the section on every way out of the scope; the CCritSec must outlive it, being held by
// reference.
class CHold {
public:
    explicit CHold(CCritSec& lock) : lock_(lock) { lock_.Enter(); }
    ~CHold() { lock_.Leave(); }
    CHold(const CHold&) = delete;
    CHold& operator=(const CHold&) = delete;

private:
    CCritSec& lock_;
};

}  // namespace avcore
