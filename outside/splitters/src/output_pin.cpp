/*
 * Carries packets from the demuxing side to one downstream connection. Push adds to a bounded
 * queue, ThreadProc takes packets out one at a time, and DeliverPacket turns them into samples,
 * segment starts or an end of stream. The queue and its state flags are shared under m_queueLock,
 * and one condition variable wakes the pushing side, the delivery thread and a flush waiting for
 * it. A flush runs BeginQueueFlush, then EndQueueFlush; Active starts the thread and Inactive
 * joins it. The seeking object keeps positions and passes changes to the filter.
 */
#include "output_pin.h"

#include <cstring>

#include "av_splitter.h"
#include "subtitle_api/bitmap_interfaces.h"

namespace outside_splitters {

namespace {
// Either limit alone makes Push wait: many tiny packets reach the first, a few large ones the
// second.
constexpr size_t kMaxQueuedPackets = 400;
constexpr size_t kMaxQueuedBytes = 32u << 20;

// Writes the type-specific flags and nothing else: cbData ends just before dwSampleFlags, so the
// sample's other properties, times and sync point among them, stay as they were. A sample without
// IMediaSample2 goes out without the flags.
void SetTypeFlags(IMediaSample* sample, DWORD flags) {
    IMediaSample2* sample2 = nullptr;
    if (FAILED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2))) ||
        !sample2)
        return;
    AM_SAMPLE2_PROPERTIES props = {};
    props.cbData = offsetof(AM_SAMPLE2_PROPERTIES, dwSampleFlags);
    props.dwTypeSpecificFlags = flags;
    sample2->SetProperties(props.cbData, reinterpret_cast<const BYTE*>(&props));
    sample2->Release();
}
}  // namespace

// The seeking object gets the pin's owner as its outer unknown, so references taken through it
// count on that owner. That is why the destructor deletes it directly and does not release it.
CAvOutputPin::CAvOutputPin(CAvSplitterFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name,
                           int streamIndex, const CMediaType& mt, PinKind kind,
                           REFERENCE_TIME duration)
    : CBaseOutputPin(NAME("outside splitter output"), filter, lock, phr, name),
      m_splitter(filter),
      m_streamIndex(streamIndex),
      m_kind(kind),
      m_type(mt),
      m_seeking(new (std::nothrow) CAvPinSeeking(this, GetOwner(), phr, &m_seekingLock, duration)) {
    if (!m_seeking) *phr = E_OUTOFMEMORY;
}

CAvOutputPin::~CAvOutputPin() {
    // Destroying a std::thread that is still joinable ends the process, so the thread is joined
    // here even if Inactive never ran.
    StopThread();
    delete m_seeking;
}

STDMETHODIMP CAvOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSeeking && m_seeking)
        return m_seeking->NonDelegatingQueryInterface(riid, ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CAvOutputPin::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    // The format block is left out of the comparison, so a type that differs only there is
    // accepted. S_FALSE counts as a refusal for the base class.
    return *pmt->Type() == *m_type.Type() && *pmt->Subtype() == *m_type.Subtype() &&
                   *pmt->FormatType() == *m_type.FormatType()
               ? S_OK
               : S_FALSE;
}

HRESULT CAvOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CheckPointer(pMediaType, E_POINTER);
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    *pMediaType = m_type;
    return S_OK;
}

HRESULT CAvOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
    LONG size = m_kind == PinKind::Subtitle ? 64 * 1024 : 256 * 1024;
    // A whole graphics display set, whose objects fill a 1 MB buffer at most.
    const bool graphics = m_type.subtype == MEDIASUBTYPE_PGSegments;
    if (graphics) size = 4 * 1024 * 1024;
    // Room for a picture at two bytes a pixel: 1920x1080 gives 4,147,200 bytes. The product is
    // formed in 64 bits, and a negative one (top-down height) or one of 64 MB and more is ignored,
    // which leaves the 2 MB video floor below.
    if (m_kind == PinKind::Video && *m_type.FormatType() == FORMAT_VideoInfo2 &&
        m_type.FormatLength() >= sizeof(VIDEOINFOHEADER2)) {
        VIDEOINFOHEADER2 vih;
        std::memcpy(&vih, m_type.Format(), sizeof vih);
        const int64_t picture =
            static_cast<int64_t>(vih.bmiHeader.biWidth) * vih.bmiHeader.biHeight * 2;
        if (picture > size && picture < (64 << 20)) size = static_cast<LONG>(picture);
    }
    if (m_kind == PinKind::Video && size < 2 * 1024 * 1024) size = 2 * 1024 * 1024;
    const long buffers = graphics ? 4 : 16;
    // A larger wish from downstream wins over the pin's own numbers.
    pProps->cBuffers = pProps->cBuffers > buffers ? pProps->cBuffers : buffers;
    pProps->cbBuffer = pProps->cbBuffer > size ? pProps->cbBuffer : size;
    if (pProps->cbAlign <= 0) pProps->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual = {};
    HRESULT hr = pAlloc->SetProperties(pProps, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer > 0 ? S_OK : E_FAIL;
}

