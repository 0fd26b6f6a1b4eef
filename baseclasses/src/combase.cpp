// CUnknown and GetInterface.
#include "baseclasses/combase.h"

// Provides the reference count and base interface query for COM objects, alone or aggregated.
// Without an outer object, m_pUnknown points to the object's own m_inner.
CUnknown::CUnknown(CObjectName, LPUNKNOWN pUnk)
    : m_inner(this), m_pUnknown(pUnk ? pUnk : &m_inner), m_cRef(Ravo_CreateAtomic()) {}

CUnknown::CUnknown(CObjectName, LPUNKNOWN pUnk, HRESULT* phr)
    : m_inner(this), m_pUnknown(pUnk ? pUnk : &m_inner), m_cRef(Ravo_CreateAtomic()) {
    // An earlier error in *phr is kept.
    if (!m_cRef && phr && SUCCEEDED(*phr)) *phr = E_OUTOFMEMORY;
}

CUnknown::~CUnknown() { Ravo_DeleteAtomic(m_cRef); }

STDMETHODIMP CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    // Returns m_inner, so an outer object gets an unknown that does not delegate back to it.
    if (riid == IID_IUnknown) return GetInterface(&m_inner, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingAddRef() {
    LONG n = Ravo_AtomicIncrement(m_cRef);
    return n < 1 ? 1u : static_cast<ULONG>(n);
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingRelease() {
    LONG n = Ravo_AtomicDecrement(m_cRef);
    if (n == 0) {
        // Back to 1 so that calls made by the destructor cannot destroy twice.
        Ravo_AtomicIncrement(m_cRef);
        delete this;
        return 0;
    }
    return n < 1 ? 1u : static_cast<ULONG>(n);
}

HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    *ppv = pUnk;
    // Counted through the pointer handed out, the one the caller will release.
    pUnk->AddRef();
    return S_OK;
}
