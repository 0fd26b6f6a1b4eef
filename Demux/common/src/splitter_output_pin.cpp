/*
 * Carries samples from the splitter to one downstream pin, copying each into a buffer of the pin's
 * own allocator. StartSending creates the send queue and Inactive destroys it; in between,
 * DeliverSample hands its copies to the queue, and without a queue it delivers directly. A sample
 * larger than the buffers makes the pin regrow its allocator first. Seeks and rate changes are
 * passed on to the splitter, which the pins share.
 */
#include "demux/splitter_output_pin.h"

#include <cstring>

#include "baseclasses/trace.h"
#include "demux/base_splitter.h"
#include "demux/regrow_buffers.h"

namespace demux {

namespace {
DWORD Id(const void* p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }
}  // namespace

CSplitterOutputPin::CSplitterOutputPin(CBaseSplitter* pFilter, CCritSec* pLock,
                                       CCritSec* pSeekingLock, HRESULT* phr, LPCWSTR pName)
    : COwnAllocatorOutputPin(NAME("CSplitterOutputPin"), pFilter, pLock, pSeekingLock, phr, pName),
      m_pSplitter(pFilter) {}

// The queue was given this pin in StartSending, so it is destroyed while the pin's other members
// still exist.
CSplitterOutputPin::~CSplitterOutputPin() { m_pQueue.reset(); }

STDMETHODIMP CSplitterOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMediaSeeking) {
        if (m_pSplitter->GetInputMode() != InputMode::Pull) return E_NOINTERFACE;
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

ALLOCATOR_PROPERTIES CSplitterOutputPin::WantedBuffers() const {
    ALLOCATOR_PROPERTIES want{};
    if (m_kind == PinStreamKind::Video) {
        want.cBuffers = kVideoBuffers;
        want.cbBuffer = kVideoBufferSize;
    } else {
        want.cBuffers = kOtherBuffers;
        want.cbBuffer = kOtherBufferSize;
    }
    want.cbAlign = 1;
    return want;
}

HRESULT CSplitterOutputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = DecideAllocator(m_pInputPin, &m_pAllocator);
    if (FAILED(hr)) return hr;
    // SetOfferedType compares later types with this copy, so it must start as the type agreed in
    // the connection.
    m_current = m_mt;
    hr = m_pSplitter->CompleteInputConnection(pReceivePin);
    m_pSplitter->RecomputeDuration();
    return hr;
}

HRESULT CSplitterOutputPin::StartSending() {
    HRESULT hr = S_OK;
    // The queue is built in a local and moved to m_pQueue only when its constructor reports
    // success, so DeliverSample never finds a half-built one.
    auto queue = std::unique_ptr<CSendQueue>(new (std::nothrow) CSendQueue(m_Connected, this, &hr));
    if (!queue) return E_OUTOFMEMORY;
    if (FAILED(hr)) return hr;
    m_tLastSent = 0;
    m_pQueue = std::move(queue);
    return S_OK;
}

HRESULT CSplitterOutputPin::Inactive() {
    CAutoLock lock(&m_StateLock);
    if (!IsConnected()) return S_FALSE;
    m_bRunTimeError = false;
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    // Decommitting first frees a delivery waiting for a buffer.
    HRESULT hr = m_pAllocator->Decommit();
    m_pQueue.reset();
    return hr;
}

HRESULT CSplitterOutputPin::DeliverEndOfStream() {
    if (!IsConnected()) return S_FALSE;
    // Inactive resets the queue under the same lock, so the queue cannot vanish during this call.
    CAutoLock lock(&m_StateLock);
    if (m_pQueue) m_pQueue->EndOfStream();
    return S_OK;
}

HRESULT CSplitterOutputPin::DeliverBeginFlush() {
    if (m_pQueue) m_pQueue->BeginFlush();
    return S_OK;
}

HRESULT CSplitterOutputPin::DeliverEndFlush() {
    if (m_pQueue) m_pQueue->EndFlush();
    m_tLastSent = 0;
    return S_OK;
}

HRESULT CSplitterOutputPin::Regrow(LONG length) {
    // Five of the minimum buffers stay in reserve.
    return RegrowBuffers(m_pAllocator, length, {0x7FFFFFFF, kPinBudget, kMinBuffers}, [this] {
        DeliverBeginFlush();
        DeliverEndFlush();
    });
}

