// The exports of a module built on the base classes. Write one of these
// macros once, in one source file of the module.
#pragma once

#include "baseclasses/combase.h"

// A framework component: found, bound and versioned by the component manager.
#define RAVO_COMPONENT_EXPORTS()                                                                \
    RAVO_EXPORT HRESULT DllGetRegisterInfo(const GUID** ppCategories,                           \
                                           const CFactoryTemplate** ppTemplates, int* pCount) { \
        return RavoDllGetRegisterInfo(ppCategories, ppTemplates, pCount);                       \
    }                                                                                           \
    RAVO_EXPORT HRESULT DllSetComManager(IRavoledger* pManager) {                               \
        return RavoDllSetComManager(pManager);                                                  \
    }                                                                                           \
    RAVO_EXPORT HRESULT DllGetVersion(DWORD* pVersion) { return RavoDllGetVersion(pVersion); }  \
    RAVO_COM_SERVER_EXPORTS()

// A plain COM server: only the class-object exports.
#define RAVO_COM_SERVER_EXPORTS()                                                    \
    RAVO_EXPORT HRESULT DllGetClassObject(REFCLSID rClsID, REFIID riid, void** pv) { \
        return RavoDllGetClassObject(rClsID, riid, pv);                              \
    }                                                                                \
    RAVO_EXPORT HRESULT DllCanUnloadNow() { return RavoDllCanUnloadNow(); }

// Signatures of the exports, for whoever loads a component.
typedef HRESULT (*PFN_DllGetRegisterInfo)(const GUID** ppCategories,
                                          const CFactoryTemplate** ppTemplates, int* pCount);
typedef HRESULT (*PFN_DllSetComManager)(IRavoledger* pManager);
typedef HRESULT (*PFN_DllGetClassObject)(REFCLSID rClsID, REFIID riid, void** pv);
typedef HRESULT (*PFN_DllCanUnloadNow)();
typedef HRESULT (*PFN_DllGetVersion)(DWORD* pVersion);
