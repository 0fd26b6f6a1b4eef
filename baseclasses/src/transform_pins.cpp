// The pins of CTransformFilter: each hook asks the filter first, then the base pin.
#include "baseclasses/transfrm.h"
#include "interfaces/ravoparts.h"
#include "shared_parts.h"

CTransformInputPin::CTransformInputPin(CObjectName name, CTransformFilter* pTransformFilter,
                                       HRESULT* phr, LPCWSTR pName)
    : CBaseInputPin(name, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter) {}

// The filter may veto the peer for this direction, and the base check then does not run.
HRESULT CTransformInputPin::CheckConnect(IPin* pPin) {
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pPin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CheckConnect(pPin);
}

// The filter's result is ignored, so the base pin breaks its side of the connection regardless.
HRESULT CTransformInputPin::BreakConnect() {
    m_pTransformFilter->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, pReceivePin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CompleteConnect(pReceivePin);
}

// Anything but S_OK refuses the type, S_FALSE included, so CheckInputType must return exactly S_OK
// to accept one.
HRESULT CTransformInputPin::CheckMediaType(const CMediaType* pmt) {
    HRESULT hr = m_pTransformFilter->CheckInputType(pmt);
    if (hr != S_OK) return hr;
    // With the output connected the whole transform must still work.
    CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
    if (out && out->IsConnected())
        return m_pTransformFilter->CheckTransform(pmt, &out->CurrentMediaType());
    return hr;
}

// The base pin stores the type first, so the filter's hook can already read it through
// CurrentMediaType.
HRESULT CTransformInputPin::SetMediaType(const CMediaType* mt) {
    HRESULT hr = CBasePin::SetMediaType(mt);
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_INPUT, mt);
}

// The lock handles one sample at a time and keeps Stop from ending the streaming midway. The base
// call comes first because it checks the streaming state and fills the SampleProps that the
// filter's Receive reads; S_FALSE from it, as during a flush, skips the transform.
STDMETHODIMP CTransformInputPin::Receive(IMediaSample* pSample) {
    CAutoLock lck(&m_pTransformFilter->m_csReceive);
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr == S_OK) hr = m_pTransformFilter->Receive(pSample);
    return hr;
}

// Takes the same lock as Receive, so the end of the stream cannot overtake a sample still being
// transformed. If CheckStreaming gives anything but S_OK, nothing is sent on.
STDMETHODIMP CTransformInputPin::EndOfStream() {
    CAutoLock lck(&m_pTransformFilter->m_csReceive);
    HRESULT hr = CheckStreaming();
    if (hr == S_OK) hr = m_pTransformFilter->EndOfStream();
    return hr;
}

