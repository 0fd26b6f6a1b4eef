// The kit sink filter.
#include "kit_sink.h"

#include <cstring>

CKitSinkPin::CKitSinkPin(CKitSink* pFilter, CCritSec* pLock, HRESULT* phr)
    : CBaseInputPin(NAME("kit sink pin"), pFilter, pLock, phr, u"Input"), m_pSink(pFilter) {}

// Accepts RGB32 video only, whatever the format block holds; S_FALSE counts as a refusal.
HRESULT CKitSinkPin::CheckMediaType(const CMediaType* pmt) {
    return (*pmt->Type() == MEDIATYPE_Video && *pmt->Subtype() == MEDIASUBTYPE_RGB32) ? S_OK
                                                                                      : S_FALSE;
}

STDMETHODIMP CKitSinkPin::GetAllocator(IMemAllocator** ppAllocator) {
    // Refusing here makes the upstream output pin find an allocator by itself.
    if (!m_offerAllocator) {
        CheckPointer(ppAllocator, E_POINTER);
        *ppAllocator = nullptr;
        return VFW_E_NO_ALLOCATOR;
    }
    return CBaseInputPin::GetAllocator(ppAllocator);
}

STDMETHODIMP CKitSinkPin::Receive(IMediaSample* pSample) {
    HRESULT hr = CBaseInputPin::Receive(pSample);
    // S_FALSE, the answer while flushing, is also passed back here, so a rejected sample is not
    // counted.
    if (hr != S_OK) return hr;
    REFERENCE_TIME tStart = 0, tStop = 0;
    bool timed = pSample->GetTime(&tStart, &tStop) == S_OK;
    BYTE* p = nullptr;
    pSample->GetPointer(&p);
    // Stays -1 when the sample is too short to hold an index, which then shows up as a data error.
    LONG index = -1;
    if (p && pSample->GetActualDataLength() >= static_cast<LONG>(sizeof(index)))
        std::memcpy(&index, p, sizeof(index));

    CAutoLock lock(&m_receiveLock);
    if (m_stats.samples == 0) m_stats.firstStart = tStart;
    m_stats.samples++;
    m_stats.totalSamples++;
    // A sample must last exactly one duration and start where the last one stopped. Sample 5 runs
    // from 500000 to 600000, so the next must start at 600000. After a segment start m_expected is
    // -1 and any start passes.
    if (!timed || tStop != tStart + kKitSampleDuration || (m_expected >= 0 && tStart != m_expected))
        m_stats.timeErrors++;
    // Ties content to time: index 5 belongs at 500000, so a stale or misplaced buffer is noticed
    // even if the times are continuous.
    if (index * kKitSampleDuration != tStart) m_stats.dataErrors++;
    m_expected = tStop;
    m_stats.lastStop = tStop;
    return S_OK;
}

STDMETHODIMP CKitSinkPin::EndOfStream() {
    {
        // The scope ends the lock before NotifyEvent, so the graph is not called with the receive
        // lock held.
        CAutoLock lock(&m_receiveLock);
        m_stats.endOfStreams++;
    }
    m_pSink->NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}

STDMETHODIMP CKitSinkPin::BeginFlush() {
    CAutoLock lock(&m_receiveLock);
    m_stats.flushes++;
    return CBaseInputPin::BeginFlush();
}

STDMETHODIMP CKitSinkPin::EndFlush() {
    CAutoLock lock(&m_receiveLock);
    return CBaseInputPin::EndFlush();
}

STDMETHODIMP CKitSinkPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    CAutoLock lock(&m_receiveLock);
    m_stats.segmentStart = tStart;
    // The per-segment count restarts, which makes Receive store firstStart afresh; totalSamples
    // and the error counts carry on.
    m_stats.samples = 0;
    m_expected = -1;
    return CBaseInputPin::NewSegment(tStart, tStop, dRate);
}

void CKitSinkPin::Stats(KitSinkStats* p) {
    CAutoLock lock(&m_receiveLock);
    *p = m_stats;
}

CUnknown* CKitSink::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    CKitSink* p = new (std::nothrow) CKitSink(pUnk, phr);
    // The constructor cannot return an error for a missing pin, so it is reported here. An earlier
    // failure code in phr is kept.
    if (p && !p->m_pPin && SUCCEEDED(*phr)) *phr = E_OUTOFMEMORY;
    return p;
}

CKitSink::CKitSink(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(NAME("kit sink"), pUnk, &m_lock, CLSID_KitSink, phr) {
    m_pPin = new (std::nothrow) CKitSinkPin(this, &m_lock, phr);
}

CKitSink::~CKitSink() { delete m_pPin; }

STDMETHODIMP CKitSink::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IKitSinkStats) return GetInterface(static_cast<IKitSinkStats*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CKitSink::GetStats(KitSinkStats* pStats) {
    CheckPointer(pStats, E_POINTER);
    m_pPin->Stats(pStats);
    return S_OK;
}

STDMETHODIMP CKitSink::SetOfferAllocator(BOOL offer) {
    m_pPin->SetOfferAllocator(offer);
    return S_OK;
}
