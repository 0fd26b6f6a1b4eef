// CBaseInputPin: the IMemInputPin side of a connection.
#include "baseclasses/amfilter.h"
#include "interfaces/ravoparts.h"
#include "pin_allocator.h"
#include "shared_parts.h"

// Handles the receiving end of a connection: it agrees on an allocator, takes in samples and
// answers flush and quality calls. One reference to the allocator is kept in m_pAllocator, which
// GetAllocator fills on demand and NotifyAllocator replaces. Receive lets CheckStreaming decide
// whether a sample may enter, records its details in m_SampleProps and then tests any media type
// that came with it. The flags m_bFlushing and m_bRunTimeError keep samples out, and EndFlush
// clears both.
CBaseInputPin::CBaseInputPin(CObjectName name, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                             LPCWSTR pName)
    : CBasePin(name, pFilter, pLock, phr, pName, PINDIR_INPUT),
      m_pAllocator(nullptr),
      m_bReadOnly(FALSE),
      m_bFlushing(FALSE),
      m_SampleProps() {}

CBaseInputPin::~CBaseInputPin() {
    if (m_pAllocator) m_pAllocator->Release();
}

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

// Creates the allocator at the first request and keeps it, so later calls return the same object
// until NotifyAllocator replaces it.
STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
    CheckPointer(ppAllocator, E_POINTER);
    *ppAllocator = nullptr;
    CAutoLock lock(m_pLock);
    if (!m_pAllocator) {
        HRESULT hr = CreateSharedPart(CLSID_RavoMemoryAllocator, nullptr, IID_IMemAllocator,
                                      reinterpret_cast<void**>(&m_pAllocator));
        if (FAILED(hr)) {
            m_pAllocator = nullptr;
            return hr;
        }
        if (!m_pAllocator) return E_FAIL;
    }
    *ppAllocator = m_pAllocator;
    // The pin keeps the reference from the creation; this one is for the caller to release.
    m_pAllocator->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
    CheckPointer(pAllocator, E_POINTER);
    CAutoLock lock(m_pLock);
    IMemAllocator* pOld = m_pAllocator;
    // The new allocator gains its reference before the old one loses its own. If both are the same
    // object, the opposite order could destroy it in between.
    pAllocator->AddRef();
    m_pAllocator = pAllocator;
    if (pOld) pOld->Release();
    m_bReadOnly = static_cast<BYTE>(bReadOnly);
    return S_OK;
}

HRESULT CBaseInputPin::BreakConnect() { return DecommitAndRelease(m_pAllocator); }

HRESULT CBaseInputPin::Inactive() {
    // A type error shuts samples out only until the pin goes inactive or a flush ends.
    m_bRunTimeError = false;
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    m_bFlushing = FALSE;
    return m_pAllocator->Decommit();
}