HRESULT CAvOutputPin::Active() {
    HRESULT hr = CBaseOutputPin::Active();
    // The base call comes first because it commits the allocator the thread will draw from. An
    // unconnected pin gets no thread.
    if (FAILED(hr) || !IsConnected()) return hr;
    if (m_hasDvdSettings) SendDvdSubpictureSettings(this, m_dvdSettings);
    std::lock_guard<std::mutex> lock(m_queueLock);
    // Reset before the thread starts, or it would see the old m_stopping and return at once.
    m_stopping = m_flushing = m_failed = false;
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread(&CAvOutputPin::ThreadProc, this);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

HRESULT CAvOutputPin::Inactive() {
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        // Set before the allocator is decommitted: when the buffer wait then fails, the thread
        // comes back to its queue, sees the flag and returns.
        m_stopping = true;
        m_queue.clear();
        m_queuedBytes = 0;
    }
    m_queueChanged.notify_all();
    // Decommitting ends a wait for a buffer; then the thread can end.
    HRESULT hr = CBaseOutputPin::Inactive();
    StopThread();
    return hr;
}

// Harmless to repeat, since a joined thread is no longer joinable. The lock must be free during
// the join because the thread needs it to finish, and the delivery thread must not call this
// itself.
void CAvOutputPin::StopThread() {
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_stopping = true;
    }
    m_queueChanged.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void CAvOutputPin::SetStream(int streamIndex, const CMediaType& mt) {
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_streamIndex = streamIndex;
    m_type = mt;
    // m_mt is brought in line at once, while downstream learns of the change from the sample on
    // which DeliverPacket finds m_typePending set. Unconnected, only the offered type changes.
    if (IsConnected() && !(mt == m_mt)) {
        m_mt = mt;
        m_typePending = true;
    }
}

bool CAvOutputPin::Push(PinPacket&& packet) {
    std::unique_lock<std::mutex> lock(m_queueLock);
    // The room is checked before the packet is counted, so the byte limit can be passed by one
    // packet: with 31 MB waiting, a 5 MB packet still enters. This also lets a packet above 32 MB
    // into an empty queue instead of waiting forever.
    m_queueChanged.wait(lock, [this] {
        return m_stopping || m_flushing ||
               (m_queue.size() < kMaxQueuedPackets && m_queuedBytes < kMaxQueuedBytes);
    });
    if (m_stopping || m_flushing) return false;
    m_queuedBytes += packet.data.size();
    m_queue.push_back(std::move(packet));
    m_queueChanged.notify_all();
    return true;
}

void CAvOutputPin::AbortQueue() {
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        // Packets already queued stay where they are, but the delivery thread takes none of them
        // while this is set.
        m_flushing = true;
    }
    m_queueChanged.notify_all();
}

void CAvOutputPin::BeginQueueFlush() {
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_flushing = true;
        m_queue.clear();
        m_queuedBytes = 0;
    }
    m_queueChanged.notify_all();
    // Called without m_queueLock: the flush is what releases a delivery blocked downstream, and
    // the thread needs the lock on its way back.
    if (IsConnected()) DeliverBeginFlush();
}

void CAvOutputPin::EndQueueFlush() {
    {
        std::unique_lock<std::mutex> lock(m_queueLock);
        // m_flushing is still set here, so once the current delivery ends no other can begin
        // before the flush end has gone downstream.
        m_queueChanged.wait(lock, [this] { return !m_delivering; });
        m_queue.clear();
        m_queuedBytes = 0;
    }
    if (IsConnected()) DeliverEndFlush();
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_flushing = m_failed = false;
    }
    m_queueChanged.notify_all();
}

void CAvOutputPin::ThreadProc() {
    for (;;) {
        PinPacket packet;
        {
            std::unique_lock<std::mutex> lock(m_queueLock);
            m_queueChanged.wait(lock,
                                [this] { return m_stopping || (!m_flushing && !m_queue.empty()); });
            if (m_stopping) return;
            packet = std::move(m_queue.front());
            m_queue.pop_front();
            m_queuedBytes -= packet.data.size();
            // Set under the same lock as the removal, so EndQueueFlush cannot find the queue empty
            // and overlook the packet in hand.
            m_delivering = true;
        }
        // Wakes a Push waiting for the room just made; the one after the delivery is for
        // EndQueueFlush.
        m_queueChanged.notify_all();
        const HRESULT hr = DeliverPacket(packet);
        {
            std::lock_guard<std::mutex> lock(m_queueLock);
            m_delivering = false;
            // Refused downstream: the rest of the segment goes nowhere.
            if (hr != S_OK && packet.kind == PinPacket::Kind::Data) m_failed = true;
        }
        m_queueChanged.notify_all();
    }
}

