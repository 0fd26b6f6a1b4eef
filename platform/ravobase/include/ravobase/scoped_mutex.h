// Holds a Ravobase mutex variable for a scope.
#pragma once

#include "ravobase/sync.h"

class RavoScopedMutex {
public:
    explicit RavoScopedMutex(RavoSyncHandle** mutex) : m_mutex(mutex) { Ravo_EnterMutex(m_mutex); }
    ~RavoScopedMutex() { Ravo_LeaveMutex(m_mutex); }
    RavoScopedMutex(const RavoScopedMutex&) = delete;
    RavoScopedMutex& operator=(const RavoScopedMutex&) = delete;

private:
    RavoSyncHandle** m_mutex;
};