// The order of the tests decides the answer when several apply: a pin that is flushing after a
// type error returns S_FALSE, not VFW_E_RUNTIME_ERROR. S_FALSE is a success code, so callers must
// compare with S_OK and not rely on SUCCEEDED.
HRESULT CBaseInputPin::CheckStreaming() {
    if (!IsConnected()) return VFW_E_NOT_CONNECTED;
    if (IsStopped()) return VFW_E_WRONG_STATE;
    if (m_bFlushing) return S_FALSE;
    if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

// Fills m_SampleProps in one call if the sample offers IMediaSample2, otherwise field by field,
// and then checks a changed media type. Each sample overwrites the record of the one before.
STDMETHODIMP CBaseInputPin::Receive(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;

    AM_MEDIA_TYPE* pOwnedType = nullptr;  // only when read without IMediaSample2
    IMediaSample2* pSample2 = nullptr;
    if (SUCCEEDED(
            pSample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&pSample2))) &&
        pSample2) {
        hr =
            pSample2->GetProperties(sizeof(m_SampleProps), reinterpret_cast<BYTE*>(&m_SampleProps));
        pSample2->Release();
        if (FAILED(hr)) return hr;
    } else {
        // The flags below are only ever added, so the record must start from zero or it would keep
        // bits of the previous sample.
        m_SampleProps = AM_SAMPLE2_PROPERTIES{};
        m_SampleProps.cbData = sizeof(m_SampleProps);
        m_SampleProps.dwStreamId = AM_STREAM_MEDIA;
        if (pSample->IsDiscontinuity() == S_OK)
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
        if (pSample->IsPreroll() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_PREROLL;
        if (pSample->IsSyncPoint() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
        // GetTime also succeeds when there is only a start time. CMediaSample then supplies start
        // + 1 as the stop, so both flags are set in that case too.
        if (SUCCEEDED(pSample->GetTime(&m_SampleProps.tStart, &m_SampleProps.tStop)))
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
        // This call hands over a copy that has to be freed, hence pOwnedType. The type pointer in
        // an IMediaSample2 record is not freed here.
        if (pSample->GetMediaType(&pOwnedType) == S_OK && pOwnedType) {
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
            m_SampleProps.pMediaType = pOwnedType;
        }
        pSample->GetPointer(&m_SampleProps.pbBuffer);
        m_SampleProps.lActual = pSample->GetActualDataLength();
        m_SampleProps.cbBuffer = pSample->GetSize();
    }

    if (!(m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) || !m_SampleProps.pMediaType)
        return S_OK;
    hr = CheckMediaType(static_cast<const CMediaType*>(m_SampleProps.pMediaType));
    // The copy is finished with once it has been checked. Clearing the field keeps m_SampleProps
    // from pointing at freed memory after the return.
    if (pOwnedType) {
        DeleteMediaType(pOwnedType);
        m_SampleProps.pMediaType = nullptr;
    }
    if (hr == S_OK) return S_OK;
    // With the flag set before the notifications go out, CheckStreaming already refuses further
    // samples while they are being handled.
    m_bRunTimeError = true;
    EndOfStream();
    m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
    return VFW_E_INVALIDMEDIATYPE;
}

// The count of accepted samples doubles as the index of the next one. If the third of five samples
// is refused, the count is 2 and the code of that refusal is returned; S_FALSE during a flush
// stops the loop as well. With nSamples at 0 the result is S_OK and a count of 0.
STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples,
                                            LONG* nSamplesProcessed) {
    CheckPointer(pSamples, E_POINTER);
    CheckPointer(nSamplesProcessed, E_POINTER);
    HRESULT hr = S_OK;
    *nSamplesProcessed = 0;
    while (nSamples-- > 0) {
        hr = Receive(pSamples[*nSamplesProcessed]);
        if (hr != S_OK) break;
        (*nSamplesProcessed)++;
    }
    return hr;
}

// S_OK means that Receive may block and S_FALSE that it will not. S_FALSE needs at least one
// connected output, and each connected pin must itself answer S_FALSE. A peer without
// IMemInputPin, or one that returns an error, counts as blocking.
STDMETHODIMP CBaseInputPin::ReceiveCanBlock() {
    // Blocks when any downstream pin may block, or when there is none.
    int cPins = m_pFilter->GetPinCount();
    int cOutputPins = 0;
    for (int c = 0; c < cPins; c++) {
        CBasePin* pPin = m_pFilter->GetPin(c);
        if (!pPin) break;
        PIN_DIRECTION pd;
        HRESULT hr = pPin->QueryDirection(&pd);
        if (FAILED(hr)) return hr;
        if (pd != PINDIR_OUTPUT) continue;
        IPin* pConnected = nullptr;
        // An unconnected output is not counted, so a filter whose outputs are all unconnected ends
        // up with S_OK.
        if (FAILED(pPin->ConnectedTo(&pConnected)) || !pConnected) continue;
        cOutputPins++;
        IMemInputPin* pInputPin = nullptr;
        hr = pConnected->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&pInputPin));
        pConnected->Release();
        if (FAILED(hr) || !pInputPin) return S_OK;
        hr = pInputPin->ReceiveCanBlock();
        pInputPin->Release();
        if (hr != S_FALSE) return S_OK;
    }
    return cOutputPins == 0 ? S_OK : S_FALSE;
}

// From here on CheckStreaming turns samples away from a connected, running or paused pin with
// S_FALSE.
STDMETHODIMP CBaseInputPin::BeginFlush() {
    m_bFlushing = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush() {
    m_bFlushing = FALSE;
    m_bRunTimeError = false;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::Notify(IBaseFilter* pSender, Quality) {
    CheckPointer(pSender, E_POINTER);
    return S_OK;
}

// A sink in m_pQSink takes precedence over the connected pin. VFW_E_NOT_FOUND is left as the
// result when there is neither a sink nor a connected pin with IQualityControl.
HRESULT CBaseInputPin::PassNotify(Quality& q) {
    if (m_pQSink) return m_pQSink->Notify(m_pFilter, q);
    HRESULT hr = VFW_E_NOT_FOUND;
    if (m_Connected) {
        IQualityControl* pIQC = nullptr;
        m_Connected->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&pIQC));
        if (pIQC) {
            hr = pIQC->Notify(m_pFilter, q);
            pIQC->Release();
        }
    }
    return hr;
}
