/*
 * Creates a shared COM object for a pin by class id: the component manager gets the request when
 * there is one, and otherwise the class is matched against two built-in factories.
 */
#include "shared_parts.h"

#include "baseclasses/amalloc.h"
#include "baseclasses/passthru.h"
#include "interfaces/ravoparts.h"

namespace {

HRESULT MakeLocal(LPFNNewCOMObject make, LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) {
    if (pUnkOuter && riid != IID_IUnknown) return E_NOINTERFACE;
    HRESULT hr = S_OK;
    CUnknown* object = make(pUnkOuter, &hr);
    if (!object) return E_OUTOFMEMORY;
    // This temporary reference covers the query; the release below leaves the caller's reference,
    // or destroys the object when construction or the query failed.
    object->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) hr = object->NonDelegatingQueryInterface(riid, ppv);
    object->NonDelegatingRelease();
    return hr;
}

}  // namespace

HRESULT CreateSharedPart(REFCLSID rclsid, LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    *ppv = nullptr;
    if (RavoGetComManager())
        return CreateComponentInstance(rclsid, pUnkOuter, RAVO_CLSCTX_INPROC_SERVER, riid, ppv);
    if (rclsid == CLSID_RavoMemoryAllocator)
        return MakeLocal(CMemAllocator::CreateInstance, pUnkOuter, riid, ppv);
    if (rclsid == CLSID_RavoSeekingPassThru)
        return MakeLocal(CSeekingPassThru::CreateInstance, pUnkOuter, riid, ppv);
    return E_NOINTERFACE;
}