HRESULT CSplitterOutputPin::DeliverSample(IMediaSample* pIn) {
    if (!IsConnected()) return S_FALSE;
    const LONG length = pIn->GetActualDataLength();
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT hr = pIn->GetTime(&start, &stop);
    // Success codes other than S_OK end here too: a sample with a start but no stop time gives
    // VFW_S_NO_STOP_TIME and is not copied.
    if (hr != S_OK) return hr;
    BYTE* src = nullptr;
    hr = pIn->GetPointer(&src);
    if (hr != S_OK) return hr;
    IMediaSample* out = nullptr;
    hr = GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    if (length > out->GetSize()) {
        // The small buffer goes back before the regrow, since an allocator refuses new properties
        // while buffers are outstanding. With 4000-byte buffers and a length of 5000, the first
        // buffer is released, Regrow(5000) runs and a second one is fetched.
        out->Release();
        hr = Regrow(length);
        if (SUCCEEDED(hr)) hr = GetDeliveryBuffer(&out, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
    }
    const bool discontinuity = pIn->IsDiscontinuity() == S_OK;
    // Queued ahead of the sample, so the new segment reaches downstream before the first data that
    // belongs to it.
    if (discontinuity && m_pQueue) m_pQueue->NewSegment(NewSegmentStart(), StopPosition(), 1.0);
    BYTE* dst = nullptr;
    out->GetPointer(&dst);
    if (length > 0) std::memcpy(dst, src, static_cast<size_t>(length));
    out->SetActualDataLength(length);
    out->SetSyncPoint(pIn->IsSyncPoint() == S_OK);
    out->SetTime(&start, &stop);
    // Buffers are reused, so properties are written even when false or absent; otherwise values
    // from the previous sample would remain.
    out->SetMediaTime(nullptr, nullptr);
    out->SetDiscontinuity(discontinuity);
    out->SetPreroll(pIn->IsPreroll() == S_OK);
    // The reference to the sample goes to the queue here. Direct delivery keeps it, hence the
    // Release after Deliver.
    if (m_pQueue) return m_pQueue->Receive(out);
    hr = Deliver(out);
    out->Release();
    return hr;
}

HRESULT CSplitterOutputPin::AddOfferedType(const CMediaType* pmt) { return m_offered.Add(pmt); }

void CSplitterOutputPin::ClearOfferedTypes() { m_offered.Clear(); }

HRESULT CSplitterOutputPin::SetOfferedType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    // S_FALSE means the type is already current and the offered list is left alone. Otherwise the
    // list is reduced to this one type.
    if (m_current == *pmt) return S_FALSE;
    ClearOfferedTypes();
    return AddOfferedType(pmt);
}

HRESULT CSplitterOutputPin::SwitchMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    if (m_Connected && m_Connected->QueryAccept(pmt) != S_OK) return E_FAIL;
    // Must come before m_current is assigned: with the new type already there, SetOfferedType
    // would see no change and keep the old list. Its S_FALSE is not a failure, so the assignments
    // below still run.
    HRESULT hr = SetOfferedType(pmt);
    if (FAILED(hr)) return hr;
    m_current = *pmt;
    m_mt = *pmt;
    return S_OK;
}

HRESULT CSplitterOutputPin::ChangeStart() {
    return m_pSplitter->Seek(&m_rtStart, &m_rtStop, TrackId(), true);
}

HRESULT CSplitterOutputPin::ChangeStop() {
    return m_pSplitter->Seek(&m_rtStart, &m_rtStop, TrackId(), false);
}

HRESULT CSplitterOutputPin::ChangeRate() {
    if (m_dRateSeeking <= 0) return E_NOTIMPL;
    m_pSplitter->SetRate(m_dRateSeeking);
    return S_OK;
}

HRESULT CSplitterOutputPin::SetNewSegmentTimes(const REFERENCE_TIME* pStart,
                                               const REFERENCE_TIME* pStop) {
    // A segment applies to the whole splitter, so its times go to all output pins. A null pointer
    // leaves that side unchanged.
    for (CSplitterOutputPin* pin : m_pSplitter->OutputPins()) {
        if (pStart) pin->SetNewSegmentStart(*pStart);
        if (pStop) pin->SetStopPosition(*pStop);
    }
    return S_OK;
}

void CSplitterOutputPin::BeforeSend(IMediaSample* sample, REFERENCE_TIME start, bool timed,
                                    int queued) {
    // Below trace level 5 m_tLastSent is not advanced either; it serves only the printed
    // difference. Times are in 100 ns units: a start of 1,230,000 after 830,000 prints 123 ms and
    // a difference of 40 ms.
    if (!timed || TraceGetLevel() < 5) return;
    TracePrint(5, "0x%x Q Send: id = %d, Len = %d, PTS = %lld, %lld ms, Diff = %lld ms, cnt = %d",
               Id(m_pSplitter), TrackId(), static_cast<int>(sample->GetActualDataLength()),
               static_cast<long long>(start), static_cast<long long>(start / 10000),
               static_cast<long long>((start - m_tLastSent) / 10000), queued);
    m_tLastSent = start;
}

void CSplitterOutputPin::AfterSend(IMediaSample*, bool timed, HRESULT hr) {
    if (timed)
        TracePrint(5, "0x%x Q Send End: id = %d, hr = 0x%x", Id(m_pSplitter), TrackId(),
                   static_cast<unsigned>(hr));
}

}  // namespace demux
