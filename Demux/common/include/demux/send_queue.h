// One delivery thread per active output pin: samples, new segments and end
// of stream reach the downstream pin in the order they were queued, while
// the pull thread goes on reading.
#pragma once

#include <atomic>
#include <deque>

#include "baseclasses/amfilter.h"

namespace demux {

class CSendQueue;

// What the owner of a queue may add around each delivery (logging, pacing).
class ISendQueueHooks {
public:
    // Before the sample goes downstream; queued = entries still waiting.
    virtual void BeforeSend(IMediaSample* sample, REFERENCE_TIME start, bool timed, int queued) = 0;
    virtual void AfterSend(IMediaSample* sample, bool timed, HRESULT hr) = 0;
    // A timed sample is next, its start already the queue's LastStart: the
    // owner may hold it back here (pacing against a peer queue).
    virtual void BeforeDeliver(CSendQueue*) {}

protected:
    ~ISendQueueHooks() = default;
};

// Lock order: the queue's lock is a leaf; no downstream call is made under it.
class CSendQueue {
public:
    // hooks may be null; *phr receives a creation failure.
    CSendQueue(IPin* pInputPin, ISendQueueHooks* hooks, HRESULT* phr);
    ~CSendQueue();

    // Take the sample's reference; during a flush the samples are dropped
    // at once (S_FALSE).
    HRESULT Receive(IMediaSample* pSample);
    HRESULT ReceiveMultiple(IMediaSample** ppSamples, LONG nSamples, LONG* nProcessed);
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);
    HRESULT EndOfStream();
    HRESULT BeginFlush();
    HRESULT EndFlush();

    int QueuedCount();
    // Start time of the last sample handed downstream (0 after a flush).
    REFERENCE_TIME LastStart() const { return m_tLastStart.load(); }
    bool IsFlushing() const { return m_bFlushing.load(); }
    bool HasEnded() const { return m_bEnded.load(); }
    bool IsTerminating() const { return m_bTerminating.load(); }

    CSendQueue(const CSendQueue&) = delete;
    CSendQueue& operator=(const CSendQueue&) = delete;

private:
    enum class EntryKind { Sample, EndOfStream, NewSegment };
    struct Entry {
        EntryKind kind;
        IMediaSample* sample;
        REFERENCE_TIME tStart, tStop;
        double dRate;
    };

    static DWORD WINAPI InitialThreadProc(LPVOID pv);
    DWORD ThreadProc();
    void Drop(IMediaSample* sample);  // under the lock
    void FreeQueued();                // under the lock
    void Wake();                      // under the lock

    CCritSec m_lock;
    IPin* m_pPin;               // referenced
    IMemInputPin* m_pInputPin;  // referenced
    ISendQueueHooks* m_pHooks;
    std::deque<Entry> m_entries;
    HANDLE m_hSem = nullptr;
    CAMEvent m_evFlushComplete;
    HANDLE m_hThread = nullptr;
    LONG m_lWaiting = 0;
    std::atomic<bool> m_bFlushing{false};
    bool m_bFlushed = true;
    bool m_bTerminate = false;
    std::atomic<bool> m_bEnded{false};
    std::atomic<bool> m_bTerminating{false};
    HRESULT m_hr = S_OK;
    AM_MEDIA_TYPE* m_pPendingType = nullptr;
    std::atomic<REFERENCE_TIME> m_tLastStart{0};
};

}  // namespace demux
