// The class factory over one factory template, and the module's server lock.
#include "baseclasses/combase.h"
#include "module_state.h"

// Creates COM objects of one class through the template it was given. The factory has its own
// reference count and deletes itself at zero, while the server lock is shared by the whole module.
CClassFactory::CClassFactory(const CFactoryTemplate* pTemplate)
    : m_pTemplate(pTemplate), m_cRef(Ravo_CreateAtomic()) {}

CClassFactory::~CClassFactory() { Ravo_DeleteAtomic(m_cRef); }

STDMETHODIMP CClassFactory::QueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CClassFactory::AddRef() {
    return static_cast<ULONG>(Ravo_AtomicIncrement(m_cRef));
}

STDMETHODIMP_(ULONG) CClassFactory::Release() {
    LONG n = Ravo_AtomicDecrement(m_cRef);
    if (n == 0) {
        delete this;
        return 0;
    }
    return static_cast<ULONG>(n);
}

STDMETHODIMP CClassFactory::CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    *ppv = nullptr;
    // An aggregated object can only hand its non-delegating unknown out.
    if (pUnkOuter && riid != IID_IUnknown) return E_NOINTERFACE;
    HRESULT hr = S_OK;
    // The template reports trouble through hr as well as the pointer, so an object can come back
    // together with an error and must then be deleted.
    CUnknown* pObj = m_pTemplate->CreateInstance(pUnkOuter, &hr);
    if (!pObj) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete pObj;
        return hr;
    }
    // This temporary reference keeps the object alive during the query. If the query fails, the
    // release below drops the last reference and destroys the object.
    pObj->NonDelegatingAddRef();
    hr = pObj->NonDelegatingQueryInterface(riid, ppv);
    pObj->NonDelegatingRelease();
    return hr;
}

// Calls with TRUE and FALSE must balance, as IsLocked tests for a count above zero.
STDMETHODIMP CClassFactory::LockServer(BOOL fLock) {
    if (fLock)
        ++ravo_module::g_cServerLocks;
    else
        --ravo_module::g_cServerLocks;
    return S_OK;
}

BOOL CClassFactory::IsLocked() { return ravo_module::g_cServerLocks > 0; }
