/*
 * Creates test objects by class id, either from functions the test supplied or from real component
 * modules loaded at run time. A request is noted first, then checked against the refused ids, then
 * offered to the functions and last to the modules. A module is given the manager before it makes
 * an object, so that its objects can ask the same manager for others.
 */
#include "fake_ledger.h"

#include <dlfcn.h>

#include <cstdlib>

#include "testsupport/media.h"

ComponentModule::ComponentModule(const char* fileName) {
    m_handle = dlopen(testsupport::ModulePath(fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    // A failed load leaves the entry points null; Loaded reports it, and Offers and Create then
    // fail without calling into the module.
    if (!m_handle) return;
    m_setManager = reinterpret_cast<PFN_DllSetComManager>(dlsym(m_handle, "DllSetComManager"));
    m_getClassObject =
        reinterpret_cast<PFN_DllGetClassObject>(dlsym(m_handle, "DllGetClassObject"));
    getVersion = reinterpret_cast<PFN_DllGetVersion>(dlsym(m_handle, "DllGetVersion"));
    getRegisterInfo =
        reinterpret_cast<PFN_DllGetRegisterInfo>(dlsym(m_handle, "DllGetRegisterInfo"));
    canUnloadNow = reinterpret_cast<PFN_DllCanUnloadNow>(dlsym(m_handle, "DllCanUnloadNow"));
}

ComponentModule::~ComponentModule() {
    // Kept mapped: threads of its objects may still be winding down in
    // other tests of the same process.
}

// Looks in the module's own registration table, so CreateInstance can pass over modules that lack
// the class.
bool ComponentModule::Offers(REFCLSID clsid) {
    const GUID* categories = nullptr;
    const CFactoryTemplate* templates = nullptr;
    int count = 0;
    if (!getRegisterInfo || FAILED(getRegisterInfo(&categories, &templates, &count))) return false;
    for (int i = 0; i < count; ++i)
        if (*templates[i].m_ClsID == clsid) return true;
    return false;
}

HRESULT ComponentModule::Create(IRavoledger* manager, REFCLSID clsid, IUnknown* outer, REFIID riid,
                                void** ppv) {
    if (!m_setManager || !m_getClassObject) return E_FAIL;
    // Has to come before the class object is asked for, as the new object may need the manager
    // while it is being built.
    m_setManager(manager);
    IClassFactory* factory = nullptr;
    HRESULT hr = m_getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(outer, riid, ppv);
    // The factory was needed for this one object, which carries its own reference.
    factory->Release();
    return hr;
}

STDMETHODIMP FakeLedger::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IRavoledger) {
        *ppv = static_cast<IRavoledger*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

void FakeLedger::AddFactory(REFCLSID clsid, Factory factory) {
    m_factories.emplace_back(clsid, std::move(factory));
}

// Counts refused and unknown ids too, since CreateInstance notes a request before it looks for a
// source.
int FakeLedger::Requests(REFCLSID clsid) {
    std::lock_guard<std::mutex> hold(m_lock);
    int n = 0;
    for (const CLSID& c : m_requests) n += c == clsid;
    return n;
}

STDMETHODIMP FakeLedger::CreateInstance(CLSID clsid, LPCWSTR, IUnknown* outer, DWORD, REFIID riid,
                                        void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    {
        // The lock covers just the noting of the request, so a factory that calls back into the
        // manager does not block on it.
        std::lock_guard<std::mutex> hold(m_lock);
        m_requests.push_back(clsid);
    }
    // A refusal wins over factories and modules, which lets a test take away a class that would
    // otherwise be available.
    for (const CLSID& c : m_refused)
        if (c == clsid) return REGDB_E_CLASSNOTREG;
    for (auto& [c, factory] : m_factories)
        if (c == clsid) return factory(riid, ppv);
    for (ComponentModule* module : m_modules)
        if (module->Offers(clsid)) return module->Create(this, clsid, outer, riid, ppv);
    return REGDB_E_CLASSNOTREG;
}