HRESULT CAvOutputPin::DeliverPacket(const PinPacket& packet) {
    switch (packet.kind) {
        case PinPacket::Kind::NewSegment: {
            std::lock_guard<std::mutex> lock(m_queueLock);
            // A new segment gives a downstream that refused the last one a fresh start. The end of
            // a stream is delivered even after a refusal; only data is held back.
            m_failed = false;
        }
            return DeliverNewSegment(packet.start, packet.stop, 1.0);
        case PinPacket::Kind::EndOfStream:
            return DeliverEndOfStream();
        case PinPacket::Kind::Data:
            break;
    }
    bool typeChanged;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        if (m_failed || m_flushing) return S_FALSE;
        typeChanged = m_typePending;
    }
    IMediaSample* sample = nullptr;
    // The wait for a free buffer can be long, so m_queueLock is not held across it; otherwise Push
    // and a flush would be stuck as well.
    HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    if (typeChanged) {
        std::lock_guard<std::mutex> lock(m_queueLock);
        sample->SetMediaType(&m_type);
        m_typePending = false;
    }
    BYTE* out = nullptr;
    sample->GetPointer(&out);
    // S_OK keeps ThreadProc from setting m_failed, so one oversized packet does not silence the
    // rest of the segment.
    if (!out || packet.data.size() > static_cast<size_t>(sample->GetSize())) {
        sample->Release();
        return S_OK;  // a packet larger than any buffer is dropped
    }
    std::memcpy(out, packet.data.data(), packet.data.size());
    sample->SetActualDataLength(static_cast<LONG>(packet.data.size()));
    if (packet.hasTime) {
        REFERENCE_TIME start = packet.start, stop = packet.stop;
        sample->SetTime(&start, packet.hasStop ? &stop : nullptr);
    } else {
        sample->SetTime(nullptr, nullptr);
    }
    sample->SetSyncPoint(packet.sync ? TRUE : FALSE);
    sample->SetDiscontinuity(packet.discontinuity ? TRUE : FALSE);
    sample->SetPreroll(packet.preroll ? TRUE : FALSE);
    if (packet.typeFlags) SetTypeFlags(sample, packet.typeFlags);
    hr = Deliver(sample);
    sample->Release();
    return hr;
}

// ---- Seeking ----------------------------------------------------------------

CAvPinSeeking::CAvPinSeeking(CAvOutputPin* pin, LPUNKNOWN outer, HRESULT* phr, CCritSec* lock,
                             REFERENCE_TIME duration)
    : CSourceSeeking(NAME("outside splitter seeking"), outer, phr, lock), m_pin(pin) {
    // An unknown duration, zero or less, leaves the base class's defaults in place.
    if (duration > 0) m_rtDuration = m_rtStop = duration;
    // Has to go with the GetCurrentPosition override, which reports the start last set and not how
    // far delivery has come.
    m_dwSeekingCaps |= AM_SEEKING_CanGetCurrentPos;
}

STDMETHODIMP CAvPinSeeking::GetCurrentPosition(LONGLONG* pCurrent) {
    CheckPointer(pCurrent, E_POINTER);
    CAutoLock lock(m_pLock);
    *pCurrent = m_rtStart;
    return S_OK;
}

HRESULT CAvPinSeeking::ChangeStart() {
    REFERENCE_TIME start, stop;
    {
        CAutoLock lock(m_pLock);
        start = m_rtStart;
        stop = m_rtStop;
    }
    // Both positions are copied under the lock and the lock is released before the filter is
    // called. The last argument tells a moved start from a moved stop.
    return m_pin->Splitter()->SeekFrom(m_pin, start, stop, true);
}

HRESULT CAvPinSeeking::ChangeStop() {
    REFERENCE_TIME start, stop;
    {
        CAutoLock lock(m_pLock);
        start = m_rtStart;
        stop = m_rtStop;
    }
    return m_pin->Splitter()->SeekFrom(m_pin, start, stop, false);
}

// Only normal speed is accepted, in step with DeliverPacket, which announces its segments at rate
// 1.0.
HRESULT CAvPinSeeking::ChangeRate() { return m_dRateSeeking == 1.0 ? S_OK : E_INVALIDARG; }

}  // namespace outside_splitters
