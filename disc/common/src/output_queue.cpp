// The pin's delivery thread; control packets (wake, new segment, end of
// stream) travel in the same list as the samples.
#include "discpush/output_queue.h"

#include <cstdio>
#include <cstring>

// The do/while wrapper makes the macro one statement, so it can follow an unbraced if; its
// arguments are evaluated only when a print function is set.
#define QUEUE_LOG(...)                             \
    do {                                           \
        if (m_log.print) m_log.print(__VA_ARGS__); \
    } while (0)

// Writes phr only on failure, so an error already stored there survives a success. A partly built
// queue can still be destroyed, since whatever was not obtained stays null.
COutputQueueEx::COutputQueueEx(IPin* inputPin, const NavHookRecord& hooks, const char* pinName,
                               const QueueLog& log, HRESULT* phr)
    : m_hooks(hooks), m_log(log), m_pin(inputPin), m_inputPin(nullptr) {
    std::snprintf(m_name, sizeof m_name, "%s", pinName ? pinName : "");
    HRESULT hr =
        inputPin ? inputPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_inputPin))
                 : E_POINTER;
    if (SUCCEEDED(hr)) {
        m_pin->AddRef();
        m_semaphore = CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr);
        if (!m_semaphore) hr = E_OUTOFMEMORY;
    } else {
        m_pin = nullptr;
    }
    if (SUCCEEDED(hr)) {
        DWORD id = 0;
        // Created last, because the thread may run at once and uses the name, pins and semaphore
        // set above.
        m_thread = CreateThread(nullptr, 0, &COutputQueueEx::InitialThreadProc, this, 0, &id);
        if (!m_thread) hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr) && phr) *phr = hr;
}

// The thread is joined outside the lock, which it needs to see m_terminate; the semaphore and pins
// it uses are released only after that.
COutputQueueEx::~COutputQueueEx() {
    {
        CAutoLock lock(&m_lock);
        m_terminate = true;
        Signal();
        if (m_semaphore) ReleaseSemaphore(m_semaphore, 1, nullptr);
    }
    if (m_thread) {
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
    }
    FreePackets();
    if (m_semaphore) CloseHandle(m_semaphore);
    if (m_inputPin) m_inputPin->Release();
    if (m_pin) m_pin->Release();
}

DWORD WINAPI COutputQueueEx::InitialThreadProc(LPVOID self) {
    return static_cast<COutputQueueEx*>(self)->ThreadProc();
}

// Gives one permit per counted waiter and clears the count, so three packets queued before the
// sleeping thread wakes release one permit, not three.
void COutputQueueEx::Signal() {
    if (m_waiting) ReleaseSemaphore(m_semaphore, m_waiting, nullptr);
    m_waiting = 0;
}

void COutputQueueEx::FreePackets() {
    for (Packet& p : m_packets)
        if (p.kind == PacketKind::Sample) p.sample->Release();
    m_packets.clear();
}

HRESULT COutputQueueEx::LastResult() {
    CAutoLock lock(&m_lock);
    return m_lastResult;
}

DWORD COutputQueueEx::ThreadProc() {
    QUEUE_LOG("%s COutputQueueEx::ThreadProc(%s) start", m_log.tag, m_name);
    for (;;) {
        Packet p{PacketKind::Wake, nullptr, 0, 0, 0};
        bool have = false, terminate = false;
        {
            CAutoLock lock(&m_lock);
            if (m_terminate) {
                FreePackets();
                terminate = true;
            } else {
                if (m_flushing) {
                    FreePackets();
                    // Reached only between deliveries, so once this is set no earlier sample is
                    // still inside a downstream call; EndFlush relies on that.
                    m_flushComplete.Set();
                }
                if (!m_packets.empty()) {
                    p = m_packets.front();
                    m_packets.pop_front();
                    have = true;
                } else {
                    // Counted under the same lock as the empty check: a packet queued before the
                    // wait below begins leaves a permit, so the wait returns at once.
                    ++m_waiting;
                }
            }
        }
        if (terminate) {
            m_pin->EndOfStream();
            QUEUE_LOG("%s COutputQueueEx::ThreadProc(%s) terminate", m_log.tag, m_name);
            return 0;
        }
        if (!have) {
            WaitForSingleObject(m_semaphore, INFINITE);
            continue;
        }
        if (p.kind == PacketKind::NewSegment) {
            m_pin->NewSegment(p.start, p.stop, p.rate);
            continue;
        }
        if (p.kind == PacketKind::EndOfStream) {
            const HRESULT hr = m_pin->EndOfStream();
            CAutoLock lock(&m_lock);
            if (!m_flushing) m_lastResult = hr;  // a flush begun meanwhile keeps its refusal
            continue;
        }
        if (p.kind != PacketKind::Sample) continue;
        IMediaSample* sample = p.sample;
        bool endStream = false;
        // After a failure or during a flush the sample skips both hooks and the delivery: if
        // sample 1 fails, samples 2 and 3 already queued are just released.
        LONG length = LastResult() == S_OK ? HookLength(sample, &endStream) : -1;
        if (length < 0) {
            if (endStream) m_pin->EndOfStream();
            sample->Release();
            continue;
        }
        sample->SetActualDataLength(length);
        // Handed on before the call: a paused renderer holds the sample
        // inside Receive until it runs.
        m_delivered = true;
        LONG processed = 0;
        HRESULT hr = m_inputPin->ReceiveMultiple(&sample, 1, &processed);
        if (hr != S_OK)
            QUEUE_LOG("%s Output PIN[%s] ReceiveMultiple return false! hr=0x%x", m_log.tag, m_name,
                      static_cast<unsigned>(hr));
        if (m_hooks.postDeliver) m_hooks.postDeliver(sample, m_hooks.context);
        {
            CAutoLock lock(&m_lock);
            // Keeps the first result that is not S_OK, so the S_FALSE of a flush begun during the
            // call is not overwritten.
            if (m_lastResult == S_OK) m_lastResult = hr;
        }
        sample->Release();
    }
}

