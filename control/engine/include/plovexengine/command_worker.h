// Carries seek and play-state commands out on a thread of its own, so a
// burst of page requests collapses into the last one of each kind.
//
// Locking: m_lock guards the list only; commands run with it not held.
#pragma once

#include <atomic>
#include <memory>

#include "plovex/playback.h"
#include "win32/sync.h"

class CCommandWorker {
public:
    enum Kind : int { kSeek = 1, kState = 2 };
    enum Status : int { kWaiting = 1, kRunning = 2 };

    CCommandWorker() = default;
    ~CCommandWorker();
    CCommandWorker(const CCommandWorker&) = delete;
    CCommandWorker& operator=(const CCommandWorker&) = delete;

    void Create(IPlaybackAction* target);
    int QueueSeek(int positionLow, int positionHigh, int flags);
    int QueueState(int state, int positionLow, int positionHigh);
    HRESULT GetPendingSeek(int* outMs);
    HRESULT GetPendingState(int* outState);
    void Clear();
    // Waits up to stopWaitMs (60 s) for the thread. A thread that outlives
    // the wait keeps the shared state alive until it ends.
    void Stop();
    void SetStopWaitMs(DWORD ms) { m_stopWaitMs = ms; }

    struct Shared;  // the list, its lock and the wake event

private:
    std::shared_ptr<Shared> m_shared;
    HANDLE m_thread = nullptr;
    DWORD m_stopWaitMs = 60000;
};
