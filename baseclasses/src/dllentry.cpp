// What the module exports do, and creation of helper objects through the
// module's component manager.
#include "baseclasses/combase.h"
#include "module_state.h"

namespace ravo_module {
// Implements the module's exports on top of g_RavoModule and two globals. A host sets the
// component manager, asks for a class factory and creates objects from it; CreateComponentInstance
// goes the other way and asks the manager for helpers.
IRavoledger* g_pManager = nullptr;
LONG g_cServerLocks = 0;
}  // namespace ravo_module

IRavoledger* RavoGetComManager() { return ravo_module::g_pManager; }

HRESULT CreateComponentInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext,
                                REFIID riid, void** ppv) {
    IRavoledger* manager = ravo_module::g_pManager;
    // Helpers cannot be created until RavoDllSetComManager has supplied a manager.
    if (!manager) return E_NOINTERFACE;
    return manager->CreateInstance(rclsid, nullptr, pUnkOuter, dwClsContext, riid, ppv);
}

// Hands out pointers to the module's own tables, not copies, so the caller must not free them.
HRESULT RavoDllGetRegisterInfo(const GUID** ppCategories, const CFactoryTemplate** ppTemplates,
                               int* pCount) {
    if (!ppCategories || !ppTemplates || !pCount) return E_POINTER;
    *ppCategories = g_RavoModule.categories;
    *ppTemplates = g_RavoModule.templates;
    *pCount = g_RavoModule.templateCount;
    return S_OK;
}

HRESULT RavoDllSetComManager(IRavoledger* pManager) {
    // Stored without AddRef, so the manager must stay alive while the module uses it.
    ravo_module::g_pManager = pManager;
    return S_OK;
}

HRESULT RavoDllGetClassObject(REFCLSID rClsID, REFIID riid, void** pv) {
    CheckPointer(pv, E_POINTER);
    *pv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    for (int i = 0; i < g_RavoModule.templateCount; ++i) {
        const CFactoryTemplate* pT = &g_RavoModule.templates[i];
        // The first template that matches the class wins.
        if (!pT->IsClassID(rClsID)) continue;
        CClassFactory* pFactory = new (std::nothrow) CClassFactory(pT);
        if (!pFactory || !pFactory->IsValid()) {
            delete pFactory;
            return E_OUTOFMEMORY;
        }
        // This reference belongs to the caller.
        pFactory->AddRef();
        *pv = static_cast<IClassFactory*>(pFactory);
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT RavoDllCanUnloadNow() { return CClassFactory::IsLocked() ? S_FALSE : S_OK; }

HRESULT RavoDllGetVersion(DWORD* pVersion) {
    CheckPointer(pVersion, E_POINTER);
    // The caller's buffer needs room for four DWORDs.
    for (int i = 0; i < 4; ++i) pVersion[i] = g_RavoModule.version[i];
    return S_OK;
}
