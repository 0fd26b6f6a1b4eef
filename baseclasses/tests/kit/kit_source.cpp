// The kit source filter.
#include "kit_source.h"

#include <cstring>

CKitStream::CKitStream(CKitSource* pFilter, HRESULT* phr)
    : CSourceStream(NAME("kit stream"), phr, pFilter, u"Output"), m_pSource(pFilter) {}

HRESULT CKitStream::GetMediaType(CMediaType* pmt) {
    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Video);
    pmt->SetSubtype(&MEDIASUBTYPE_RGB32);
    pmt->SetFormatType(&FORMAT_VideoInfo);
    pmt->SetSampleSize(kKitSampleBytes);
    VIDEOINFOHEADER vih = {};
    vih.AvgTimePerFrame = kKitSampleDuration;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = 16;
    vih.bmiHeader.biHeight = 16;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = 32;
    // Consistent with the picture size: 16 x 16 pixels of 4 bytes are 1024 bytes.
    vih.bmiHeader.biSizeImage = kKitSampleBytes;
    return pmt->SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof(vih)) ? S_OK : E_OUTOFMEMORY;
}

// Raises the request to at least 4 buffers of 1024 bytes but keeps larger wishes. The allocator
// may grant less than asked, so the actual size is checked: FillBuffer always writes a whole
// sample.
HRESULT CKitStream::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
    ALLOCATOR_PROPERTIES want = *pRequest;
    if (want.cBuffers < 4) want.cBuffers = 4;
    if (want.cbBuffer < kKitSampleBytes) want.cbBuffer = kKitSampleBytes;
    ALLOCATOR_PROPERTIES actual = {};
    HRESULT hr = pAlloc->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < kKitSampleBytes ? E_FAIL : S_OK;
}

// The order matters. Beginning the flush first frees a worker blocked downstream, so Stop can
// finish; ending it before Run lets the new samples through. Without a thread nothing is
// streaming, and the new position is picked up when one starts.
HRESULT CKitStream::Restart() {
    if (!ThreadExists()) return S_OK;
    DeliverBeginFlush();
    Stop();
    DeliverEndFlush();
    return Run();
}

// Runs on the worker thread before the first sample and reads the positions the seeking part
// holds, which is how a seek reaches the stream.
HRESULT CKitStream::OnThreadStartPlay() {
    REFERENCE_TIME start = 0;
    m_pSource->Seeking()->Positions(&start, &m_stop);
    // Rounds down to a whole sample: a start of 250000 gives index 2, whose time is 200000, while
    // the segment still starts at 250000.
    m_next = static_cast<LONG>(start / kKitSampleDuration);
    return DeliverNewSegment(start, m_stop, 1.0);
}

HRESULT CKitStream::FillBuffer(IMediaSample* pSample) {
    REFERENCE_TIME tStart = m_next * kKitSampleDuration;
    // S_FALSE ends the stream. The stop time is exclusive: with a stop of 300000, samples 0, 1 and
    // 2 go out and index 3 does not.
    if (m_next >= kKitSampleCount || tStart >= m_stop) return S_FALSE;
    BYTE* p = nullptr;
    pSample->GetPointer(&p);
    std::memset(p, 0, kKitSampleBytes);
    // The sink compares this index with the start time, so both must come from the same m_next.
    std::memcpy(p, &m_next, sizeof(m_next));
    pSample->SetActualDataLength(kKitSampleBytes);
    REFERENCE_TIME tStop = tStart + kKitSampleDuration;
    pSample->SetTime(&tStart, &tStop);
    pSample->SetSyncPoint(TRUE);
    m_next++;
    return S_OK;
}

CKitSeeking::CKitSeeking(CKitSource* pFilter, CCritSec* pLock, HRESULT* phr)
    : CSourceSeeking(NAME("kit seeking"), static_cast<IBaseFilter*>(pFilter), phr, pLock),
      m_pSource(pFilter) {
    // 1000 samples of 100000 units make 100000000, or 10 seconds.
    m_rtDuration = kKitSampleCount * kKitSampleDuration;
    m_rtStop = m_rtDuration;
}

HRESULT CKitSeeking::ChangeStart() { return m_pSource->Stream()->Restart(); }

CUnknown* CKitSource::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    CKitSource* p = new (std::nothrow) CKitSource(pUnk, phr);
    if (p && (!p->m_pStream || !p->m_pSeeking) && SUCCEEDED(*phr)) *phr = E_OUTOFMEMORY;
    return p;
}

CKitSource::CKitSource(LPUNKNOWN pUnk, HRESULT* phr)
    : CSource(NAME("kit source"), pUnk, CLSID_KitSource, phr) {
    m_pStream = new (std::nothrow) CKitStream(this, phr);
    m_pSeeking = new (std::nothrow) CKitSeeking(this, &m_seekLock, phr);
}

CKitSource::~CKitSource() { delete m_pSeeking; }

STDMETHODIMP CKitSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    // The seeking part is a separate object built with this filter as its owner, so the query has
    // to be forwarded.
    if (riid == IID_IMediaSeeking) return m_pSeeking->NonDelegatingQueryInterface(riid, ppv);
    return CSource::NonDelegatingQueryInterface(riid, ppv);
}
