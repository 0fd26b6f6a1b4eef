// The source's output pin: offered types, a delivery queue while active,
// and seeking handed to the filter.
#include <cstdio>

#include "dvdnavbase/nav_filter.h"
#include "dvdengine/dvd_log.h"
#include "dvdnavbase/puller.h"
#include "win32/text.h"

// The flag checks in SetPositions and the filter's CanSeek answer decide what happens to a
// request; this object keeps only the base class's start, stop and duration, with the last two
// beginning at zero.
CNavPinSeeking::CNavPinSeeking(CNavOutputPin* pin, LPUNKNOWN outer, HRESULT* phr, CCritSec* lock)
    : CDiscPinSeeking(NAME("DVD pin seeking"), outer, phr, lock), m_pin(pin) {
    m_dwSeekingCaps = 0x3F;
    m_rtDuration = m_rtStop = 0;
}

// Flags are checked before the filter is asked, so a relative start or stop fails with
// E_INVALIDARG on every pin. A well-formed request on a pin the filter does not seek from returns
// S_OK and changes nothing, so an application can send the same seek to several pins and only one
// acts on it.
STDMETHODIMP CNavPinSeeking::SetPositions(LONGLONG* pCurrent, DWORD CurrentFlags, LONGLONG* pStop,
                                          DWORD StopFlags) {
    if (CurrentFlags) {
        CheckPointer(pCurrent, E_POINTER);
        if ((CurrentFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_AbsolutePositioning)
            return E_INVALIDARG;
    }
    // -1 stands for "no stop given". An absolute stop of 900 is passed on as 900; with
    // AM_SEEKING_NoPositioning the filter gets -1 even if pStop points to a value.
    REFERENCE_TIME stop = -1;
    DWORD stopBits = StopFlags & AM_SEEKING_PositioningBitsMask;
    if (stopBits == AM_SEEKING_AbsolutePositioning)
        stop = pStop ? *pStop : -1;
    else if (stopBits != AM_SEEKING_NoPositioning)
        return E_INVALIDARG;
    CBaseNavFilter* filter = m_pin->NavFilter();
    if (!filter->CanSeek(m_pin)) return S_OK;
    // A null pCurrent gets this far only when CurrentFlags is zero, and the start already stored
    // in the base class is then used.
    REFERENCE_TIME start = pCurrent ? *pCurrent : Start();
    CPuller* puller = filter->Puller();
    if (!puller) return filter->SeekTo(start, stop);
    // CPuller::Start takes the same lock, so a seek and a start of the pull thread cannot overlap.
    // Before a puller exists there is nothing to guard and the seek goes straight to the filter.
    CAutoLock lock(&puller->m_AccessLock);
    return filter->SeekTo(start, stop);
}

// Hands on the stored start and stop together. Unlike SetPositions it needs a puller and fails
// with E_UNEXPECTED without one.
HRESULT CNavPinSeeking::ChangeStart() {
    CBaseNavFilter* filter = m_pin->NavFilter();
    CPuller* puller = filter->Puller();
    if (!puller) return E_UNEXPECTED;
    CAutoLock lock(&puller->m_AccessLock);
    return filter->SeekTo(Start(), Stop());
}

CNavOutputPin::CNavOutputPin(CBaseNavFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name,
                             const NavHookRecord& hooks)
    : CBaseOutputPin(NAME("DVD output pin"), filter, lock, phr, name),
      m_navFilter(filter),
      m_hooks(hooks),
      m_seeking(new (std::nothrow) CNavPinSeeking(this, GetOwner(), phr, &m_seekingLock)) {
    if (!m_seeking && phr) *phr = E_OUTOFMEMORY;
}

CNavOutputPin::~CNavOutputPin() { m_queue.reset(); }

STDMETHODIMP CNavOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSeeking && m_seeking)
        return m_seeking->NonDelegatingQueryInterface(riid, ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// Only the three GUIDs are compared, so a type with a different format block still matches. With
// nothing offered each type is refused. The refusal, S_FALSE, passes SUCCEEDED(), so callers must
// compare with S_OK.
HRESULT CNavOutputPin::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    for (const CMediaType& mt : m_offered)
        if (*pmt->Type() == *mt.Type() && *pmt->Subtype() == *mt.Subtype() &&
            *pmt->FormatType() == *mt.FormatType())
            return S_OK;
    return S_FALSE;
}

