/*
 * Lets a filter answer seeking and position calls by handing them to the pin connected to its own
 * input pin, so that a request travels upstream. CPosPassThru looks up the peer's interface for
 * each call and releases it afterwards, which means no peer is remembered between calls.
 * CRendererPosPassThru differs in one point: it can report the position from its own media times.
 * CSeekingPassThru is the creatable wrapper; its Init must succeed before it offers the seeking
 * interfaces.
 */
#include "baseclasses/passthru.h"

#include <new>

CMediaPosition::CMediaPosition(CObjectName name, LPUNKNOWN pUnk) : CUnknown(name, pUnk) {}

STDMETHODIMP CMediaPosition::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMediaPosition) return GetInterface(static_cast<IMediaPosition*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// The IDispatch methods of IMediaPosition are refused from here on, so callers have to use the
// interface's direct methods.
STDMETHODIMP CMediaPosition::GetTypeInfoCount(UINT* pctinfo) {
    CheckPointer(pctinfo, E_POINTER);
    *pctinfo = 0;
    return E_INVALIDARG;
}
STDMETHODIMP CMediaPosition::GetTypeInfo(UINT, DWORD, ITypeInfo**) { return E_INVALIDARG; }
STDMETHODIMP CMediaPosition::GetIDsOfNames(REFIID, OLECHAR**, UINT, DWORD, DISPID*) {
    return E_INVALIDARG;
}
STDMETHODIMP CMediaPosition::Invoke(DISPID, REFIID, DWORD, WORD, tagDISPPARAMS*, tagVARIANT*,
                                    tagEXCEPINFO*, UINT*) {
    return E_INVALIDARG;
}

CPosPassThru::CPosPassThru(CObjectName name, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin)
    : CMediaPosition(name, pUnk), m_pPin(pPin) {
    // The constructor cannot return an error, so a missing pin is reported through phr, and the
    // creator must check it.
    if (!pPin && phr) *phr = E_POINTER;
}

STDMETHODIMP CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    *ppv = nullptr;
    // IMediaSeeking is added at this level; the base class answers for IMediaPosition.
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CMediaPosition::NonDelegatingQueryInterface(riid, ppv);
}

namespace {

// Finds the pin connected to the given one and asks it for riid. No pin, no connection and no such
// interface all become E_NOTIMPL, with *pp null. On success the caller owns a reference and must
// release it.
template <class T>
HRESULT PeerInterface(IPin* pin, REFIID riid, T** pp) {
    *pp = nullptr;
    IPin* connected = nullptr;
    if (!pin || FAILED(pin->ConnectedTo(&connected)) || !connected) return E_NOTIMPL;
    HRESULT hr = connected->QueryInterface(riid, reinterpret_cast<void**>(pp));
    // ConnectedTo returned a counted reference. The interface obtained from it has its own count,
    // so the pin can be let go here.
    connected->Release();
    if (FAILED(hr) || !*pp) {
        *pp = nullptr;
        return E_NOTIMPL;
    }
    return S_OK;
}

}  // namespace

HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking** pp) {
    return PeerInterface(m_pPin, IID_IMediaSeeking, pp);
}
HRESULT CPosPassThru::GetPeerPosition(IMediaPosition** pp) {
    return PeerInterface(m_pPin, IID_IMediaPosition, pp);
}

// Generates one forwarding method. Args brings its own parentheses, so GetDuration with (a)
// expands to peer->GetDuration(a). The peer's result is returned unchanged, and its reference is
// dropped on success and failure alike.
#define RAVO_PASS_SEEKING(Method, Params, Args) \
    STDMETHODIMP CPosPassThru::Method Params {  \
        IMediaSeeking* peer;                    \
        HRESULT hr = GetPeerSeeking(&peer);     \
        if (FAILED(hr)) return hr;              \
        hr = peer->Method Args;                 \
        peer->Release();                        \
        return hr;                              \
    }
