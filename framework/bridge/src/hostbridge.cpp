/*
 * Answers lookups for DirectShow filters and creates them, using the system's filter mapper,
 * device enumerator and DMO wrapper. The constructor starts COM and gets the mapper, which the
 * matching query later depends on. The enumeration methods gather their finds in a result list and
 * publish it as an enumerator, leaving the caller's pointer null when nothing was found. Creation
 * tries the class directly first and turns to the DMO wrapper only when that did not give S_OK and
 * a display name is at hand.
 */
#include "hostbridge.h"

#include "com/runtime.h"
#include "display_name.h"
#include "dshow/interfaces.h"
#include "moniker_items.h"
#include "ravoledger/result_list.h"
#include "source_lookup.h"

CUnknown* CHostbridge::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    CHostbridge* bridge = new (std::nothrow) CHostbridge(pUnk, phr);
    if (!bridge) *phr = E_OUTOFMEMORY;
    return bridge;
}

CHostbridge::CHostbridge(LPUNKNOWN pUnk, HRESULT* phr)
    : CUnknown(NAME("Ravo DShow Filter Manager"), pUnk, phr),
      m_hrComInit(CoInitialize(nullptr)),
      m_pMapper(nullptr) {
    // Without the mapper the class factory drops the object again.
    const HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IFilterMapper2, reinterpret_cast<void**>(&m_pMapper));
    if (phr) *phr = hr;
}

CHostbridge::~CHostbridge() {
    // The mapper must be released while COM is still initialised on this thread.
    if (m_pMapper) m_pMapper->Release();
    if (m_hrComInit == S_OK || m_hrComInit == S_FALSE) CoUninitialize();
}

STDMETHODIMP CHostbridge::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IRavoledger) return GetInterface(static_cast<IRavoledger*>(this), ppv);
    if (riid == IID_IUnknown) return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CHostbridge::SetRegisterFile(LPCWSTR) { return S_OK; }
STDMETHODIMP CHostbridge::GetRegisterFile(LPWSTR, DWORD*) { return S_OK; }
STDMETHODIMP CHostbridge::GetComponentName(CLSID, LPCWSTR, LPWSTR, DWORD*) { return S_OK; }
STDMETHODIMP CHostbridge::GetComponentPath(CLSID, LPCWSTR, LPWSTR, DWORD*) { return S_OK; }

// The manager's hold on the bridge ends here.
STDMETHODIMP CHostbridge::Save() {
    // This may be the last reference and destroy the object, so no member may be touched
    // afterwards.
    NonDelegatingRelease();
    return S_OK;
}

STDMETHODIMP CHostbridge::CreateInstance(CLSID clsid, LPCWSTR displayName, IUnknown* outer,
                                         DWORD context, REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    // A context of zero names no kind of server and COM would refuse it, so in-process is taken.
    if (context == 0) context = CLSCTX_INPROC_SERVER;
    const HRESULT hr = CoCreateInstance(clsid, outer, context, riid, ppv);
    if (hr == S_OK || !displayName) return hr;
    // A success other than S_OK still gave an object; the DMO path replaces it.
    if (SUCCEEDED(hr) && *ppv) static_cast<IUnknown*>(*ppv)->Release();
    return CreateThroughDmo(clsid, displayName, context, riid, ppv);
}

