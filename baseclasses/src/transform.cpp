// CTransformFilter.
#include "baseclasses/transfrm.h"

#include <cstddef>

#include "ravobase/runtime.h"

CTransformFilter::CTransformFilter(CObjectName name, LPUNKNOWN pUnk, REFCLSID clsid)
    : CBaseFilter(name, pUnk, &m_csFilter, clsid),
      m_bEOSDelivered(FALSE),
      m_bSampleSkipped(FALSE),
      m_bQualityChanged(FALSE),
      m_pInput(nullptr),
      m_pOutput(nullptr) {}

CTransformFilter::~CTransformFilter() {
    delete m_pInput;
    delete m_pOutput;
}

// Makes both pins or neither: if the output cannot be allocated, the input is deleted and the next
// call tries again. Stop and Pause rely on this when they use m_pOutput after testing m_pInput
// alone.
CBasePin* CTransformFilter::GetPin(int n) {
    // The pins are made on first request.
    if (!m_pInput) {
        HRESULT hr = S_OK;
        m_pInput = new (std::nothrow)
            CTransformInputPin(NAME("transform input pin"), this, &hr, u"XForm In");
        if (!m_pInput) return nullptr;
        m_pOutput = new (std::nothrow)
            CTransformOutputPin(NAME("transform output pin"), this, &hr, u"XForm Out");
        if (!m_pOutput) {
            delete m_pInput;
            m_pInput = nullptr;
        }
    }
    if (n == 0) return m_pInput;
    if (n == 1) return m_pOutput;
    return nullptr;
}

STDMETHODIMP CTransformFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
    CheckPointer(ppPin, E_POINTER);
    CheckPointer(Id, E_POINTER);
    CBasePin* pin = nullptr;
    // Ids are the fixed "In" and "Out", not the pin names given in GetPin.
    if (Ravo_StrcmpW(Id, u"In") == 0)
        pin = GetPin(0);
    else if (Ravo_StrcmpW(Id, u"Out") == 0)
        pin = GetPin(1);
    else {
        *ppPin = nullptr;
        return VFW_E_NOT_FOUND;
    }
    *ppPin = pin;
    // Indices 0 and 1 give null only when the pins could not be allocated.
    if (!pin) return E_OUTOFMEMORY;
    pin->AddRef();
    return S_OK;
}

STDMETHODIMP CTransformFilter::Stop() {
    CAutoLock lck1(&m_csFilter);
    if (m_State == State_Stopped) return S_OK;
    // Pause skips StartStreaming unless both pins are connected, so here just the state is reset.
    if (!m_pInput || !m_pInput->IsConnected() || !m_pOutput->IsConnected()) {
        m_State = State_Stopped;
        m_bEOSDelivered = FALSE;
        return S_OK;
    }
    // Decommit the input first, so a Receive waiting for a buffer returns.
    m_pInput->Inactive();
    // The input pin holds m_csReceive throughout Receive, so from here on no sample is being
    // transformed while StopStreaming runs. Pause takes the two locks in the same order; reversing
    // it in one place would risk a deadlock.
    CAutoLock lck2(&m_csReceive);
    m_pOutput->Inactive();
    HRESULT hr = StopStreaming();
    // If StopStreaming fails, the old state stays and Stop can be tried again.
    if (SUCCEEDED(hr)) {
        m_State = State_Stopped;
        m_bEOSDelivered = FALSE;
    }
    return hr;
}

STDMETHODIMP CTransformFilter::Pause() {
    CAutoLock lck(&m_csFilter);
    HRESULT hr = S_OK;
    if (m_State == State_Paused) {
        // nothing to do
    } else if (!m_pInput || !m_pInput->IsConnected()) {
        // Without input nothing will ever come: say so downstream at once.
        if (m_pOutput && !m_bEOSDelivered) {
            // Sent once: the flag stays set until Stop clears it.
            m_pOutput->DeliverEndOfStream();
            m_bEOSDelivered = TRUE;
        }
        m_State = State_Paused;
    } else if (!m_pOutput->IsConnected()) {
        m_State = State_Paused;
    } else {
        // StartStreaming belongs to leaving the stopped state, so a pause from running skips it.
        // It comes before CBaseFilter::Pause, which activates the pins and so lets samples arrive;
        // if it fails, the filter stays stopped.
        if (m_State == State_Stopped) {
            CAutoLock lck2(&m_csReceive);
            hr = StartStreaming();
        }
        if (SUCCEEDED(hr)) hr = CBaseFilter::Pause();
    }
    m_bSampleSkipped = FALSE;
    m_bQualityChanged = FALSE;
    return hr;
}

// A filter that uses the default Receive must override this, since the error is handed straight
// upstream.
HRESULT CTransformFilter::Transform(IMediaSample*, IMediaSample*) { return E_UNEXPECTED; }

HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* pSample,
                                                 IMediaSample** ppOutSample) {
    AM_SAMPLE2_PROPERTIES* const pProps = m_pInput->SampleProps();
    // The allocator is told when the previous sample was dropped and when this one is not a sync
    // point. Times are passed only if the input's flags mark them valid.
    DWORD dwFlags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
    if (!(pProps->dwSampleFlags & AM_SAMPLE_SPLICEPOINT)) dwFlags |= AM_GBF_NOTASYNCPOINT;
    IMediaSample* pOutSample = nullptr;
    HRESULT hr = m_pOutput->m_pAllocator->GetBuffer(
        &pOutSample, (pProps->dwSampleFlags & AM_SAMPLE_TIMEVALID) ? &pProps->tStart : nullptr,
        (pProps->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &pProps->tStop : nullptr, dwFlags);
    *ppOutSample = pOutSample;
    if (FAILED(hr)) return hr;

    IMediaSample2* pOutSample2 = nullptr;
    if (SUCCEEDED(pOutSample->QueryInterface(IID_IMediaSample2,
                                             reinterpret_cast<void**>(&pOutSample2))) &&
        pOutSample2) {
        AM_SAMPLE2_PROPERTIES outProps = {};
        // Reads the fields before tStart, so that those not overwritten below, lActual among them,
        // are written back unchanged.
        pOutSample2->GetProperties(offsetof(AM_SAMPLE2_PROPERTIES, tStart),
                                   reinterpret_cast<BYTE*>(&outProps));
        outProps.dwTypeSpecificFlags = pProps->dwTypeSpecificFlags;
        // The type-changed flag comes from the output sample and the rest from the input:
        // SPLICEPOINT with TYPECHANGED on the input and no flags on the output gives SPLICEPOINT
        // alone. A new input type does not imply a new output type.
        outProps.dwSampleFlags = (outProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) |
                                 (pProps->dwSampleFlags & ~AM_SAMPLE_TYPECHANGED);
        outProps.tStart = pProps->tStart;
        outProps.tStop = pProps->tStop;
        outProps.cbData = offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId);
        // The length ends before dwStreamId, so the stream id, media type and buffer fields are
        // not written.
        pOutSample2->SetProperties(offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId),
                                   reinterpret_cast<BYTE*>(&outProps));
        if (pProps->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) m_bSampleSkipped = FALSE;
        pOutSample2->Release();
    } else {
        if (pProps->dwSampleFlags & AM_SAMPLE_TIMEVALID)
            pOutSample->SetTime(&pProps->tStart, &pProps->tStop);
        if (pProps->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) pOutSample->SetSyncPoint(TRUE);
        if (pProps->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) {
            pOutSample->SetDiscontinuity(TRUE);
            m_bSampleSkipped = FALSE;
        }
        LONGLONG mediaStart, mediaEnd;
        if (pSample->GetMediaTime(&mediaStart, &mediaEnd) == S_OK)
            pOutSample->SetMediaTime(&mediaStart, &mediaEnd);
    }
    return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample* pSample) {
    AM_SAMPLE2_PROPERTIES* const pProps = m_pInput->SampleProps();
    // Samples outside the media stream skip the transform and go downstream as they are.
    if (pProps->dwStreamId != AM_STREAM_MEDIA)
        return m_pOutput->m_pInputPin ? m_pOutput->m_pInputPin->Receive(pSample)
                                      : VFW_E_NOT_CONNECTED;
    IMediaSample* pOutSample = nullptr;
    HRESULT hr = InitializeOutputSample(pSample, &pOutSample);
    if (FAILED(hr)) return hr;
    hr = Transform(pSample, pOutSample);
    if (hr == S_OK) {
        hr = m_pOutput->m_pInputPin->Receive(pOutSample);
        m_bSampleSkipped = FALSE;
    } else if (hr == S_FALSE) {
        // A dropped sample, not the end of the stream.
        pOutSample->Release();
        // Makes the next GetBuffer call carry AM_GBF_PREVFRAMESKIPPED. The quality event is raised
        // once until Pause clears its flag, and upstream gets S_OK because S_FALSE would tell it
        // to stop sending.
        m_bSampleSkipped = TRUE;
        if (!m_bQualityChanged) {
            NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
            m_bQualityChanged = TRUE;
        }
        return S_OK;
    }
    // Gives up this method's reference after delivery or an error; a downstream pin that keeps the
    // sample holds its own.
    pOutSample->Release();
    return hr;
}

// Without an output pin there is nobody to tell, which counts as success.
HRESULT CTransformFilter::EndOfStream() {
    return m_pOutput ? m_pOutput->DeliverEndOfStream() : S_OK;
}
HRESULT CTransformFilter::BeginFlush() { return m_pOutput ? m_pOutput->DeliverBeginFlush() : S_OK; }
HRESULT CTransformFilter::EndFlush() { return m_pOutput ? m_pOutput->DeliverEndFlush() : S_OK; }

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    return m_pOutput ? m_pOutput->DeliverNewSegment(tStart, tStop, dRate) : S_OK;
}
