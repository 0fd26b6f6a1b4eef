// Holds a critical section for a scope.
#pragma once

#include "win32/sync.h"

class CritSecLock {
public:
    explicit CritSecLock(CRITICAL_SECTION* cs) : m_cs(cs) { EnterCriticalSection(m_cs); }
    ~CritSecLock() { LeaveCriticalSection(m_cs); }
    CritSecLock(const CritSecLock&) = delete;
    CritSecLock& operator=(const CritSecLock&) = delete;

private:
    CRITICAL_SECTION* m_cs;
};