// The DMO named by a "@device:dmo:" display name, inside the DMO wrapper filter.
HRESULT CHostbridge::CreateThroughDmo(REFCLSID clsid, LPCWSTR displayName, DWORD context,
                                      REFIID riid, void** ppv) {
    *ppv = nullptr;
    IBaseFilter* wrapper = nullptr;
    // The wrapper is created without an outer object, so the DMO path does not aggregate even if
    // the caller passed one.
    HRESULT hr = CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, context, IID_IBaseFilter,
                                  reinterpret_cast<void**>(&wrapper));
    if (hr != S_OK) return hr;
    if (!wrapper) return E_FAIL;  // success without an object is no success
    IDMOWrapperFilter* dmo = nullptr;
    hr = wrapper->QueryInterface(IID_IDMOWrapperFilter, reinterpret_cast<void**>(&dmo));
    if (SUCCEEDED(hr)) {
        const hostbridge::DisplayName name = hostbridge::ParseDisplayName(displayName);
        // The DMO's category is the second GUID in the name, and Init needs it. The class comes
        // from the caller's clsid, not from the name's first GUID.
        if (name.kind != hostbridge::MonikerKind::Dmo || !name.hasSecond)
            hr = CO_E_CLASSSTRING;
        else
            hr = dmo->Init(clsid, name.second);
        dmo->Release();
    }
    // The caller's interface is taken before the wrapper's own reference goes. On success that
    // keeps the filter alive; on failure the release below destroys it.
    if (SUCCEEDED(hr)) hr = wrapper->QueryInterface(riid, ppv);
    wrapper->Release();
    return hr;
}

STDMETHODIMP CHostbridge::EnumMatchingComponents(DWORD, BOOL exactMatch, DWORD minMerit,
                                                 BOOL inputNeeded, DWORD inputTypeCount,
                                                 const GUID* inputTypes, BOOL outputNeeded,
                                                 DWORD outputTypeCount, const GUID* outputTypes,
                                                 IRavoEnumComponent** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = nullptr;
    if (!m_pMapper) return E_FAIL;
    IEnumMoniker* monikers = nullptr;
    HRESULT hr = m_pMapper->EnumMatchingFilters(
        &monikers, 0, exactMatch, minMerit, inputNeeded, inputTypeCount, inputTypes, nullptr,
        nullptr, FALSE, outputNeeded, outputTypeCount, outputTypes, nullptr, nullptr);
    if (FAILED(hr)) return hr;
    ledger::ResultList items;
    // The merit limit is applied to the mapper's query and passed on again when the monikers
    // become items.
    hostbridge::AppendMonikerItems(monikers, minMerit, &items);
    if (monikers) monikers->Release();
    // With no match the call still returns S_OK and *ppEnum stays null, so callers must test the
    // pointer as well as the result.
    if (!items.Empty()) items.Publish(ppEnum);
    return S_OK;
}

STDMETHODIMP CHostbridge::EnumCategoryComponents(GUID category, DWORD,
                                                 IRavoEnumComponent** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = nullptr;
    ICreateDevEnum* devices = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ICreateDevEnum, reinterpret_cast<void**>(&devices));
    if (FAILED(hr)) return hr;
    if (!devices) return E_FAIL;
    IEnumMoniker* monikers = nullptr;
    hr = devices->CreateClassEnumerator(category, &monikers, CDEF_DEVMON_FILTER);
    devices->Release();
    // CreateClassEnumerator returns S_FALSE for an empty or missing category. That is handed back
    // unchanged, with *ppEnum null.
    if (hr != S_OK) {
        if (monikers) monikers->Release();
        return hr;
    }
    ledger::ResultList items;
    hostbridge::AppendMonikerItems(monikers, 0, &items);
    if (monikers) monikers->Release();
    if (!items.Empty()) items.Publish(ppEnum);
    return S_OK;
}

STDMETHODIMP CHostbridge::EnumSourceComponents(LPCWSTR url, IRavoEnumComponent** ppEnum,
                                               GUID* majorType, GUID* subtype, DWORD* flags) {
    if (!url || !ppEnum || !majorType || !subtype) return E_POINTER;
    *ppEnum = nullptr;
    ledger::ResultList items;
    HRESULT hr = hostbridge::FindSources(url, majorType, subtype, flags, &items);
    if (FAILED(hr)) return hr;
    // Unlike the two enumerations above, a failure to publish reaches the caller here. An empty
    // list is S_OK with a null enumerator.
    return items.Empty() ? S_OK : items.Publish(ppEnum);
}