// Same pattern as the seeking macro, but through the peer's IMediaPosition, so a peer may support
// one interface and not the other.
#define RAVO_PASS_POSITION(Method, Params, Args) \
    STDMETHODIMP CPosPassThru::Method Params {   \
        IMediaPosition* peer;                    \
        HRESULT hr = GetPeerPosition(&peer);     \
        if (FAILED(hr)) return hr;               \
        hr = peer->Method Args;                  \
        peer->Release();                         \
        return hr;                               \
    }

RAVO_PASS_SEEKING(GetCapabilities, (DWORD * a), (a))
RAVO_PASS_SEEKING(CheckCapabilities, (DWORD * a), (a))
RAVO_PASS_SEEKING(IsFormatSupported, (const GUID* a), (a))
RAVO_PASS_SEEKING(QueryPreferredFormat, (GUID * a), (a))
RAVO_PASS_SEEKING(GetTimeFormat, (GUID * a), (a))
RAVO_PASS_SEEKING(IsUsingTimeFormat, (const GUID* a), (a))
RAVO_PASS_SEEKING(SetTimeFormat, (const GUID* a), (a))
RAVO_PASS_SEEKING(GetDuration, (LONGLONG * a), (a))
RAVO_PASS_SEEKING(GetStopPosition, (LONGLONG * a), (a))
RAVO_PASS_SEEKING(ConvertTimeFormat, (LONGLONG * a, const GUID* b, LONGLONG c, const GUID* d),
                  (a, b, c, d))
RAVO_PASS_SEEKING(SetPositions, (LONGLONG * a, DWORD b, LONGLONG* c, DWORD d), (a, b, c, d))
RAVO_PASS_SEEKING(GetPositions, (LONGLONG * a, LONGLONG* b), (a, b))
RAVO_PASS_SEEKING(GetAvailable, (LONGLONG * a, LONGLONG* b), (a, b))
RAVO_PASS_SEEKING(GetRate, (double* a), (a))
RAVO_PASS_SEEKING(GetPreroll, (LONGLONG * a), (a))

STDMETHODIMP CPosPassThru::SetRate(double dRate) {
    // A rate of zero is refused before any peer is looked up, so the caller gets E_INVALIDARG even
    // when the pin is unconnected.
    if (dRate == 0.0) return E_INVALIDARG;
    IMediaSeeking* peer;
    HRESULT hr = GetPeerSeeking(&peer);
    if (FAILED(hr)) return hr;
    hr = peer->SetRate(dRate);
    peer->Release();
    return hr;
}

// Prefers the position known locally and asks upstream only when GetMediaTime fails. Upstream
// usually runs ahead of what a renderer is showing, so the local value is the closer one.
STDMETHODIMP CPosPassThru::GetCurrentPosition(LONGLONG* pCurrent) {
    CheckPointer(pCurrent, E_POINTER);
    LONGLONG start = 0;
    if (SUCCEEDED(GetMediaTime(&start, nullptr))) {
        *pCurrent = start;
        return S_OK;
    }
    IMediaSeeking* peer;
    HRESULT hr = GetPeerSeeking(&peer);
    if (FAILED(hr)) return hr;
    hr = peer->GetCurrentPosition(pCurrent);
    peer->Release();
    return hr;
}

// A plain pass-through has no media times of its own. This failure is what sends
// GetCurrentPosition to the peer.
HRESULT CPosPassThru::GetMediaTime(LONGLONG*, LONGLONG*) { return E_FAIL; }

// REFTIME values are seconds held in a double, unlike the LONGLONG values above. They are
// forwarded without conversion.
RAVO_PASS_POSITION(get_Duration, (REFTIME * a), (a))
RAVO_PASS_POSITION(put_CurrentPosition, (REFTIME a), (a))
RAVO_PASS_POSITION(get_CurrentPosition, (REFTIME * a), (a))
RAVO_PASS_POSITION(get_StopTime, (REFTIME * a), (a))
RAVO_PASS_POSITION(put_StopTime, (REFTIME a), (a))
RAVO_PASS_POSITION(get_PrerollTime, (REFTIME * a), (a))
RAVO_PASS_POSITION(put_PrerollTime, (REFTIME a), (a))
RAVO_PASS_POSITION(get_Rate, (double* a), (a))
RAVO_PASS_POSITION(CanSeekForward, (LONG * a), (a))
RAVO_PASS_POSITION(CanSeekBackward, (LONG * a), (a))

