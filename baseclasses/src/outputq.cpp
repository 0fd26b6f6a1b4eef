/*
 * Passes samples and stream notifications to a downstream pin, either on the caller's thread or
 * through a queue emptied by a worker thread. The constructor picks the mode once, and the public
 * calls branch on m_bQueue. In queued mode notifications share one list with the samples, which
 * keeps them in stream order; in direct mode the held batch is sent before the notification.
 * m_lock guards the shared state and is released around deliveries, so a flush can get in while a
 * delivery is blocked. The first result other than S_OK is kept in m_hr and makes later samples be
 * refused until EndFlush or Reset clears it.
 */
#include "baseclasses/outputq.h"

#include <algorithm>

COutputQueue::COutputQueue(IPin* pInputPin, HRESULT* phr, BOOL bAuto, BOOL bQueue, LONG lBatchSize,
                           BOOL bBatchExact, LONG, DWORD, bool)
    : m_pPin(pInputPin),
      m_pInputPin(nullptr),
      m_lBatchSize(std::max<LONG>(1, lBatchSize)),
      m_bBatchExact(bBatchExact != FALSE) {
    if (!m_pPin) {
        if (phr) *phr = E_POINTER;
        return;
    }
    m_pPin->AddRef();
    HRESULT hr = m_pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
    if (FAILED(hr) || !m_pInputPin) {
        m_pInputPin = nullptr;
        if (phr) *phr = FAILED(hr) ? hr : E_NOINTERFACE;
        return;
    }
    // With bAuto the pin decides: a worker is used only if its Receive may block, which it reports
    // as S_OK. Otherwise bQueue decides.
    m_bQueue = bAuto ? m_pInputPin->ReceiveCanBlock() == S_OK : bQueue != FALSE;
    if (m_bQueue) {
        try {
            m_thread = std::thread([this] { ThreadProc(); });
        } catch (...) {
            // Without a worker nothing would empty the queue, so the object drops to direct mode
            // while still reporting the failure.
            m_bQueue = false;
            if (phr) *phr = E_OUTOFMEMORY;
        }
    }
}

COutputQueue::~COutputQueue() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bTerminate = true;
        m_changed.notify_all();
    }
    // The worker must be gone before the samples and pins are released, since it uses them without
    // the lock. A delivery in progress is allowed to finish first.
    if (m_thread.joinable()) m_thread.join();
    DropQueued();
    for (IMediaSample* s : m_batch) s->Release();
    if (m_pInputPin) m_pInputPin->Release();
    if (m_pPin) m_pPin->Release();
}

// The caller must hold m_lock. Only Sample items carry a reference; the other kinds have a null
// sample.
void COutputQueue::DropQueued() {
    for (Item& item : m_items)
        if (item.sample) item.sample->Release();
    m_items.clear();
}

// Takes over the references in batch and releases them whatever the pin returns, leaving the
// vector empty. Call it without m_lock, because the pin may block.
HRESULT COutputQueue::DeliverBatch(std::vector<IMediaSample*>& batch) {
    if (batch.empty()) return S_OK;
    LONG done = 0;
    HRESULT hr = m_pInputPin ? m_pInputPin->ReceiveMultiple(batch.data(),
                                                            static_cast<LONG>(batch.size()), &done)
                             : E_POINTER;
    for (IMediaSample* s : batch) s->Release();
    batch.clear();
    return hr;
}

HRESULT COutputQueue::Receive(IMediaSample* pSample) {
    LONG done = 0;
    return ReceiveMultiple(&pSample, 1, &done);
}

// Takes ownership of the caller's sample references, including when samples are refused because of
// a flush (S_FALSE) or an earlier result in m_hr. An E_POINTER return releases nothing.
HRESULT COutputQueue::ReceiveMultiple(IMediaSample** ppSamples, LONG nSamples,
                                      LONG* nSamplesProcessed) {
    if (nSamplesProcessed) *nSamplesProcessed = 0;
    if (!ppSamples || nSamples < 0) return E_POINTER;
    std::unique_lock<std::mutex> lock(m_lock);
    const HRESULT refuse = m_bFlushing ? S_FALSE : m_hr;
    if (refuse != S_OK) {
        for (LONG i = 0; i < nSamples; i++) ppSamples[i]->Release();
        return refuse;
    }
    if (m_bQueue) {
        for (LONG i = 0; i < nSamples; i++)
            m_items.push_back({Kind::Sample, ppSamples[i], 0, 0, 0});
        m_changed.notify_all();
        if (nSamplesProcessed) *nSamplesProcessed = nSamples;
        return S_OK;
    }
    m_batch.insert(m_batch.end(), ppSamples, ppSamples + nSamples);
    // The batch size is a threshold, not a cap. With m_lBatchSize 4 and 3 samples held, 3 more
    // make 6, and those 6 go out in one call.
    if (static_cast<LONG>(m_batch.size()) < m_lBatchSize) {
        if (nSamplesProcessed) *nSamplesProcessed = nSamples;
        return S_OK;
    }
    std::vector<IMediaSample*> batch;
    // Swapping empties m_batch while the lock is held, so a concurrent BeginFlush cannot release
    // samples that are being delivered.
    batch.swap(m_batch);
    lock.unlock();
    HRESULT hr = DeliverBatch(batch);
    lock.lock();
    if (hr != S_OK && m_hr == S_OK) m_hr = hr;
    if (nSamplesProcessed) *nSamplesProcessed = nSamples;
    return hr;
}

