/*
 * Copies packets into media samples and sends them downstream, through a send queue while one
 * exists and directly otherwise. Active commits the allocator and creates the queue, and Inactive
 * undoes both. DeliverFrame builds a time stamp and hands over to DeliverPacket, which fetches a
 * buffer, enlarges the buffers if the packet does not fit, and marks the sample. Flags for a new
 * segment, a discontinuity and a changed type are set elsewhere in the pin and used up by the next
 * delivery. The pin also keeps its offered media types and can expose a reader over a byte source.
 */
#include "demux/packet/packet_output_pin.h"

#include <cstring>
#include <new>

#include "demux/regrow_buffers.h"

namespace demux::packet {

COutputPin::COutputPin(CObjectName name, CBaseFilter* pFilter, CCritSec* pLock,
                       CCritSec* pSeekingLock, HRESULT* phr, LPCWSTR pName)
    : CBaseOutputPin(name, pFilter, pLock, phr, pName),
      CSplitterSeeking(static_cast<IPin*>(this), pSeekingLock) {
    // Both stop values begin as "no stop"; Inactive puts only m_rtStopPosition back to this value.
    m_rtStop = kLargestTime;
    m_rtStopPosition = kLargestTime;
}

// The queue was built with a pointer to this pin, so it goes first, while the other members and
// the base class still exist.
COutputPin::~COutputPin() { m_pQueue.reset(); }

STDMETHODIMP COutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMediaSeeking) {
        if (!OffersSeeking()) return E_NOINTERFACE;
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    }
    if (riid == IID_IAsyncReader) {
        if (!m_pReader) return E_NOINTERFACE;
        return GetInterface(static_cast<IAsyncReader*>(m_pReader.get()), ppv);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// A null source withdraws the reader. A failed allocation also leaves m_pReader null, and the only
// sign of it is that IAsyncReader is then refused.
void COutputPin::OfferReader(IPacketByteSource* source) {
    m_pReader.reset(source ? new (std::nothrow) CPinAsyncReader(static_cast<IPin*>(this), source)
                           : nullptr);
}

STDMETHODIMP_(ULONG) COutputPin::NonDelegatingAddRef() { return ++m_cRef; }

STDMETHODIMP_(ULONG) COutputPin::NonDelegatingRelease() {
    LONG count = --m_cRef;
    if (count == 0) delete this;
    return count > 0 ? static_cast<ULONG>(count) : 0;
}

HRESULT COutputPin::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    CAutoLock lock(&m_TypeLock);
    for (const CMediaType& t : m_offered)
        if (t.majortype == pmt->majortype && t.subtype == pmt->subtype &&
            t.formattype == pmt->formattype)
            return S_OK;
    return S_FALSE;
}

HRESULT COutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CheckPointer(pMediaType, E_POINTER);
    CAutoLock lock(&m_TypeLock);
    if (iPosition < 0) return E_INVALIDARG;
    if (static_cast<size_t>(iPosition) >= m_offered.size()) return VFW_S_NO_MORE_ITEMS;
    *pMediaType = m_offered[static_cast<size_t>(iPosition)];
    return S_OK;
}

HRESULT COutputPin::AddMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    CAutoLock lock(&m_TypeLock);
    HRESULT hr = S_OK;
    CMediaType copy(*pmt, &hr);
    if (FAILED(hr)) return E_OUTOFMEMORY;
    m_offered.push_back(copy);
    return S_OK;
}

void COutputPin::ClearMediaTypes() {
    CAutoLock lock(&m_TypeLock);
    m_offered.clear();
}

HRESULT COutputPin::ReplaceMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    ClearMediaTypes();
    HRESULT hr = AddMediaType(pmt);
    if (FAILED(hr)) return hr;
    {
        CAutoLock lock(&m_TypeLock);
        m_mt = *pmt;
    }
    // Set last, so that a delivery that sees the flag finds the new type already in m_mt. If
    // AddMediaType fails, neither m_mt nor the flag changes, but the offered list stays empty.
    m_bTypeChanged = true;
    return S_OK;
}