// With deliverEmpty false, hook answers of 2048, 0 and -5 return 2048, -1 and -1, and only -5 sets
// endStream; with it true, 0 returns 0 if the sample's media type can be read.
LONG COutputQueueEx::HookLength(IMediaSample* sample, bool* endStream) {
    if (!m_hooks.preDeliver) return sample->GetActualDataLength();
    LONG length = m_hooks.preDeliver(sample, m_hooks.context);
    if (length > 0) return length;
    *endStream = length < 0;
    if (length < 0 || !m_hooks.deliverEmpty) return -1;
    // An empty sample still carries its type change downstream.
    AM_MEDIA_TYPE* type = nullptr;
    if (FAILED(sample->GetMediaType(&type))) return -1;
    // GetMediaType hands over a copy the caller must free, or null when the type has not changed.
    if (type) DeleteMediaType(type);
    return 0;
}

HRESULT COutputQueueEx::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
    CAutoLock lock(&m_lock);
    if (m_lastResult != S_OK) {
        // The caller gives up its references even when the samples are refused, so they would leak
        // without this.
        for (LONG i = 0; i < count; ++i) samples[i]->Release();
        if (processed) *processed = 0;
        return m_lastResult;
    }
    m_flushed = false;
    for (LONG i = 0; i < count; ++i) m_packets.push_back({PacketKind::Sample, samples[i], 0, 0, 0});
    if (processed) *processed = count;
    Signal();
    return S_OK;
}

void COutputQueueEx::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    CAutoLock lock(&m_lock);
    if (m_lastResult != S_OK) return;
    m_packets.push_back({PacketKind::NewSegment, nullptr, start, stop, rate});
    Signal();
}

void COutputQueueEx::SendAnyway() {
    CAutoLock lock(&m_lock);
    m_packets.push_back({PacketKind::Wake, nullptr, 0, 0, 0});
    Signal();
}

void COutputQueueEx::EOS() {
    CAutoLock lock(&m_lock);
    if (m_lastResult != S_OK) return;
    m_flushed = false;
    m_packets.push_back({PacketKind::EndOfStream, nullptr, 0, 0, 0});
    Signal();
}

void COutputQueueEx::BeginFlush() {
    bool passOn = false;
    {
        CAutoLock lock(&m_lock);
        m_flushing = true;
        if (m_lastResult == S_OK) m_lastResult = S_FALSE;
        if (!m_flushed) {
            // Drops a set left by an earlier flush, which would let EndFlush go on before the
            // thread has emptied the list.
            m_flushComplete.Reset();
            // The thread may be waiting: wake it to empty the list.
            m_packets.push_back({PacketKind::Wake, nullptr, 0, 0, 0});
            Signal();
            passOn = true;
        }
    }
    if (passOn) m_pin->BeginFlush();
}

void COutputQueueEx::EndFlush() {
    {
        CAutoLock lock(&m_lock);
        // BeginFlush was not passed downstream in this state, so its counterpart is not either.
        if (m_flushed) {
            m_flushing = false;
            m_lastResult = S_OK;
            return;
        }
    }
    // Waited for without the lock, which the thread needs to reach the Set.
    m_flushComplete.Wait();
    {
        CAutoLock lock(&m_lock);
        m_flushing = false;
        m_flushed = true;
        m_delivered = false;
    }
    m_pin->EndFlush();
    CAutoLock lock(&m_lock);
    // Reset last, so that no sample is accepted until the downstream pin has ended its own flush.
    m_lastResult = S_OK;
}
