// CBaseFilter.
#include "baseclasses/amfilter.h"
#include "ravobase/runtime.h"

namespace {
// Moves a filter between stopped, paused and running, and holds its links to the clock and the
// graph. State changes go to the connected pins before m_State is updated: Active when leaving
// stopped, Run when starting, Inactive when stopping. The state changes run under m_pLock, which
// is supplied to the constructor and must outlive the filter. The clock is referenced, while the
// graph and its event sink are borrowed pointers set by JoinFilterGraph.
constexpr size_t kMaxFilterName = 1024;
}

CBaseFilter::CBaseFilter(CObjectName name, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid)
    : CBaseFilter(name, pUnk, pLock, clsid, nullptr) {}

CBaseFilter::CBaseFilter(CObjectName name, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid,
                         HRESULT* phr)
    : CUnknown(name, pUnk, phr),
      m_State(State_Stopped),
      m_pClock(nullptr),
      m_tStart(0),
      m_clsid(clsid),
      m_pLock(pLock),
      m_pName(nullptr),
      m_pGraph(nullptr),
      m_pSink(nullptr),
      m_PinVersion(Ravo_CreateAtomic()) {
    // Success leaves *phr alone, so an error already recorded by the base constructor survives.
    if (m_PinVersion)
        Ravo_SetAtomic(m_PinVersion, 1);
    else if (phr)
        *phr = E_OUTOFMEMORY;
}

CBaseFilter::~CBaseFilter() {
    delete[] m_pName;
    // The clock is released because SetSyncSource referenced it; m_pGraph and m_pSink carry no
    // reference and are simply dropped.
    if (m_pClock) m_pClock->Release();
    Ravo_DeleteAtomic(m_PinVersion);
}

STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist)
        return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    if (riid == IID_IAMovieSetup) return GetInterface(static_cast<IRavoVersion*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* pClsID) {
    CheckPointer(pClsID, E_POINTER);
    *pClsID = m_clsid;
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetState(DWORD, FILTER_STATE* State) {
    CheckPointer(State, E_POINTER);
    *State = m_State;
    return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* pClock) {
    CAutoLock lock(m_pLock);
    // The new clock is referenced before the old one is released, so setting the same clock again
    // cannot destroy it in between.
    if (pClock) pClock->AddRef();
    if (m_pClock) m_pClock->Release();
    m_pClock = pClock;
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** pClock) {
    CheckPointer(pClock, E_POINTER);
    CAutoLock lock(m_pLock);
    *pClock = m_pClock;
    // The caller receives its own reference and must release it. Without a clock the call still
    // succeeds and returns null.
    if (m_pClock) m_pClock->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::Stop() {
    CAutoLock lock(m_pLock);
    HRESULT hr = S_OK;
    if (m_State != State_Stopped) {
        int cPins = GetPinCount();
        for (int c = 0; c < cPins; c++) {
            CBasePin* pPin = GetPin(c);
            if (pPin && pPin->IsConnected()) {
                HRESULT hrTmp = pPin->Inactive();
                // A failing pin does not end the loop, so the remaining pins are stopped too. The
                // first error is the one returned, and the filter counts as stopped either way.
                if (FAILED(hrTmp) && SUCCEEDED(hr)) hr = hrTmp;
            }
        }
    }
    m_State = State_Stopped;
    return hr;
}

STDMETHODIMP CBaseFilter::Pause() {
    CAutoLock lock(m_pLock);
    // Coming from running, the pins are already active, so only the state changes.
    if (m_State == State_Stopped) {
        int cPins = GetPinCount();
        for (int c = 0; c < cPins; c++) {
            CBasePin* pPin = GetPin(c);
            if (pPin && pPin->IsConnected()) {
                HRESULT hr = pPin->Active();
                // The first pin that fails ends the call, with m_State still stopped.
                if (FAILED(hr)) return hr;
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart) {
    CAutoLock lock(m_pLock);
    m_tStart = tStart;
    if (m_State == State_Stopped) {
        // Pause takes m_pLock again on this thread, so the lock must allow nested entry. It also
        // activates the pins before they are told to run.
        HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    if (m_State != State_Running) {
        int cPins = GetPinCount();
        for (int c = 0; c < cPins; c++) {
            CBasePin* pPin = GetPin(c);
            if (pPin && pPin->IsConnected()) {
                HRESULT hr = pPin->Run(tStart);
                if (FAILED(hr)) return hr;
            }
        }
    }
    m_State = State_Running;
    return S_OK;
}

// Gives the time since the start passed to Run: a clock reading of 1500 with m_tStart at 1000
// yields 500.
HRESULT CBaseFilter::StreamTime(REFERENCE_TIME* rtStream) {
    CheckPointer(rtStream, E_POINTER);
    if (!m_pClock) return VFW_E_NO_CLOCK;
    HRESULT hr = m_pClock->GetTime(rtStream);
    if (FAILED(hr)) return hr;
    *rtStream -= m_tStart;
    return S_OK;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    CEnumPins* pEnum = new (std::nothrow) CEnumPins(this, nullptr);
    if (pEnum && !pEnum->IsValid()) {
        delete pEnum;
        pEnum = nullptr;
    }
    *ppEnum = pEnum;
    return pEnum ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
    CheckPointer(ppPin, E_POINTER);
    *ppPin = nullptr;
    CheckPointer(Id, E_POINTER);
    CAutoLock lock(m_pLock);
    int cPins = GetPinCount();
    for (int i = 0; i < cPins; i++) {
        CBasePin* pPin = GetPin(i);
        // The identifier is the pin's name, the same string CBasePin::QueryId hands out. A pin
        // without a name cannot be found this way.
        if (pPin && pPin->Name() && Ravo_StrcmpW(pPin->Name(), Id) == 0) {
            *ppPin = pPin;
            pPin->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
    CheckPointer(pInfo, E_POINTER);
    if (m_pName) {
        // Longer names are cut to MAX_FILTER_NAME - 1 characters, and the terminator is written by
        // hand to cover that case.
        Ravo_StrncpyW(pInfo->achName, m_pName, MAX_FILTER_NAME - 1);
        pInfo->achName[MAX_FILTER_NAME - 1] = 0;
    } else {
        pInfo->achName[0] = 0;
    }
    pInfo->pGraph = m_pGraph;
    if (m_pGraph) m_pGraph->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
    CAutoLock lock(m_pLock);
    // Stored without AddRef, because a reference back to the graph that owns this filter would
    // keep both alive.
    m_pGraph = pGraph;
    m_pSink = nullptr;
    if (pGraph) {
        IMediaEventSink* pSink = nullptr;
        if (SUCCEEDED(
                pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&pSink))) &&
            pSink) {
            // Kept without a reference: the graph owns the filter.
            pSink->Release();
            m_pSink = pSink;
        }
    }
    delete[] m_pName;
    m_pName = nullptr;
    if (pName) {
        size_t len = Ravo_StrlenW(pName);
        // A name of 1024 characters is accepted and one of 1025 is refused.
        if (len > kMaxFilterName) return E_INVALIDARG;
        m_pName = new (std::nothrow) WCHAR[len + 1];
        if (!m_pName) return E_OUTOFMEMORY;
        Ravo_StrncpyW(m_pName, pName, len);
        m_pName[len] = 0;
    }
    return S_OK;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

STDMETHODIMP CBaseFilter::GetVersion(DWORD* pVersion) {
    CheckPointer(pVersion, E_POINTER);
    *pVersion = g_RavoModule.version[0];
    return S_OK;
}

HRESULT CBaseFilter::NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    IMediaEventSink* pSink = m_pSink;
    if (!pSink) return E_NOTIMPL;
    // For EC_COMPLETE the caller's second parameter is replaced by this filter's IBaseFilter
    // pointer, so the sink can tell which filter finished.
    if (EventCode == EC_COMPLETE)
        EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    return pSink->Notify(EventCode, EventParam1, EventParam2);
}

HRESULT CBaseFilter::ReconnectPin(IPin* pPin, const AM_MEDIA_TYPE*) {
    if (!m_pGraph) return E_NOINTERFACE;
    return m_pGraph->Reconnect(pPin);
}

LONG CBaseFilter::GetPinVersion() { return Ravo_GetAtomic(m_PinVersion); }

void CBaseFilter::IncrementPinVersion() { Ravo_AtomicIncrement(m_PinVersion); }
