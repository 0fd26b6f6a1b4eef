/*
 * Serves byte ranges of a shared ByteStream to a pulling pin, either directly or through a queue.
 * A sample carries its range as media times, byte offset times UNITS, and FillSample decodes it
 * for both the queued and the aligned path. A queued request does no reading when it arrives: the
 * thread that later calls WaitForNext takes the oldest one and reads it there. Flush and stop
 * flags live under m_queueLock, while calls into the stream are made outside that lock, so another
 * thread can still cancel a read that waits for data.
 */
#include "dshow_filters/async_reader.h"

#include <chrono>

#include "baseclasses/amalloc.h"

namespace dshow_filters {

CAsyncOutputPin::CAsyncOutputPin(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName)
    : CBasePin(NAME("async output"), pFilter, pLock, phr, pName, PINDIR_OUTPUT) {}

CAsyncOutputPin::~CAsyncOutputPin() {
    // Requests still queued hold the caller's reference, and no WaitForNext is left to hand it
    // back.
    for (Pending& p : m_queue) p.sample->Release();
}

void CAsyncOutputPin::SetStream(std::shared_ptr<ByteStream> stream, const CMediaType& mt) {
    m_stream = std::move(stream);
    m_type = mt;
}

STDMETHODIMP CAsyncOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IAsyncReader) return GetInterface(static_cast<IAsyncReader*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CAsyncOutputPin::CheckMediaType(const CMediaType* pmt) {
    if (!m_stream) return E_UNEXPECTED;
    if (pmt->majortype != m_type.majortype) return S_FALSE;
    // A reader takes a stream of any subtype the downstream pin asks for.
    return (pmt->subtype == m_type.subtype || pmt->subtype == MEDIASUBTYPE_NULL ||
            m_type.subtype == MEDIASUBTYPE_NULL)
               ? S_OK
               : S_FALSE;
}

HRESULT CAsyncOutputPin::GetMediaType(int iPosition, CMediaType* pmt) {
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0 || !m_stream) return VFW_S_NO_MORE_ITEMS;
    *pmt = m_type;
    return S_OK;
}

// The downstream pin pulls; it needs no transport of ours.
HRESULT CAsyncOutputPin::CheckConnect(IPin* pPin) { return CBasePin::CheckConnect(pPin); }

HRESULT CAsyncOutputPin::Active() {
    bool flushing = false;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_bStopped = false;
        m_bStopCancel = false;
        flushing = m_bFlushing;
    }
    // An open flush keeps the stream cancelled; EndFlush then lifts the cancel, as it finds
    // m_bStopped already false.
    if (m_stream && !flushing) m_stream->Cancel(false);
    return S_OK;
}

HRESULT CAsyncOutputPin::Inactive() {
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_bStopped = true;
        // Marks this cancel as one the next read may lift through ResumeAfterStop; a flush sets no
        // such mark.
        m_bStopCancel = true;
    }
    if (m_stream) m_stream->Cancel(true);
    m_queueChanged.notify_all();
    return S_OK;
}

// FillSample and SyncRead call this before they read, so a read that follows a stop is not refused
// by the cancel left from Inactive. The mark is cleared under the lock, so of several racing reads
// one lifts the cancel. During a flush the mark stays set and the stream stays cancelled.
void CAsyncOutputPin::ResumeAfterStop() {
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        if (!m_bStopCancel || m_bFlushing) return;
        m_bStopCancel = false;
    }
    if (m_stream) m_stream->Cancel(false);
}

void CAsyncOutputPin::Cancel(bool cancelled) {
    if (m_stream) m_stream->Cancel(cancelled);
    m_queueChanged.notify_all();
}

STDMETHODIMP CAsyncOutputPin::RequestAllocator(IMemAllocator* pPreferred,
                                               ALLOCATOR_PROPERTIES* pProps,
                                               IMemAllocator** ppActual) {
    CheckPointer(pProps, E_POINTER);
    CheckPointer(ppActual, E_POINTER);
    *ppActual = nullptr;
    ALLOCATOR_PROPERTIES request = *pProps;
    if (request.cbAlign <= 0) request.cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    // A preferred allocator that rejects the properties is no error; the pin falls back to an
    // allocator of its own.
    if (pPreferred && SUCCEEDED(pPreferred->SetProperties(&request, &actual))) {
        pPreferred->AddRef();
        *ppActual = pPreferred;
        return S_OK;
    }
    HRESULT hr = S_OK;
    CUnknown* own = CMemAllocator::CreateInstance(nullptr, &hr);
    if (!own) return E_OUTOFMEMORY;
    // The new object starts without references. This one keeps it alive across the query; dropping
    // it afterwards leaves alloc as the owner, or destroys the object if the query failed.
    own->NonDelegatingAddRef();
    IMemAllocator* alloc = nullptr;
    if (SUCCEEDED(hr))
        hr = own->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&alloc));
    own->NonDelegatingRelease();
    if (FAILED(hr)) return hr;
    hr = alloc->SetProperties(&request, &actual);
    if (FAILED(hr)) {
        alloc->Release();
        return hr;
    }
    *ppActual = alloc;
    return S_OK;
}