HRESULT COutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES*) {
    CheckPointer(pAlloc, E_POINTER);
    ALLOCATOR_PROPERTIES want{m_cBuffers, m_cbBuffer, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    return pAlloc->SetProperties(&want, &actual);
}

HRESULT COutputPin::CheckConnect(IPin* pPin) {
    HRESULT hr = CBaseOutputPin::CheckConnect(pPin);
    if (hr != VFW_E_NO_TRANSPORT || !m_pReader) return hr;
    return CBasePin::CheckConnect(pPin);
}

HRESULT COutputPin::CompleteConnect(IPin* pReceivePin) {
    if (!m_pInputPin) return S_OK;  // the peer pulls through the reader
    return CBaseOutputPin::CompleteConnect(pReceivePin);
}

HRESULT COutputPin::Active() {
    CAutoLock lock(&m_PinLock);
    m_bNewSegment = true;
    if (!IsConnected()) return S_FALSE;
    // Without an input pin interface there is nothing to push to, so neither allocator nor queue
    // is needed.
    if (!m_pInputPin) return S_OK;
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    HRESULT hr = m_pAllocator->Commit();
    if (FAILED(hr)) return hr;
    hr = S_OK;
    // The queue reports constructor failure through hr. It stays in a local until that is checked,
    // so m_pQueue never holds a queue that failed to start.
    auto queue = std::unique_ptr<CSendQueue>(new (std::nothrow) CSendQueue(m_Connected, this, &hr));
    if (!queue) return E_OUTOFMEMORY;
    if (FAILED(hr)) return hr;
    m_pQueue = std::move(queue);
    OnActive();
    return S_OK;
}

HRESULT COutputPin::Inactive() {
    CAutoLock lock(&m_PinLock);
    // CBaseOutputPin::Inactive is not called, so its work, clearing this flag and decommitting the
    // allocator, is done here.
    m_bRunTimeError = false;
    if (!IsConnected()) return S_FALSE;
    HRESULT hr = m_pAllocator ? m_pAllocator->Decommit() : S_OK;  // frees a waiting delivery
    m_bNewSegment = true;
    m_pQueue.reset();
    m_rtNewSegmentStart = 0;
    m_rtStopPosition = kLargestTime;
    OnInactive();
    return hr;
}

HRESULT COutputPin::DeliverEndOfStream() {
    if (!IsConnected()) return S_FALSE;
    CAutoLock lock(&m_PinLock);
    if (m_pQueue) return m_pQueue->EndOfStream();
    return S_OK;
}

HRESULT COutputPin::DeliverBeginFlush() {
    if (m_pQueue) m_pQueue->BeginFlush();
    return S_OK;
}

HRESULT COutputPin::DeliverEndFlush() {
    if (m_pQueue) m_pQueue->EndFlush();
    m_bNewSegment = true;
    return S_OK;
}

int COutputPin::QueuedCount() { return m_pQueue ? m_pQueue->QueuedCount() : 0; }

// The flush pair is passed as a callback, and DeliverEndFlush raises m_bNewSegment. &m_cbBuffer is
// the same field that DecideBufferSize asks for on a later connection.
HRESULT COutputPin::Regrow(LONG length) {
    return RegrowBuffers(
        m_pAllocator, length, {kPinBudget, kPinBudget, 1},
        [this] {
            DeliverBeginFlush();
            DeliverEndFlush();
        },
        &m_cbBuffer);
}

HRESULT COutputPin::DeliverPacket(const BYTE* data, LONG size, const BYTE* extra, LONG extraSize,
                                  const SampleStamp& stamp) {
    if (!IsConnected() || !m_pAllocator) return S_FALSE;
    if (size < 0 || extraSize < 0 || (size > 0 && !data)) return E_INVALIDARG;
    if (!extra) extraSize = 0;
    // Added in 64 bits, because two lengths of 2,000,000,000 would overflow a LONG. The limit
    // below is 1,073,741,823 bytes, so the later casts to LONG lose nothing.
    const LONGLONG needed = static_cast<LONGLONG>(size) + extraSize;
    if (needed > 0x7FFFFFFF / 2) return E_OUTOFMEMORY;
    IMediaSample* sample = nullptr;
    HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    if (needed > sample->GetSize()) {
        // The small sample must go back first: an allocator refuses new properties while buffers
        // are outstanding.
        sample->Release();
        sample = nullptr;
        hr = Regrow(static_cast<LONG>(needed));
        if (SUCCEEDED(hr)) hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
    }
    // Read only after Regrow, whose flush can raise the flag again, so that this very packet opens
    // the new segment. The exchange reads and clears in one step, and the segment is announced
    // before its first sample.
    const bool newSegment = m_bNewSegment.exchange(false);
    if (newSegment && m_pQueue) m_pQueue->NewSegment(NewSegmentStart(), StopPosition(), 1.0);
    BYTE* dst = nullptr;
    sample->GetPointer(&dst);
    // The extra bytes go in front: 4 extra and 100 data bytes put the data at offset 4 and give a
    // length of 104.
    if (extraSize > 0) std::memcpy(dst, extra, static_cast<size_t>(extraSize));
    if (size > 0) std::memcpy(dst + extraSize, data, static_cast<size_t>(size));
    sample->SetActualDataLength(static_cast<LONG>(needed));
    // A key frame without a time is not marked as a sync point.
    sample->SetSyncPoint(stamp.hasTime && stamp.keyFrame);
    if (stamp.hasTime) {
        REFERENCE_TIME start = stamp.start, stop = stamp.stop;
        sample->SetTime(&start, &stop);
    } else {
        sample->SetTime(nullptr, nullptr);
    }
    sample->SetMediaTime(nullptr, nullptr);
    const bool typeChanged = m_bTypeChanged.load();
    sample->SetDiscontinuity(newSegment || m_bDiscontinuity.load() || typeChanged);
    sample->SetPreroll(stamp.preroll);
    // The new type travels on the sample itself. The lock keeps ReplaceMediaType from rewriting
    // m_mt during the copy.
    if (typeChanged) {
        CAutoLock lock(&m_TypeLock);
        sample->SetMediaType(&m_mt);
    }
    if (m_pQueue) {
        // No Release on this path, since the queue takes over the reference. Deliver leaves it
        // with the caller, hence the Release in the other branch.
        hr = m_pQueue->Receive(sample);
    } else {
        hr = Deliver(sample);
        sample->Release();
    }
    // A failed delivery keeps both flags, so the next sample carries the discontinuity and the
    // type again.
    if (SUCCEEDED(hr)) {
        m_bDiscontinuity = false;
        m_bTypeChanged = false;
    }
    return hr;
}

HRESULT COutputPin::DeliverFrame(const BYTE* frame, LONG frameLength, const BYTE* extra,
                                 LONG extraLength, REFERENCE_TIME pts, bool hasPts) {
    SampleStamp stamp;
    stamp.hasTime = hasPts;
    stamp.start = pts;
    // The stop follows the start: a stop of m_rtStart + 1 would precede it.
    stamp.stop = pts + 1;
    // A frame with a pts of -5 gets a stop of -4 and is marked as preroll; one without a pts is
    // never preroll.
    stamp.preroll = hasPts && pts < 0;
    return DeliverPacket(frame, frameLength, extra, extraLength, stamp);
}

void COutputPin::SetSeekingDuration(REFERENCE_TIME duration) {
    // The qualifier is needed because CBasePin has an m_pLock too; the seeking fields are guarded
    // by the seeking lock.
    CAutoLock lock(CSplitterSeeking::m_pLock);
    m_rtDuration = duration;
}

void COutputPin::SetRequestedStop(REFERENCE_TIME stop) {
    CAutoLock lock(CSplitterSeeking::m_pLock);
    m_rtStop = stop;
}

HRESULT COutputPin::ChangeStart() {
    // Recorded before the hook runs, so OnStartChanged already finds m_rtStartSeen equal to
    // m_rtStart. ChangeStop does the same.
    m_rtStartSeen = m_rtStart;
    return OnStartChanged();
}

HRESULT COutputPin::ChangeStop() {
    m_rtStartSeen = m_rtStart;
    return OnStopChanged();
}

}  // namespace demux::packet
