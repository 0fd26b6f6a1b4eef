// The output pin: offered types, the sub-allocator over the filter's
// region, a delivery queue while active, and seeking handed to the filter.
#include <cstdio>

#include "bdsplitter/debug_print.h"
#include "bdsplitter/puller.h"
#include "bdsplitter/sequential_allocator.h"
#include "bdsplitter/splitter_filter.h"
#include "win32/text.h"

namespace {

// The nine low capability bits, 0x001 to 0x100, all set.
constexpr DWORD kSeekingCaps = 0x1FF;

// Positioning bits of SetPositions to the seek kinds; 0 for a refused value.
int SeekKindOf(DWORD bits) {
    // The low two bits are the positioning mode and 4 asks for a key frame, so 5 is absolute (1)
    // plus key frame. A 4 alone names no position and is refused, as is 0, which SetPositions
    // sorts out before calling.
    switch (bits) {
        case 1:
            return SEEK_ABSOLUTE;
        case 2:
            return SEEK_RELATIVE;
        case 3:
            return SEEK_INCREMENTAL;
        case 5:
            return SEEK_ABSOLUTE_KEY;
        case 6:
            return SEEK_RELATIVE_KEY;
        case 7:
            return SEEK_INCREMENTAL_KEY;
        default:
            return 0;
    }
}

}  // namespace

CSplitterPinSeeking::CSplitterPinSeeking(CSplitterOutputPin* pin, LPUNKNOWN outer, HRESULT* phr,
                                         CCritSec* lock)
    : CDiscPinSeeking(NAME("Blu-ray pin seeking"), outer, phr, lock), m_pin(pin) {
    m_dwSeekingCaps = kSeekingCaps;
}

// Flags and pointers are checked before the pin is asked whether it may seek, so even a pin that
// may not seek reports bad arguments. For current 500 and stop 900, flags 1/1 seek with stop 900,
// while flags 1/0 seek with stop -1.
STDMETHODIMP CSplitterPinSeeking::SetPositions(LONGLONG* pCurrent, DWORD CurrentFlags,
                                               LONGLONG* pStop, DWORD StopFlags) {
    const DWORD currentBits = CurrentFlags & 7;  // positioning and key-frame bits
    int kind = 0;
    if (currentBits) {
        kind = SeekKindOf(currentBits);
        if (!kind) return E_INVALIDARG;
        CheckPointer(pCurrent, E_POINTER);
    }
    // -1 stands for "no stop given": it stays when the flags leave the stop alone or pStop is
    // null. Relative, incremental and key-frame stops are refused.
    REFERENCE_TIME stop = -1;
    const DWORD stopBits = StopFlags & 7;
    if (stopBits == AM_SEEKING_AbsolutePositioning)
        stop = pStop ? *pStop : -1;
    else if (stopBits != AM_SEEKING_NoPositioning)
        return E_INVALIDARG;
    CBaseSplitterFilter* filter = m_pin->SplitterFilter();
    // A graph sends a seek to each of its streams. The pins that do not lead the seek answer S_OK,
    // so that the whole seek does not fail and the filter is not moved more than once.
    if (!filter->CanSeek(m_pin)) return S_OK;
    // Reached when the caller gave no current position; a stop alone cannot start a seek.
    if (!kind) return E_FAIL;
    CPuller* puller = filter->Puller();
    if (!puller) return E_FAIL;
    // Every kind answers the seek's own result.
    return puller->Seek(kind, pCurrent, &stop);
}

// Unlike SetPositions, a pin that may not seek answers E_NOTIMPL here.
STDMETHODIMP CSplitterPinSeeking::SetRate(double rate) {
    CBaseSplitterFilter* filter = m_pin->SplitterFilter();
    if (!filter->CanSeek(m_pin)) return E_NOTIMPL;
    return filter->SetRate(rate);
}

CSplitterOutputPin::CSplitterOutputPin(CBaseSplitterFilter* filter, CCritSec* lock, HRESULT* phr,
                                       LPCWSTR name, int number, const NavHookRecord& hooks)
    : CBaseOutputPin(NAME("Blu-ray output pin"), filter, lock, phr, name),
      m_splitter(filter),
      m_number(number),
      m_hooks(hooks),
      m_seeking(new (std::nothrow) CSplitterPinSeeking(this, GetOwner(), phr, &m_seekingLock)) {
    // AddPin reads this result and deletes the pin, so a pin without its seeking object never
    // enters the list.
    if (!m_seeking && phr) *phr = E_OUTOFMEMORY;
}

CSplitterOutputPin::~CSplitterOutputPin() {
    CAutoLock lock(&m_queueLock);
    m_pOutputQueue.reset();
}