STDMETHODIMP CAsyncOutputPin::Request(IMediaSample* pSample, DWORD_PTR dwUser) {
    CheckPointer(pSample, E_POINTER);
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT hr = pSample->GetTime(&start, &stop);
    if (FAILED(hr)) return hr;
    // UNITS is 10,000,000, so start 5,120,000,000 and stop 10,240,000,000 ask for bytes 512 up to
    // 1024, and the sample's buffer must hold 512.
    const LONGLONG pos = start / UNITS, end = stop / UNITS;
    if (pos < 0 || end < pos || end - pos > pSample->GetSize()) return E_INVALIDARG;
    LONGLONG total = 0, available = 0;
    // A start exactly at the end passes: with 1000 bytes, position 1000 is queued and 1001 is
    // refused. If the length can't be had, the check is skipped.
    if (m_stream && SUCCEEDED(m_stream->Length(&total, &available)) && pos > total)
        return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    std::lock_guard<std::mutex> lock(m_queueLock);
    // Refused before the push, so the reference stays with the caller.
    if (m_bFlushing) return VFW_E_WRONG_STATE;
    // The caller's reference comes with the request and goes back with WaitForNext.
    m_queue.push_back({pSample, dwUser});
    m_queueChanged.notify_all();
    return S_OK;
}

STDMETHODIMP CAsyncOutputPin::WaitForNext(DWORD dwTimeout, IMediaSample** ppSample,
                                          DWORD_PTR* pdwUser) {
    CheckPointer(ppSample, E_POINTER);
    CheckPointer(pdwUser, E_POINTER);
    *ppSample = nullptr;
    *pdwUser = 0;
    Pending next{};
    {
        std::unique_lock<std::mutex> lock(m_queueLock);
        // A flush ends the wait even when the queue is empty. Samples queued before it still come
        // out one per call, with VFW_E_WRONG_STATE; once none is left, the same code comes with a
        // null sample.
        auto ready = [this] { return !m_queue.empty() || m_bFlushing; };
        if (dwTimeout == INFINITE)
            m_queueChanged.wait(lock, ready);
        else if (!m_queueChanged.wait_for(lock, std::chrono::milliseconds(dwTimeout), ready))
            return VFW_E_TIMEOUT;
        if (m_queue.empty()) return VFW_E_WRONG_STATE;
        next = m_queue.front();
        m_queue.pop_front();
    }
    *ppSample = next.sample;
    *pdwUser = next.user;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        // The sample is handed out even on this failure: it has left the queue, so EndFlush can no
        // longer release it.
        if (m_bFlushing) return VFW_E_WRONG_STATE;
    }
    return FillSample(next.sample);
}

HRESULT CAsyncOutputPin::FillSample(IMediaSample* pSample) {
    if (!m_stream) return E_UNEXPECTED;
    ResumeAfterStop();
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT hr = pSample->GetTime(&start, &stop);
    if (FAILED(hr)) return hr;
    BYTE* buffer = nullptr;
    hr = pSample->GetPointer(&buffer);
    if (FAILED(hr)) return hr;
    const LONGLONG pos = start / UNITS;
    const LONGLONG want = stop / UNITS - pos;
    // Checked here too, because samples from SyncReadAligned never went through Request.
    if (pos < 0 || want < 0 || want > pSample->GetSize()) return E_INVALIDARG;
    LONG got = 0;
    hr = m_stream->ReadAt(pos, static_cast<LONG>(want), buffer, &got);
    // Set before the failure check, so a reused sample does not keep the length of its previous
    // read.
    pSample->SetActualDataLength(got);
    if (FAILED(hr)) return hr;
    // If 512 bytes were wanted at byte 512 and 100 came, the stop time becomes 612 * UNITS.
    if (got < want) {
        // The sample's times tell the caller how much it holds.
        REFERENCE_TIME end = (pos + got) * UNITS;
        pSample->SetTime(&start, &end);
        return S_FALSE;
    }
    return hr;
}

STDMETHODIMP CAsyncOutputPin::SyncReadAligned(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    return FillSample(pSample);
}

STDMETHODIMP CAsyncOutputPin::SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) {
    CheckPointer(pBuffer, E_POINTER);
    if (llPosition < 0 || lLength < 0) return E_INVALIDARG;
    if (!m_stream) return E_UNEXPECTED;
    ResumeAfterStop();
    LONG got = 0;
    HRESULT hr = m_stream->ReadAt(llPosition, lLength, pBuffer, &got);
    if (FAILED(hr)) return hr;
    return got < lLength ? S_FALSE : S_OK;
}

STDMETHODIMP CAsyncOutputPin::Length(LONGLONG* pTotal, LONGLONG* pAvailable) {
    CheckPointer(pTotal, E_POINTER);
    CheckPointer(pAvailable, E_POINTER);
    if (!m_stream) return E_UNEXPECTED;
    return m_stream->Length(pTotal, pAvailable);
}

STDMETHODIMP CAsyncOutputPin::BeginFlush() {
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        // Must precede the notify in Cancel: a waiter woken earlier would find its condition still
        // false and sleep on.
        m_bFlushing = true;
    }
    Cancel(true);
    return S_OK;
}

STDMETHODIMP CAsyncOutputPin::EndFlush() {
    bool stopped = true;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_bFlushing = false;
        stopped = m_bStopped;
        // Requests queued before the flush were answered during it.
        for (Pending& p : m_queue) p.sample->Release();
        m_queue.clear();
    }
    // While the pin is stopped the cancel stays in place, and Active lifts it.
    if (m_stream && !stopped) m_stream->Cancel(false);
    return S_OK;
}

}  // namespace dshow_filters
