// An output pin's delivery queue: samples, new segments and end of stream
// reach the downstream pin in order, either directly on the caller's thread
// or from a thread of the queue's own (chosen by the downstream pin's
// ReceiveCanBlock when automatic).
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "baseclasses/wxlist.h"
#include "baseclasses/wxutil.h"
#include "dshow/dshow.h"

// Lock order: the caller's pin locks, then the queue's lock. No downstream
// call is made under the queue's lock.
class COutputQueue {
public:
    // bAuto: a thread when the downstream Receive can block, else direct
    // delivery; otherwise bQueue decides. Samples go down in batches of
    // lBatchSize (bBatchExact: only full batches, until SendAnyway or end of
    // stream). lListSize and dwPriority are accepted for compatibility.
    COutputQueue(IPin* pInputPin, HRESULT* phr, BOOL bAuto = TRUE, BOOL bQueue = TRUE,
                 LONG lBatchSize = 1, BOOL bBatchExact = FALSE,
                 LONG lListSize = CBaseList::DEFAULTCACHE,
                 DWORD dwPriority = THREAD_PRIORITY_NORMAL, bool bFlushingOpt = false);
    ~COutputQueue();

    // Take over one reference of each sample. After a delivery failed,
    // samples are released and that failure answered until a flush.
    HRESULT Receive(IMediaSample* pSample);
    HRESULT ReceiveMultiple(IMediaSample** ppSamples, LONG nSamples, LONG* nSamplesProcessed);
    void NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);
    void EOS();
    // Sends a partial batch.
    void SendAnyway();
    // Drops what is queued and passes the flush downstream; EndFlush waits
    // until the thread has let go of every sample, then clears the failure.
    void BeginFlush();
    void EndFlush();
    // Drops what is queued and clears the failure (no downstream call).
    void Reset();
    BOOL IsIdle();
    // Signalled each time the thread takes an item.
    void SetPopEvent(HANDLE hEvent);
    bool IsQueued() const { return m_bQueue; }

    COutputQueue(const COutputQueue&) = delete;
    COutputQueue& operator=(const COutputQueue&) = delete;

private:
    enum class Kind { Sample, Segment, EndOfStream, Send };
    struct Item {
        Kind kind;
        IMediaSample* sample;
        REFERENCE_TIME start, stop;
        double rate;
    };

    void ThreadProc();
    // Delivers the batch (caller's thread or the queue's); no lock held.
    HRESULT DeliverBatch(std::vector<IMediaSample*>& batch);
    void DropQueued();  // under m_lock

    IPin* m_pPin;               // referenced
    IMemInputPin* m_pInputPin;  // referenced
    bool m_bQueue = false;
    const LONG m_lBatchSize;
    const bool m_bBatchExact;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Item> m_items;
    std::vector<IMediaSample*> m_batch;  // waiting for a full batch
    HRESULT m_hr = S_OK;
    bool m_bFlushing = false;
    bool m_bTerminate = false;
    bool m_bBusy = false;  // the thread is delivering
    HANDLE m_hPopEvent = nullptr;
    std::thread m_thread;
};