// The seeking object has the pin's owner as its outer object. Its non-delegating query must be
// used, because the delegating one would come straight back here and recurse.
STDMETHODIMP CSplitterOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSeeking && m_seeking)
        return m_seeking->NonDelegatingQueryInterface(riid, ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// Compares major type, subtype and format type, not the format block. A refusal is S_FALSE, which
// SUCCEEDED accepts, so callers have to compare with S_OK. With nothing offered, everything is
// refused.
HRESULT CSplitterOutputPin::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    CAutoLock lock(&m_typesLock);
    for (const CMediaType& mt : m_offered)
        if (*pmt->Type() == *mt.Type() && *pmt->Subtype() == *mt.Subtype() &&
            *pmt->FormatType() == *mt.FormatType())
            return S_OK;
    return S_FALSE;
}

// Positions follow the order of the AddMediaType calls. The end of the list is a success code, and
// on that path *pmt is left untouched.
HRESULT CSplitterOutputPin::GetMediaType(int position, CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    DebugPrintLine("[BDMV Filter] CSplitterOutputPin::GetMediaType");
    CAutoLock lock(&m_typesLock);
    if (position < 0 || static_cast<size_t>(position) >= m_offered.size())
        return VFW_S_NO_MORE_ITEMS;
    *pmt = m_offered[position];
    DebugPrintLine("[BDMV Filter] CSplitterOutputPin::GetMediaType = %0x08x",
                   static_cast<unsigned>(pmt->Subtype()->Data1));
    return S_OK;
}

// The agreed type replaces the whole offer, so from here on the pin lists and accepts this type
// only. The types lock is let go before the base class is called.
HRESULT CSplitterOutputPin::SetMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    {
        CAutoLock lock(&m_typesLock);
        m_offered.assign(1, *pmt);
    }
    return CBaseOutputPin::SetMediaType(pmt);
}

// 100 buffers of 448 bytes are only the figures announced. Samples come from CreateSample, which
// points into the region and does not measure lengths against them.
HRESULT CSplitterOutputPin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES*) {
    ALLOCATOR_PROPERTIES wanted{100, 0x1C0, 1, 0}, actual{};
    return alloc->SetProperties(&wanted, &actual);
}

// Hands the caller one reference. The sub-allocator itself holds one on the region allocator, so
// the region's allocator outlives this pin's samples. Without a region allocator this still
// succeeds, and CreateSample then refuses each sample.
HRESULT CSplitterOutputPin::InitAllocator(IMemAllocator** alloc) {
    CheckPointer(alloc, E_POINTER);
    *alloc = nullptr;
    HRESULT hr = S_OK;
    auto* sub = new (std::nothrow) CSubAllocator(m_splitter->SequentialAllocator(), &hr);
    if (!sub) return E_OUTOFMEMORY;
    sub->AddRef();
    if (FAILED(hr)) {
        sub->Release();
        return hr;
    }
    *alloc = sub;
    return S_OK;
}

// The downstream pin is not asked for an allocator of its own, because samples have to point into
// the filter's region.
HRESULT CSplitterOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** alloc) {
    CheckPointer(alloc, E_POINTER);
    HRESULT hr = InitAllocator(alloc);
    if (SUCCEEDED(hr)) {
        ALLOCATOR_PROPERTIES props{};
        hr = DecideBufferSize(*alloc, &props);
    }
    // TRUE marks the samples read-only: they share region memory with neighbouring data, so the
    // receiver must not write into them.
    if (SUCCEEDED(hr)) hr = pin->NotifyAllocator(*alloc, TRUE);
    if (SUCCEEDED(hr)) {
        // Typed copy for DeliverSample, since CreateSample is not part of IMemAllocator.
        m_subAllocator = static_cast<CSubAllocator*>(*alloc);
        return S_OK;
    }
    if (*alloc) (*alloc)->Release();
    *alloc = nullptr;
    return hr;
}

// The base class goes first and commits the allocator. The queue is then built outside the lock,
// which is held only for the swap; putting in a new queue destroys an older one.
HRESULT CSplitterOutputPin::Active() {
    if (!IsConnected()) return S_FALSE;
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    std::string name = win32::Utf16ToUtf8(Name());
    hr = S_OK;
    auto* queue = new (std::nothrow) COutputQueueEx(GetConnected(), m_hooks, name.c_str(),
                                                    QueueLog{DebugPrintLine, "[BDMV Filter]"}, &hr);
    if (!queue) return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete queue;
        return hr;
    }
    CAutoLock lock(&m_queueLock);
    m_pOutputQueue.reset(queue);
    return S_OK;
}

// Once the queue is gone, DeliverSample returns S_FALSE and the end, flush and segment calls do
// nothing but return S_OK. The result is the base class's.
HRESULT CSplitterOutputPin::Inactive() {
    m_bRunTimeError = FALSE;
    HRESULT hr = CBaseOutputPin::Inactive();
    CAutoLock lock(&m_queueLock);
    m_pOutputQueue.reset();
    return hr;
}

// Goes through the queue so that the end mark stays behind the samples already waiting there.
HRESULT CSplitterOutputPin::DeliverEndOfStream() {
    CAutoLock lock(&m_queueLock);
    if (m_pOutputQueue) m_pOutputQueue->EOS();
    return S_OK;
}

