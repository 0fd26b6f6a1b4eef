// CBasePin: connection by media-type agreement and the pin queries.
#include "baseclasses/amfilter.h"
#include "ravobase/runtime.h"

namespace {
// Connects two pins by finding a media type both accept, and answers queries about the result.
// Connect runs on the starting pin: AgreeMediaType picks candidates, and AttemptConnection tries
// one and calls the peer's ReceiveConnection, which makes its own checks. Each side then holds a
// reference to the other in m_Connected until it disconnects. Derived pins steer this through
// CheckMediaType, SetMediaType, CompleteConnect and BreakConnect. BreakConnect can run more than
// once for a failed attempt, and also with m_Connected null, so an override must cope with both.
constexpr size_t kMaxPinName = 1024;

// A refusal of a type in general terms becomes the specific refusal.
HRESULT TypeRefusal(HRESULT hr) {
    // CheckMediaType may refuse with a success code such as S_FALSE, which must not reach the
    // caller as success. A specific error such as E_OUTOFMEMORY passes through unchanged.
    return (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
}
}  // namespace

CBasePin::CBasePin(CObjectName name, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                   LPCWSTR pName, PIN_DIRECTION dir)
    : CUnknown(name, nullptr, phr),
      m_pName(nullptr),
      m_Connected(nullptr),
      m_dir(dir),
      m_pLock(pLock),
      m_bRunTimeError(false),
      m_bCanReconnectWhenActive(false),
      m_bTryMyTypesFirst(false),
      m_pFilter(pFilter),
      m_pQSink(nullptr),
      m_TypeVersion(Ravo_CreateAtomic()),
      m_tStart(0),
      m_tStop(MAX_TIME),
      m_dRate(1.0) {
    if (pName) {
        size_t len = Ravo_StrlenW(pName);
        // A name of 1023 characters is kept. One of 1024 or more is dropped, leaving the pin
        // nameless without reporting an error.
        if (len < kMaxPinName) {
            m_pName = new (std::nothrow) WCHAR[len + 1];
            if (m_pName) {
                Ravo_StrncpyW(m_pName, pName, len);
                m_pName[len] = 0;
            }
        }
    }
    if (m_TypeVersion)
        Ravo_SetAtomic(m_TypeVersion, 1);
    else if (phr)
        *phr = E_OUTOFMEMORY;
}

CBasePin::~CBasePin() {
    delete[] m_pName;
    if (m_Connected) m_Connected->Release();
    Ravo_DeleteAtomic(m_TypeVersion);
}

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), ppv);
    if (riid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Pin references are counted on the filter, so holding a pin keeps its filter alive and releasing
// a pin does not delete it by itself.
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

LONG CBasePin::GetMediaTypeVersion() { return Ravo_GetAtomic(m_TypeVersion); }
void CBasePin::IncrementTypeVersion() { Ravo_AtomicIncrement(m_TypeVersion); }

HRESULT CBasePin::SetMediaType(const CMediaType* pmt) {
    HRESULT hr = m_mt.Set(*pmt);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CBasePin::CheckConnect(IPin* pPin) {
    PIN_DIRECTION pd;
    HRESULT hr = pPin->QueryDirection(&pd);
    if (FAILED(hr)) return hr;
    // An input has to meet an output, so equal directions are refused.
    return pd == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

// By default a pin offers no types: position 0 already reports the end of the list.
HRESULT CBasePin::GetMediaType(int iPosition, CMediaType*) {
    return iPosition < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

STDMETHODIMP CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pReceivePin, E_POINTER);
    CAutoLock lock(m_pLock);
    if (m_Connected) return VFW_E_ALREADY_CONNECTED;
    // A running filter normally refuses to connect; m_bCanReconnectWhenActive lifts that
    // restriction.
    if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
    HRESULT hr = AgreeMediaType(pReceivePin, static_cast<const CMediaType*>(pmt));
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    return S_OK;
}

HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt) {
    HRESULT hr = CheckConnect(pReceivePin);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(pmt);
    // Exactly S_OK is required, since S_FALSE would pass a SUCCEEDED test while meaning a refusal.
    if (hr == S_OK) {
        // Set before the following steps so that SetMediaType and CompleteConnect overrides can
        // already see the peer.
        m_Connected = pReceivePin;
        m_Connected->AddRef();
        hr = SetMediaType(pmt);
        if (SUCCEEDED(hr)) {
            hr = pReceivePin->ReceiveConnection(static_cast<IPin*>(this), pmt);
            if (SUCCEEDED(hr)) {
                hr = CompleteConnect(pReceivePin);
                if (SUCCEEDED(hr)) return hr;
                // The peer has already accepted and holds a reference to this pin, so it must be
                // told to let go.
                pReceivePin->Disconnect();
            }
        }
    } else {
        hr = TypeRefusal(hr);
    }
    // Runs before m_Connected is cleared, so an override can still reach the peer during cleanup.
    BreakConnect();
    if (m_Connected) {
        m_Connected->Release();
        m_Connected = nullptr;
    }
    return hr;
}

HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum) {
    HRESULT hr = pEnum->Reset();
    if (FAILED(hr)) return hr;
    HRESULT hrFailure = S_OK;
    for (;;) {
        AM_MEDIA_TYPE* pMediaType = nullptr;
        ULONG fetched = 0;
        hr = pEnum->Next(1, &pMediaType, &fetched);
        if (hr != S_OK || !pMediaType) {
            DeleteMediaType(pMediaType);
            return hrFailure == S_OK ? VFW_E_NO_ACCEPTABLE_TYPES : hrFailure;
        }
        // The record came from CoTaskMemAlloc: view it without taking ownership.
        const CMediaType* pType = static_cast<const CMediaType*>(pMediaType);
        if (!pmt || pType->MatchesPartial(pmt)) {
            hr = AttemptConnection(pReceivePin, pType);
            // Remembers the first specific failure and ignores general refusals. If three types
            // fail with VFW_E_TYPE_NOT_ACCEPTED, E_OUTOFMEMORY and E_ACCESSDENIED, the result is
            // E_OUTOFMEMORY.
            if (FAILED(hr) && SUCCEEDED(hrFailure) && hr != E_FAIL && hr != E_INVALIDARG &&
                hr != VFW_E_TYPE_NOT_ACCEPTED)
                hrFailure = hr;
        } else {
            hr = VFW_E_NO_ACCEPTABLE_TYPES;
        }
        DeleteMediaType(pMediaType);
        if (hr == S_OK) return hr;
    }
}

HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt) {
    // A complete type is tried alone, with no fallback. A partial one or null acts as a filter on
    // the enumerated types below.
    if (pmt && !pmt->IsPartiallySpecified()) return AttemptConnection(pReceivePin, pmt);
    HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int i = 0; i < 2; i++) {
        IEnumMediaTypes* pEnum = nullptr;
        // Picks whose types go first. With m_bTryMyTypesFirst false, pass 0 matches and uses the
        // receiver's list, then pass 1 uses this pin's own; with true, the order is reversed.
        HRESULT hr = (i == static_cast<int>(m_bTryMyTypesFirst))
                         ? pReceivePin->EnumMediaTypes(&pEnum)
                         : EnumMediaTypes(&pEnum);
        if (SUCCEEDED(hr) && pEnum) {
            hr = TryMediaTypes(pReceivePin, pmt, pEnum);
            pEnum->Release();
            if (SUCCEEDED(hr)) return S_OK;
            if (hr != E_FAIL && hr != E_INVALIDARG && hr != VFW_E_TYPE_NOT_ACCEPTED) hrFailure = hr;
        }
    }
    return hrFailure;
}

// The accepting half of AttemptConnection, called by the connecting pin. It repeats the direction
// and type checks from this side and does not call back into the peer's ReceiveConnection.
STDMETHODIMP CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pConnector, E_POINTER);
    CheckPointer(pmt, E_POINTER);
    CAutoLock lock(m_pLock);
    if (m_Connected) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(pConnector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    const CMediaType* pcmt = static_cast<const CMediaType*>(pmt);
    hr = CheckMediaType(pcmt);
    if (hr != S_OK) {
        BreakConnect();
        return TypeRefusal(hr);
    }
    m_Connected = pConnector;
    m_Connected->AddRef();
    hr = SetMediaType(pcmt);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(pConnector);
        if (SUCCEEDED(hr)) return S_OK;
    }
    // On failure the stored reference is undone here; the connecting pin sees the error and cleans
    // up its own side.
    m_Connected->Release();
    m_Connected = nullptr;
    BreakConnect();
    return hr;
}

STDMETHODIMP CBasePin::Disconnect() {
    CAutoLock lock(m_pLock);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    return DisconnectInternal();
}

// Returns S_FALSE when there was nothing to disconnect. If BreakConnect fails, the connection and
// its reference stay in place.
HRESULT CBasePin::DisconnectInternal() {
    if (!m_Connected) return S_FALSE;
    HRESULT hr = BreakConnect();
    if (FAILED(hr)) return hr;
    m_Connected->Release();
    m_Connected = nullptr;
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectedTo(IPin** pPin) {
    CheckPointer(pPin, E_POINTER);
    // Read once into a local, so the pointer tested, returned and referenced is the same one.
    IPin* pConnected = m_Connected;
    *pPin = pConnected;
    if (!pConnected) return VFW_E_NOT_CONNECTED;
    pConnected->AddRef();
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    CheckPointer(pmt, E_POINTER);
    CAutoLock lock(m_pLock);
    if (IsConnected()) return CopyMediaType(pmt, &m_mt);
    *pmt = AM_MEDIA_TYPE{};
    pmt->bFixedSizeSamples = TRUE;
    pmt->lSampleSize = 1;
    return VFW_E_NOT_CONNECTED;
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
    CheckPointer(pInfo, E_POINTER);
    pInfo->pFilter = m_pFilter;
    // The caller owns this reference and must release pFilter after use.
    if (m_pFilter) m_pFilter->AddRef();
    if (m_pName) {
        Ravo_StrncpyW(pInfo->achName, m_pName, MAX_PIN_NAME - 1);
        pInfo->achName[MAX_PIN_NAME - 1] = 0;
    } else {
        pInfo->achName[0] = 0;
    }
    pInfo->dir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
    CheckPointer(pPinDir, E_POINTER);
    *pPinDir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR* Id) { return AMGetWideString(m_pName, Id); }

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pmt, E_POINTER);
    HRESULT hr = CheckMediaType(static_cast<const CMediaType*>(pmt));
    // Errors become S_FALSE, so a refused type reads as the answer no instead of a failed call.
    return FAILED(hr) ? S_FALSE : hr;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    CEnumMediaTypes* pEnum = new (std::nothrow) CEnumMediaTypes(this, nullptr);
    // An enumerator that could not set itself up is discarded here and reported as out of memory.
    if (pEnum && !pEnum->IsValid()) {
        delete pEnum;
        pEnum = nullptr;
    }
    *ppEnum = pEnum;
    return pEnum ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

STDMETHODIMP CBasePin::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

STDMETHODIMP CBasePin::SetSink(IQualityControl* piqc) {
    CAutoLock lock(m_pLock);
    // Kept without a reference, so the sink must outlive its use here or be replaced first.
    m_pQSink = piqc;
    return S_OK;
}
