/*
 * Sends subtitle text downstream as timed media samples. DeliverText gets a buffer, FillSample
 * copies the text in and sets its times, and Deliver passes it to the connected pin. Active and
 * Inactive switch this on and off, and m_DeliveryLock keeps sample making apart from those
 * changes. After a connect, start or flush, m_bFirstSample makes the next sample announce a
 * discontinuity and a new segment. The media types on offer are a separate list under m_TypesLock.
 */
#include "output_pin.h"

#include <cstring>

#include "baseclasses/trace.h"
#include "splitter_filter.h"
#include "subtitle_api/media_types.h"
#include "subtitle_api/splitter_interfaces.h"

namespace {
// Allocator request: the downstream Receive and these buffers pace delivery.
constexpr LONG kBufferCount = 256;
// Bytes asked for per sample. FillSample refuses a text larger than its sample and does not split
// it.
constexpr LONG kBufferSize = 10240;
}  // namespace

CSubtitleOutputPin::CSubtitleOutputPin(CSubtitleSplitter* filter, CCritSec* lock, HRESULT* phr,
                                       LPCWSTR name)
    : CBaseOutputPin(NAME("subtitle output pin"), filter, lock, phr, name), m_pSplitter(filter) {}

CSubtitleOutputPin::~CSubtitleOutputPin() {
    CAutoLock lock(&m_TypesLock);
    while (CMediaType* mt = m_Types.RemoveHead()) delete mt;
}

// The list holds pointers, so the type is copied to the heap; the pin owns the copy until its
// destructor frees it.
HRESULT CSubtitleOutputPin::AddMediaType(const CMediaType& mt) {
    CAutoLock lock(&m_TypesLock);
    auto* copy = new (std::nothrow) CMediaType(mt);
    if (!copy) return E_OUTOFMEMORY;
    if (!m_Types.AddTail(copy)) {
        delete copy;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Compares major type, subtype and format type but not the format block. No match gives S_FALSE,
// which SUCCEEDED accepts, so a caller has to compare with S_OK.
HRESULT CSubtitleOutputPin::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    CAutoLock lock(&m_TypesLock);
    for (POSITION pos = m_Types.GetHeadPosition(); pos;) {
        const CMediaType* mt = m_Types.GetNext(pos);
        if (mt->majortype == pmt->majortype && mt->subtype == pmt->subtype &&
            mt->formattype == pmt->formattype)
            return S_OK;
    }
    return S_FALSE;
}

// A position past the end gives VFW_S_NO_MORE_ITEMS, which is how an enumeration knows it is done.
HRESULT CSubtitleOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CheckPointer(pMediaType, E_POINTER);
    if (iPosition < 0) return E_INVALIDARG;
    CAutoLock lock(&m_TypesLock);
    POSITION pos = m_Types.GetHeadPosition();
    for (int i = 0; pos && i < iPosition; ++i) m_Types.GetNext(pos);
    if (!pos) return VFW_S_NO_MORE_ITEMS;
    *pMediaType = *m_Types.Get(pos);
    return S_OK;
}

HRESULT CSubtitleOutputPin::CheckConnect(IPin* pPin) {
    CheckPointer(pPin, E_POINTER);
    PIN_INFO info{};
    // QueryPinInfo hands out the filter with a reference added, which has to be released here or
    // the peer filter would never go away.
    if (SUCCEEDED(pPin->QueryPinInfo(&info)) && info.pFilter) info.pFilter->Release();
    return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CSubtitleOutputPin::CompleteConnect(IPin* pReceivePin) {
    m_bFirstSample = TRUE;
    return CBaseOutputPin::CompleteConnect(pReceivePin);
}

HRESULT CSubtitleOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
    CheckPointer(pAlloc, E_POINTER);
    CheckPointer(pProp, E_POINTER);
    pProp->cBuffers = kBufferCount;
    pProp->cbBuffer = kBufferSize;
    pProp->cbAlign = 1;
    pProp->cbPrefix = 0;
    ALLOCATOR_PROPERTIES actual{};
    return pAlloc->SetProperties(pProp, &actual);
}

HRESULT CSubtitleOutputPin::Active() {
    CAutoLock lock(&m_DeliveryLock);
    if (!IsConnected()) return S_FALSE;
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    // Set only after the base class has committed the allocator, so DeliverText does not ask for
    // buffers before there are any.
    m_bActive = TRUE;
    m_bFirstSample = TRUE;
    return S_OK;
}

HRESULT CSubtitleOutputPin::Inactive() {
    // Cleared before the lock, so a sender waiting for a buffer with the
    // lock held stops at once when the allocator is decommitted.
    m_bActive = FALSE;
    // Taking the lock before this call could hang: a sender may hold it while waiting for a
    // buffer, and the decommit is what wakes that sender.
    if (m_pAllocator) m_pAllocator->Decommit();
    CAutoLock lock(&m_DeliveryLock);
    if (!IsConnected()) return S_FALSE;
    HRESULT hr = CBaseOutputPin::Inactive();
    if (FAILED(hr)) return hr;
    return S_OK;
}

HRESULT CSubtitleOutputPin::Deliver(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    return CBaseOutputPin::Deliver(pSample);
}

