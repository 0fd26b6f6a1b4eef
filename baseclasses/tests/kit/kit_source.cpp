// The kit source filter.
#include "kit_source.h"

#include <cstring>

namespace {
const WCHAR kOutputName[] = u"Output";
}

CKitStream::CKitStream(CKitSource* pFilter, HRESULT* phr)
    : CBaseOutputPin(NAME("kit stream"), pFilter, pFilter->Lock(), phr, kOutputName), CAMThread(phr), m_pSource(pFilter),
      m_next(0) {}

CKitStream::~CKitStream() { Close(); }

HRESULT CKitStream::GetMediaType(int iPosition, CMediaType* pmt) {
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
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
    vih.bmiHeader.biSizeImage = kKitSampleBytes;
    return pmt->SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof(vih)) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKitStream::CheckMediaType(const CMediaType* pmt) {
    CMediaType mine;
    GetMediaType(0, &mine);
    return *pmt == mine ? S_OK : S_FALSE;
}

HRESULT CKitStream::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
    ALLOCATOR_PROPERTIES want = *pRequest;
    if (want.cBuffers < 4)
        want.cBuffers = 4;
    if (want.cbBuffer < kKitSampleBytes)
        want.cbBuffer = kKitSampleBytes;
    ALLOCATOR_PROPERTIES actual = {};
    HRESULT hr = pAlloc->SetProperties(&want, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer < kKitSampleBytes ? E_FAIL : S_OK;
}

HRESULT CKitStream::Active() {
    CAutoLock lock(m_pLock);
    if (ThreadExists())
        return S_OK;
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr))
        return hr;
    if (!Create())
        return E_FAIL;
    hr = static_cast<HRESULT>(CallWorker(CMD_INIT));
    if (FAILED(hr))
        return hr;
    return static_cast<HRESULT>(CallWorker(CMD_PAUSE));
}

HRESULT CKitStream::Inactive() {
    // Decommit first: a worker waiting for a buffer gets an error and listens again.
    HRESULT hr = CBaseOutputPin::Inactive();
    if (ThreadExists()) {
        CallWorker(CMD_STOP);
        CallWorker(CMD_EXIT);
        Close();
    }
    return hr;
}

HRESULT CKitStream::Restart() {
    if (!ThreadExists())
        return S_OK;
    DeliverBeginFlush();
    CallWorker(CMD_STOP);
    DeliverEndFlush();
    return static_cast<HRESULT>(CallWorker(CMD_RUN));
}

DWORD CKitStream::ThreadProc() {
    DWORD cmd;
    do {
        cmd = GetRequest();
        if (cmd != CMD_INIT)
            Reply(static_cast<DWORD>(E_UNEXPECTED));
    } while (cmd != CMD_INIT);
    Reply(S_OK);
    for (;;) {
        cmd = GetRequest();
        switch (cmd) {
        case CMD_EXIT:
            Reply(S_OK);
            return 0;
        case CMD_RUN:
        case CMD_PAUSE:
            Reply(S_OK);
            DoBufferProcessingLoop();
            break;
        case CMD_STOP:
            Reply(S_OK);
            break;
        default:
            Reply(static_cast<DWORD>(E_NOTIMPL));
            break;
        }
    }
}

HRESULT CKitStream::DoBufferProcessingLoop() {
    REFERENCE_TIME start = m_pSource->Seeking()->Start();
    m_next = static_cast<LONG>(start / kKitSampleDuration);
    DeliverNewSegment(start, m_pSource->Seeking()->Stop(), 1.0);
    DWORD cmd;
    do {
        while (!CheckRequest(&cmd)) {
            IMediaSample* pSample = nullptr;
            HRESULT hr = GetDeliveryBuffer(&pSample, nullptr, nullptr, 0);
            if (FAILED(hr))
                return hr;  // decommitted: wait for the next command
            hr = FillBuffer(pSample);
            if (hr == S_OK) {
                hr = Deliver(pSample);
                pSample->Release();
                if (hr != S_OK && hr != S_FALSE)
                    return hr;
            } else {
                pSample->Release();
                DeliverEndOfStream();
                return S_OK;
            }
        }
        if (cmd == CMD_RUN || cmd == CMD_PAUSE)
            Reply(S_OK);
        else if (cmd != CMD_STOP)
            Reply(static_cast<DWORD>(E_UNEXPECTED));
    } while (cmd != CMD_STOP);
    return S_FALSE;
}

HRESULT CKitStream::FillBuffer(IMediaSample* pSample) {
    REFERENCE_TIME tStart = m_next * kKitSampleDuration;
    if (m_next >= kKitSampleCount || tStart >= m_pSource->Seeking()->Stop())
        return S_FALSE;
    BYTE* p = nullptr;
    pSample->GetPointer(&p);
    std::memset(p, 0, kKitSampleBytes);
    std::memcpy(p, &m_next, sizeof(m_next));
    pSample->SetActualDataLength(kKitSampleBytes);
    REFERENCE_TIME tStop = tStart + kKitSampleDuration;
    pSample->SetTime(&tStart, &tStop);
    pSample->SetSyncPoint(TRUE);
    m_next++;
    return S_OK;
}

CKitSeeking::CKitSeeking(CKitSource* pFilter, CCritSec* pLock, HRESULT* phr)
    : CSourceSeeking(NAME("kit seeking"), static_cast<IBaseFilter*>(pFilter), phr, pLock), m_pSource(pFilter) {
    m_rtDuration = kKitSampleCount * kKitSampleDuration;
    m_rtStop = m_rtDuration;
}

HRESULT CKitSeeking::ChangeStart() { return m_pSource->Stream()->Restart(); }

CUnknown* CKitSource::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    CKitSource* p = new (std::nothrow) CKitSource(pUnk, phr);
    if (p && (!p->m_pStream || !p->m_pSeeking) && SUCCEEDED(*phr))
        *phr = E_OUTOFMEMORY;
    return p;
}

CKitSource::CKitSource(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(NAME("kit source"), pUnk, &m_lock, CLSID_KitSource, phr) {
    m_pStream = new (std::nothrow) CKitStream(this, phr);
    m_pSeeking = new (std::nothrow) CKitSeeking(this, &m_seekLock, phr);
}

CKitSource::~CKitSource() {
    delete m_pStream;
    delete m_pSeeking;
}

STDMETHODIMP CKitSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMediaSeeking)
        return m_pSeeking->NonDelegatingQueryInterface(riid, ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}