HRESULT CNavOutputPin::GetMediaType(int position, CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    if (position < 0) return E_INVALIDARG;
    if (static_cast<size_t>(position) >= m_offered.size()) return VFW_S_NO_MORE_ITEMS;
    *pmt = m_offered[position];
    return S_OK;
}

// The agreed type replaces the offered list. CheckMediaType then accepts only its GUIDs, and
// DeliverSample attaches it to the first sample of a segment.
HRESULT CNavOutputPin::SetMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    m_offered.assign(1, *pmt);
    return CBaseOutputPin::SetMediaType(pmt);
}

void CNavOutputPin::SetOfferedType(const CMediaType& mt) { m_offered.assign(1, mt); }

// The downstream pin's wishes are ignored: the connection's allocator gets the same buffer count
// and size as the filter's own, because the samples delivered come from that one.
HRESULT CNavOutputPin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES*) {
    ALLOCATOR_PROPERTIES wanted{}, actual{};
    IMemAllocator* own = m_navFilter->Allocator();
    if (!own) return E_UNEXPECTED;
    HRESULT hr = own->GetProperties(&wanted);
    if (FAILED(hr)) return hr;
    return alloc->SetProperties(&wanted, &actual);
}

HRESULT CNavOutputPin::Active() {
    if (!IsConnected()) return S_FALSE;
    // The queue is built after the base class has gone active and only for a connected pin, since
    // it delivers to GetConnected().
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    std::string name = win32::Utf16ToUtf8(Name());
    hr = S_OK;
    m_queue.reset(new (std::nothrow) COutputQueueEx(GetConnected(), m_hooks, name.c_str(),
                                                    QueueLog{DvdLog, "[DVDSourceFilter]"}, &hr));
    if (!m_queue) return E_OUTOFMEMORY;
    // A queue whose constructor failed is dropped, so a non-null m_queue means a usable one to the
    // other methods.
    if (FAILED(hr)) {
        m_queue.reset();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CNavOutputPin::Inactive() {
    HRESULT hr = CBaseOutputPin::Inactive();
    m_queue.reset();
    return hr;
}

// End of stream and flushes take the same route as the samples, through the queue. With no queue
// they do nothing and still return S_OK.
HRESULT CNavOutputPin::DeliverEndOfStream() {
    if (m_queue) m_queue->EOS();
    return S_OK;
}

HRESULT CNavOutputPin::DeliverBeginFlush() {
    if (m_queue) m_queue->BeginFlush();
    return S_OK;
}

HRESULT CNavOutputPin::DeliverEndFlush() {
    if (m_queue) m_queue->EndFlush();
    return S_OK;
}

bool CNavOutputPin::QueueIdle() { return m_queue && !m_queue->Delivered(); }

HRESULT CNavOutputPin::DeliverSample(REFERENCE_TIME start, REFERENCE_TIME stop, BOOL newSegment,
                                     BOOL hasTime, IMediaSample* sample) {
    if (!IsConnected() || !m_queue) return S_FALSE;
    sample->SetDiscontinuity(newSegment);
    sample->SetSyncPoint(hasTime);
    // Stamped before the segment (a seek's lead-in from its key picture):
    // decoded, not shown.
    sample->SetPreroll(hasTime && start < 0);
    if (hasTime) sample->SetTime(&start, &stop);
    if (newSegment && !m_offered.empty()) sample->SetMediaType(&m_offered[0]);
    // The queue gives up one reference for each sample it takes, and CPuller::Loop releases its
    // own after Process returns. Without this extra reference the buffer could go back to the
    // allocator while still queued.
    sample->AddRef();
    // The segment must enter the queue ahead of its first sample, or downstream would count that
    // sample's times against the previous segment.
    if (newSegment) {
        REFERENCE_TIME segStart = m_seeking->Start(), segStop = m_seeking->Stop();
        DvdLog("[DVDSourceFilter] NewSegment, start = %lld stop = %lld",
               static_cast<long long>(segStart), static_cast<long long>(segStop));
        m_queue->NewSegment(segStart, segStop, 1.0);
    }
    LONG processed = 0;
    return m_queue->ReceiveMultiple(&sample, 1, &processed);
}