HRESULT CSubtitleOutputPin::DeliverEndOfStream() {
    if (!IsConnected()) return S_FALSE;
    CAutoLock lock(&m_DeliveryLock);
    return CBaseOutputPin::DeliverEndOfStream();
}

// Passes a flush to the peer filter through ISubtitleDecoderSpecial instead of the flush calls of
// IPin. A filter without that interface is skipped, and the result is still S_OK.
HRESULT CSubtitleOutputPin::NotifyDecoder(bool begin) {
    IPin* peer = GetConnected();
    if (!peer) return S_FALSE;
    PIN_INFO info{};
    if (FAILED(peer->QueryPinInfo(&info)) || !info.pFilter) return S_OK;
    ISubtitleDecoderSpecial* special = nullptr;
    if (SUCCEEDED(info.pFilter->QueryInterface(IID_ISubtitleDecoderSpecial,
                                               reinterpret_cast<void**>(&special))) &&
        special) {
        if (begin)
            special->NotifyBeginFlush();
        else
            special->NotifyEndFlush();
        special->Release();
    }
    info.pFilter->Release();
    return S_OK;
}

HRESULT CSubtitleOutputPin::DeliverBeginFlush() { return NotifyDecoder(true); }

HRESULT CSubtitleOutputPin::DeliverEndFlush() {
    if (!IsConnected()) return S_FALSE;
    // Whatever follows a flush has to announce its segment and discontinuity again.
    m_bFirstSample = TRUE;
    return NotifyDecoder(false);
}

HRESULT CSubtitleOutputPin::DeliverText(LONG bytes, const BYTE* text, REFERENCE_TIME start,
                                        REFERENCE_TIME stop) {
    CheckPointer(text, E_POINTER);
    IMediaSample* sample = nullptr;
    {
        // Held while the sample is made, not while downstream takes it, so
        // that Inactive never waits for a downstream that holds its Receive.
        CAutoLock lock(&m_DeliveryLock);
        if (!m_bActive) return VFW_E_WRONG_STATE;
        HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (hr == VFW_E_NOT_COMMITTED) return S_OK;  // stopping: dropped
        if (FAILED(hr)) return hr;
        if (!sample) return E_POINTER;
        hr = FillSample(sample, bytes, text, start, stop);
        if (FAILED(hr)) {
            // Releasing the sample returns its buffer to the allocator; a sample kept here would
            // leave one fewer for later texts.
            sample->Release();
            return hr;
        }
    }
    const HRESULT hr = Deliver(sample);
    // The times are read back for the trace only. The reference held here keeps the sample valid
    // after delivery, until the Release below.
    REFERENCE_TIME tStart = 0, tStop = 0;
    sample->GetTime(&tStart, &tStop);
    TracePrint(5, "CSubtitleSplitter, Deliver sample(start = %lld, stop = %lld), hr = %d.",
               static_cast<long long>(tStart), static_cast<long long>(tStop), static_cast<int>(hr));
    sample->Release();
    return hr;
}

HRESULT CSubtitleOutputPin::FillSample(IMediaSample* sample, LONG bytes, const BYTE* text,
                                       REFERENCE_TIME start, REFERENCE_TIME stop) {
    BYTE* data = nullptr;
    if (sample->GetSize() < bytes) return E_OUTOFMEMORY;
    if (FAILED(sample->GetPointer(&data)) || !data) return E_POINTER;
    std::memcpy(data, text, size_t(bytes));
    sample->SetActualDataLength(bytes);

    const REFERENCE_TIME segStart = m_pSplitter->SegmentStart();
    const REFERENCE_TIME segLength = m_pSplitter->SegmentLength();
    // Times are made relative to the segment and clamped to it: for a segment starting at 10 s
    // with a length of 5 s, a text from 8 s to 17 s becomes 0 s to 5 s. A length of 0 or less sets
    // no limit.
    REFERENCE_TIME tStart = start >= segStart ? start - segStart : 0;
    REFERENCE_TIME tStop = stop - segStart;
    if (segLength > 0 && segLength < tStop) tStop = segLength;
    sample->SetTime(&tStart, &tStop);
    // The allocator reuses its samples, so media times from an earlier use are cleared.
    sample->SetMediaTime(nullptr, nullptr);

    if (!m_bFirstSample) {
        // A reused sample may still carry the mark from an earlier delivery.
        sample->SetDiscontinuity(FALSE);
        return S_OK;
    }
    const int kind = m_pSplitter->Kind();
    // Text kinds attach a media type to the first sample, with the format type taken from the
    // splitter's current kind. Image index samples go without one.
    if (kind != kKindImageIdx) {
        CMediaType mt(&MEDIATYPE_ExternalSubtitle);
        mt.SetSubtype(&MEDIASUBTYPE_SubtitleText);
        mt.bFixedSizeSamples = FALSE;
        mt.bTemporalCompression = FALSE;
        mt.lSampleSize = 0;
        mt.SetFormatType(&FormatTypeForKind(kind));
        sample->SetMediaType(&mt);
    }
    // Cleared only after the checks above have passed, so a sample that fails them leaves the
    // announcement to the next one.
    m_bFirstSample = FALSE;
    sample->SetDiscontinuity(TRUE);
    // FillSample runs before Deliver, so the peer learns of the segment before it gets the first
    // sample timed against it.
    DeliverNewSegment(segStart, segLength, m_pSplitter->Rate());
    return S_OK;
}