// Takes m_csFilter and not m_csReceive: a Receive blocked downstream holds the latter, and waiting
// for it would hold up the flush meant to free it. This pin starts refusing samples first, then
// the flush goes downstream.
STDMETHODIMP CTransformInputPin::BeginFlush() {
    CAutoLock lck(&m_pTransformFilter->m_csFilter);
    if (!IsConnected() || !m_pTransformFilter->m_pOutput ||
        !m_pTransformFilter->m_pOutput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->BeginFlush();
}

// Reverses the order of BeginFlush: downstream leaves the flush first, so a sample let in by this
// pin does not meet a peer that is still flushing.
STDMETHODIMP CTransformInputPin::EndFlush() {
    CAutoLock lck(&m_pTransformFilter->m_csFilter);
    if (!IsConnected() || !m_pTransformFilter->m_pOutput ||
        !m_pTransformFilter->m_pOutput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    HRESULT hr = m_pTransformFilter->EndFlush();
    if (FAILED(hr)) return hr;
    return CBaseInputPin::EndFlush();
}

// The pin records the segment for itself before the filter passes it downstream.
STDMETHODIMP CTransformInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                            double dRate) {
    CBasePin::NewSegment(tStart, tStop, dRate);
    return m_pTransformFilter->NewSegment(tStart, tStop, dRate);
}

CTransformOutputPin::CTransformOutputPin(CObjectName name, CTransformFilter* pTransformFilter,
                                         HRESULT* phr, LPCWSTR pName)
    : CBaseOutputPin(name, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pPosition(nullptr),
      m_pTransformFilter(pTransformFilter) {}

CTransformOutputPin::~CTransformOutputPin() {
    if (m_pPosition) m_pPosition->Release();
}

namespace {
// Rebinds seeking upstream: a pass-through aggregated by `outer`, bound to `pin`.
HRESULT MakePassThrough(LPUNKNOWN outer, IPin* pin, IUnknown** ppPosition) {
    IUnknown* pUnk = nullptr;
    // An aggregated object has to be asked for IID_IUnknown when it is created; MakeLocal refuses
    // any other interface if there is an outer object.
    HRESULT hr = CreateSharedPart(CLSID_RavoSeekingPassThru, outer, IID_IUnknown,
                                  reinterpret_cast<void**>(&pUnk));
    if (FAILED(hr)) return hr;
    if (!pUnk) return E_FAIL;
    ISeekingPassThru* pPassThru = nullptr;
    hr = pUnk->QueryInterface(IID_ISeekingPassThru, reinterpret_cast<void**>(&pPassThru));
    if (FAILED(hr) || !pPassThru) {
        pUnk->Release();
        return FAILED(hr) ? hr : E_FAIL;
    }
    hr = pPassThru->Init(FALSE, pin);
    // Under aggregation this reference counts on the outer object, so keeping it would let the pin
    // hold its own owner alive. The one on pUnk belongs to the inner object and passes to the
    // caller.
    pPassThru->Release();
    if (FAILED(hr)) {
        pUnk->Release();
        return hr;
    }
    *ppPosition = pUnk;
    return S_OK;
}
}  // namespace

STDMETHODIMP CTransformOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    *ppv = nullptr;
    // The pass-through is made on the first request and kept in m_pPosition until the destructor
    // releases it, so later queries reach the same object. It is bound to the input pin, through
    // which the calls go upstream.
    if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition) {
        if (!m_pTransformFilter->m_pInput) return E_UNEXPECTED;
        if (!m_pPosition) {
            HRESULT hr = MakePassThrough(GetOwner(), m_pTransformFilter->m_pInput, &m_pPosition);
            if (FAILED(hr)) return hr;
        }
        return m_pPosition->QueryInterface(riid, ppv);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTransformOutputPin::CheckConnect(IPin* pPin) {
    // The input is connected first.
    if (!m_pTransformFilter->m_pInput || !m_pTransformFilter->m_pInput->IsConnected())
        return E_UNEXPECTED;
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pPin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CTransformOutputPin::BreakConnect() {
    m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}

// The base call agrees on an allocator with the peer, which leads to DecideBufferSize, so the
// filter's hook runs before buffer sizes are settled.
HRESULT CTransformOutputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
    return m_pTransformFilter->DecideBufferSize(pAlloc, pProp);
}

// An output type is judged only as a pair with the input's current type, hence the refusal while
// the input is unconnected.
HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* pmtOut) {
    if (!m_pTransformFilter->m_pInput || !m_pTransformFilter->m_pInput->IsConnected())
        return E_INVALIDARG;
    return m_pTransformFilter->CheckTransform(&m_pTransformFilter->m_pInput->CurrentMediaType(),
                                              pmtOut);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* pmtOut) {
    HRESULT hr = CBasePin::SetMediaType(pmtOut);
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, pmtOut);
}

HRESULT CTransformOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    // No types before the input is connected.
    if (m_pTransformFilter->m_pInput && m_pTransformFilter->m_pInput->IsConnected())
        return m_pTransformFilter->GetMediaType(iPosition, pMediaType);
    return VFW_S_NO_MORE_ITEMS;
}

// S_FALSE from AlterQuality means the filter leaves the message to others, so it goes upstream
// through the input pin. Any other result, success or error, is final.
STDMETHODIMP CTransformOutputPin::Notify(IBaseFilter*, Quality q) {
    HRESULT hr = m_pTransformFilter->AlterQuality(q);
    if (hr != S_FALSE) return hr;
    return m_pTransformFilter->m_pInput->PassNotify(q);
}