// Pushes out a partial batch. In queued mode this is a marker item, so samples queued ahead of it
// are handled first.
void COutputQueue::SendAnyway() {
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_bQueue) {
        m_items.push_back({Kind::Send, nullptr, 0, 0, 0});
        m_changed.notify_all();
        return;
    }
    std::vector<IMediaSample*> batch;
    batch.swap(m_batch);
    lock.unlock();
    HRESULT hr = DeliverBatch(batch);
    lock.lock();
    if (hr != S_OK && m_hr == S_OK) m_hr = hr;
}

void COutputQueue::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    if (m_bQueue) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_items.push_back({Kind::Segment, nullptr, tStart, tStop, dRate});
        m_changed.notify_all();
        return;
    }
    // Samples of the old segment must reach the pin before the new segment does.
    SendAnyway();
    if (m_pPin) m_pPin->NewSegment(tStart, tStop, dRate);
}

void COutputQueue::EOS() {
    if (m_bQueue) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_items.push_back({Kind::EndOfStream, nullptr, 0, 0, 0});
        m_changed.notify_all();
        return;
    }
    SendAnyway();
    HRESULT hr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        hr = m_hr;
    }
    // End of stream is withheld after a failure code, but S_FALSE counts as success and lets it
    // through.
    if (SUCCEEDED(hr) && m_pPin) m_pPin->EndOfStream();
}

void COutputQueue::BeginFlush() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Set before the pin is told, so a sample arriving from now on is refused and the worker
        // stops passing items on.
        m_bFlushing = true;
        DropQueued();
        for (IMediaSample* s : m_batch) s->Release();
        m_batch.clear();
    }
    // Frees a delivery blocked downstream.
    if (m_pPin) m_pPin->BeginFlush();
}

void COutputQueue::EndFlush() {
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // Wait for the worker's current item. If m_bFlushing were cleared earlier, the result of a
        // delivery cut short by the flush would be stored in m_hr as a real failure.
        m_changed.wait(lock, [this] { return !m_bBusy || m_bTerminate; });
        // Notifications are accepted even during a flush, so the queue may have filled again since
        // BeginFlush.
        DropQueued();
    }
    if (m_pPin) m_pPin->EndFlush();
    std::lock_guard<std::mutex> lock(m_lock);
    // Cleared only after the pin has left its own flush, so no new sample reaches it too early.
    m_bFlushing = false;
    m_hr = S_OK;
}

void COutputQueue::Reset() {
    std::lock_guard<std::mutex> lock(m_lock);
    DropQueued();
    for (IMediaSample* s : m_batch) s->Release();
    m_batch.clear();
    m_hr = S_OK;
}

BOOL COutputQueue::IsIdle() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_items.empty() && m_batch.empty() && !m_bBusy;
}

// The event is signalled each time the worker takes an item. The handle stays the caller's and is
// not closed here.
void COutputQueue::SetPopEvent(HANDLE hEvent) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_hPopEvent = hEvent;
}

void COutputQueue::ThreadProc() {
    std::unique_lock<std::mutex> lock(m_lock);
    std::vector<IMediaSample*> batch;
    for (;;) {
        // EndFlush waits on the same condition variable with a different test, which is why
        // changes are announced with notify_all.
        m_changed.wait(lock, [this] { return m_bTerminate || !m_items.empty(); });
        if (m_bTerminate) break;
        Item item = m_items.front();
        m_items.pop_front();
        if (m_hPopEvent) SetEvent(m_hPopEvent);
        // The item has left m_items but is not finished; m_bBusy keeps IsIdle and EndFlush from
        // overlooking it.
        m_bBusy = true;
        HRESULT hr = S_OK;
        if (item.kind == Kind::Sample) {
            if (m_bFlushing || m_hr != S_OK) {
                item.sample->Release();
                for (IMediaSample* s : batch) s->Release();
                batch.clear();
            } else {
                batch.push_back(item.sample);
                // A batch goes when full, or (not exact) when nothing more waits.
                const bool full = static_cast<LONG>(batch.size()) >= m_lBatchSize;
                // Only a waiting sample counts as more. With batch size 3, not exact, and two
                // samples followed by a segment queued, the first is held and the second sends
                // both.
                const bool more = !m_items.empty() && m_items.front().kind == Kind::Sample;
                if (full || (!m_bBatchExact && !more)) {
                    lock.unlock();
                    hr = DeliverBatch(batch);
                    lock.lock();
                }
            }
        } else {
            std::vector<IMediaSample*> pending;
            pending.swap(batch);
            const bool pass = !m_bFlushing;
            const HRESULT failed = m_hr;
            lock.unlock();
            if (pass) hr = DeliverBatch(pending);
            // DeliverBatch empties pending, so this loop releases samples only when the flush
            // prevented delivery.
            for (IMediaSample* s : pending) s->Release();
            // m_pPin needs no check, as the worker starts only after the constructor has obtained
            // both pin interfaces.
            if (pass && item.kind == Kind::Segment)
                m_pPin->NewSegment(item.start, item.stop, item.rate);
            if (pass && item.kind == Kind::EndOfStream && SUCCEEDED(failed) && SUCCEEDED(hr))
                m_pPin->EndOfStream();
            lock.lock();
        }
        if (hr != S_OK && m_hr == S_OK && !m_bFlushing) m_hr = hr;
        m_bBusy = false;
        m_changed.notify_all();
    }
    for (IMediaSample* s : batch) s->Release();
}