HRESULT CSplitterOutputPin::DeliverBeginFlush() {
    CAutoLock lock(&m_queueLock);
    if (m_pOutputQueue)
        m_pOutputQueue->BeginFlush();
    else if (m_number == 0)
        DebugPrintLine("[SPLITTER] Skip DeliverBeginFlush! m_pOutputQueue == NULL");
    return S_OK;
}

HRESULT CSplitterOutputPin::DeliverEndFlush() {
    CAutoLock lock(&m_queueLock);
    if (m_pOutputQueue)
        m_pOutputQueue->EndFlush();
    else if (m_number == 0)
        DebugPrintLine("[SPLITTER] Skip DeliverEndFlush! m_pOutputQueue == NULL");
    return S_OK;
}

// The range comes from the pin's seeking object, and the rate is fixed at 1.0 whatever SetRate was
// given.
HRESULT CSplitterOutputPin::SendNewSegment() {
    REFERENCE_TIME start = m_seeking->Start(), stop = m_seeking->Stop();
    DebugPrintLine("[BDMV Filter] m_pOutputQueue->NewSegment start=%lld, stop=%lld",
                   static_cast<long long>(start), static_cast<long long>(stop));
    if (!IsConnected()) return S_FALSE;
    CAutoLock lock(&m_queueLock);
    if (m_pOutputQueue) m_pOutputQueue->NewSegment(start, stop, 1.0);
    return S_OK;
}

// The queue may hold samples back to fill a batch. The filter calls this after a parse pass so
// that a part-filled batch does not wait for more input.
void CSplitterOutputPin::Wake() {
    CAutoLock lock(&m_queueLock);
    if (m_pOutputQueue) m_pOutputQueue->SendAnyway();
}

// A failed delivery stays here until a flush clears it. Without a queue there is no failure to
// report.
HRESULT CSplitterOutputPin::QueueResult() {
    CAutoLock lock(&m_queueLock);
    return m_pOutputQueue ? m_pOutputQueue->LastResult() : S_OK;
}

// Copies nothing: the sample points at data, which must lie in the region or CreateSample refuses
// it, and it keeps the region buffer alive after the parser has consumed the bytes. The times are
// used only with sync; otherwise the sample carries none.
HRESULT CSplitterOutputPin::CImplStreamNotify::DeliverSample(BYTE* data, LONG length,
                                                             REFERENCE_TIME start,
                                                             REFERENCE_TIME stop, bool typeChanged,
                                                             bool sync, bool discontinuity) {
    CSplitterOutputPin* pin = m_pin;
    if (!pin->IsConnected()) return S_FALSE;
    // Set by DecideAllocator, so a connected pin normally has it.
    if (!pin->m_subAllocator) return E_UNEXPECTED;
    IMediaSample* sample = nullptr;
    HRESULT hr = pin->m_subAllocator->CreateSample(data, length, &sample);
    if (FAILED(hr)) return hr;
    sample->SetActualDataLength(length);
    sample->SetSyncPoint(sync);
    if (sync) sample->SetTime(&start, &stop);
    // Times before the segment start (a seek's target) are decoded, not shown.
    if (sync && start < 0) sample->SetPreroll(TRUE);
    // Held until the queue has taken the sample, so Inactive cannot destroy the queue between the
    // checks and the call.
    CAutoLock lock(&pin->m_queueLock);
    if (typeChanged) {
        sample->SetMediaType(&pin->m_mt);
        // The audio pin's new type clears a failed delivery.
        if (pin->m_number == 2 && pin->m_pOutputQueue &&
            pin->m_pOutputQueue->LastResult() != S_OK) {
            // The flush resets the stored failure, which would otherwise make the queue refuse
            // this sample too. It also drops what is still queued.
            pin->m_pOutputQueue->BeginFlush();
            pin->m_pOutputQueue->EndFlush();
        }
    }
    if (discontinuity) sample->SetDiscontinuity(TRUE);
    if (!pin->m_pOutputQueue) {
        // Nobody has taken the sample yet, so its reference is given back here. Past this point
        // the queue owns it, even if the delivery fails.
        sample->Release();
        return S_FALSE;
    }
    LONG processed = 0;
    return pin->m_pOutputQueue->ReceiveMultiple(&sample, 1, &processed);
}

// Appends without looking for duplicates. SetMediaType later cuts the list to the agreed type.
HRESULT CSplitterOutputPin::CImplStreamNotify::AddMediaType(const CMediaType* type) {
    CheckPointer(type, E_POINTER);
    CAutoLock lock(&m_pin->m_typesLock);
    m_pin->m_offered.push_back(*type);
    return S_OK;
}

// Fails while the pin is not connected.
HRESULT CSplitterOutputPin::CImplStreamNotify::GetConnectionType(CMediaType* type) {
    CheckPointer(type, E_POINTER);
    return m_pin->ConnectionMediaType(type);
}
