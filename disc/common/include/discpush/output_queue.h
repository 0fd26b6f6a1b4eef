// A disc source pin's delivery thread and packet list: samples, new segments
// and end of stream reach the downstream pin in queued order, each sample
// passing the pin's pre-delivery hook first. Shared by the DVD and Blu-ray
// sources' push frameworks.
#pragma once

#include <cstdint>
#include <deque>

#include "baseclasses/amfilter.h"

// The hooks a pin calls around each delivery, copied at the pin's creation.
// The pre-delivery hook answers the sample's data length: 0 drops the sample
// (or, with deliverEmpty, sends it with no data), a negative answer drops it
// and ends the stream downstream.
struct NavHookRecord {
    LONG (*preDeliver)(IMediaSample* sample, void* context);
    void (*postDeliver)(IMediaSample* sample, void* context);
    uintptr_t word;  // carried, read by nothing
    void* context;
    bool deliverEmpty = false;
};

// Where the queue's log lines go: a printf-style print and the module's tag.
struct QueueLog {
    void (*print)(const char* format, ...) = nullptr;
    const char* tag = "";
};

// Lock order: the queue lock is innermost, taken after the filter's locks,
// and never held across a call downstream or into the hooks: a downstream
// call may block (a paused renderer) or report to the graph, and the flush
// that would end it takes this lock first.
class COutputQueueEx {
public:
    COutputQueueEx(IPin* inputPin, const NavHookRecord& hooks, const char* pinName,
                   const QueueLog& log, HRESULT* phr);
    ~COutputQueueEx();

    // Takes over one reference of each sample.
    HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed);
    void NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    void SendAnyway();
    // Queues end of stream unless a delivery has failed.
    void EOS();
    void BeginFlush();
    void EndFlush();

    // A sample has gone downstream since the last flush.
    bool Delivered() const { return m_delivered; }
    HRESULT LastResult();

    COutputQueueEx(const COutputQueueEx&) = delete;
    COutputQueueEx& operator=(const COutputQueueEx&) = delete;

private:
    enum class PacketKind { Sample, Wake, EndOfStream, NewSegment };
    struct Packet {
        PacketKind kind;
        IMediaSample* sample;
        REFERENCE_TIME start, stop;
        double rate;
    };

    static DWORD WINAPI InitialThreadProc(LPVOID self);
    DWORD ThreadProc();
    // The sample's length after the hook; negative: drop it.
    LONG HookLength(IMediaSample* sample, bool* endStream);
    void FreePackets();  // under the lock
    void Signal();       // under the lock

    CCritSec m_lock;
    NavHookRecord m_hooks;
    QueueLog m_log;
    IPin* m_pin;               // referenced
    IMemInputPin* m_inputPin;  // referenced
    std::deque<Packet> m_packets;
    HANDLE m_semaphore = nullptr;
    HANDLE m_thread = nullptr;
    bool m_flushing = false;
    bool m_flushed = true;
    LONG m_waiting = 0;
    bool m_terminate = false;
    std::atomic<bool> m_delivered{false};
    HRESULT m_lastResult = S_OK;
    CAMEvent m_flushComplete;
    char m_name[32] = {};
};