STDMETHODIMP CPosPassThru::put_Rate(double dRate) {
    // Same rule as SetRate, kept here because this interface is a second way to reach the peer's
    // rate.
    if (dRate == 0.0) return E_INVALIDARG;
    IMediaPosition* peer;
    HRESULT hr = GetPeerPosition(&peer);
    if (FAILED(hr)) return hr;
    hr = peer->put_Rate(dRate);
    peer->Release();
    return hr;
}

CRendererPosPassThru::CRendererPosPassThru(CObjectName name, LPUNKNOWN pUnk, HRESULT* phr,
                                           IPin* pPin)
    : CPosPassThru(name, pUnk, phr, pPin) {}

// Succeeds only while m_bReset is clear; otherwise GetCurrentPosition falls back to the peer. The
// lock keeps start and end a matching pair, and pEndTime may be null.
HRESULT CRendererPosPassThru::GetMediaTime(LONGLONG* pStartTime, LONGLONG* pEndTime) {
    CheckPointer(pStartTime, E_POINTER);
    CAutoLock lock(&m_PositionLock);
    if (m_bReset) return E_FAIL;
    // Media times are kept in media time already.
    *pStartTime = m_StartMedia;
    if (pEndTime) *pEndTime = m_EndMedia;
    return S_OK;
}

CUnknown* CSeekingPassThru::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    // A failed allocation yields null instead of an exception, so it can be reported through phr
    // as COM callers expect.
    CSeekingPassThru* obj =
        new (std::nothrow) CSeekingPassThru(NAME("Seeking pass-through"), pUnk, phr);
    if (!obj && phr) *phr = E_OUTOFMEMORY;
    return obj;
}

CSeekingPassThru::CSeekingPassThru(CObjectName name, LPUNKNOWN pUnk, HRESULT*)
    : CUnknown(name, pUnk) {}

// The position object is deleted, not released, because its reference counting goes to the shared
// owner. Deleting null is harmless if Init never succeeded.
CSeekingPassThru::~CSeekingPassThru() { delete m_pPosPassThru; }

STDMETHODIMP CSeekingPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_ISeekingPassThru)
        return GetInterface(static_cast<ISeekingPassThru*>(this), ppv);
    // Before Init these interfaces are not offered. The non-delegating call is needed because the
    // ordinary QueryInterface goes to the shared owner, which could lead straight back here.
    if (m_pPosPassThru && (riid == IID_IMediaSeeking || riid == IID_IMediaPosition))
        return m_pPosPassThru->NonDelegatingQueryInterface(riid, ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CSeekingPassThru::Init(BOOL bSupportRendering, IPin* pPin) {
    // Init works once. A second object would replace one whose interfaces clients may still hold.
    if (m_pPosPassThru) return E_FAIL;
    HRESULT hr = S_OK;
    // The position object shares this object's owner, so its interfaces
    // reach the aggregating filter's identity.
    CPosPassThru* pos =
        bSupportRendering
            ? new (std::nothrow)
                  CRendererPosPassThru(NAME("Render pass-through"), GetOwner(), &hr, pPin)
            : new (std::nothrow) CPosPassThru(NAME("Pass-through"), GetOwner(), &hr, pPin);
    if (!pos) return E_OUTOFMEMORY;
    // A null pin ends up here. m_pPosPassThru is still null, so Init may be called again with a
    // valid pin.
    if (FAILED(hr)) {
        delete pos;
        return hr;
    }
    m_pPosPassThru = pos;
    return S_OK;
}
