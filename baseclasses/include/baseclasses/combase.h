// Object root, class factory, factory templates and the module's globals of
// a component built on the base classes.
#pragma once

#include <cstddef>
#include <new>

#include "com/com.h"
#include "dshow/setup.h"
#include "interfaces/ravoledger.h"
#include "ravobase/sync.h"

// Object names are accepted for their documentation value and not kept.
struct CObjectName {
    CObjectName(std::nullptr_t) {}
    CObjectName(const char*) {}
    CObjectName(const WCHAR*) {}
};
#ifndef NAME
#define NAME(x) nullptr
#endif

#define CheckPointer(p, ret)              \
    do {                                  \
        if ((p) == nullptr) return (ret); \
    } while (0)

// Context value with which the base classes create their helper objects.
#define RAVO_CLSCTX_INPROC_SERVER 0x1u

// The non-delegating unknown: same slot layout as IUnknown.
struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};
typedef INonDelegatingUnknown* PNDUNKNOWN;

class CUnknown : public INonDelegatingUnknown {
public:
    CUnknown(CObjectName name, LPUNKNOWN pUnk);
    CUnknown(CObjectName name, LPUNKNOWN pUnk, HRESULT* phr);
    virtual ~CUnknown();

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    LPUNKNOWN GetOwner() const { return m_pUnknown; }

    CUnknown(const CUnknown&) = delete;
    CUnknown& operator=(const CUnknown&) = delete;

private:
    // The object's own IUnknown when nothing aggregates it, and the
    // non-delegating unknown an aggregating owner holds.
    struct CInner final : IUnknown {
        explicit CInner(CUnknown* self) : m_self(self) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
            return m_self->NonDelegatingQueryInterface(riid, ppv);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return m_self->NonDelegatingAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_self->NonDelegatingRelease(); }
        CUnknown* const m_self;
    } m_inner;

protected:
    const LPUNKNOWN m_pUnknown;  // outer unknown, or m_inner
    RavoSyncHandle* m_cRef;      // reference count, 0 after construction
};

// Stores p in *ppv with a reference taken through p.
HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv);

// The IUnknown methods of every interface part of a CUnknown object.
#define DECLARE_IUNKNOWN                                                    \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {         \
        return GetOwner()->QueryInterface(riid, ppv);                       \
    }                                                                       \
    STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); } \
    STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }

typedef CUnknown* (*LPFNNewCOMObject)(LPUNKNOWN pUnkOuter, HRESULT* phr);
typedef void (*LPFNInitRoutine)(BOOL bLoading, const CLSID* rclsid);

// One creatable class of a module.
class CFactoryTemplate {
public:
    const WCHAR* m_Name;
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;  // never called
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

    BOOL IsClassID(REFCLSID rclsid) const { return IsEqualCLSID(*m_ClsID, rclsid); }
    CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) const { return m_lpfnNew(pUnk, phr); }
};

// What each module defines once (plain data, constant-initialised):
//   RavoModuleInfo g_RavoModule = {g_Templates, count, categories or nullptr, {major, 0, 0,
//   build}};
struct RavoModuleInfo {
    const CFactoryTemplate* templates;
    int templateCount;
    const GUID* categories;  // one per template, or null
    DWORD version[4];
};
extern RavoModuleInfo g_RavoModule;

class CClassFactory final : public IClassFactory {
public:
    explicit CClassFactory(const CFactoryTemplate* pTemplate);
    ~CClassFactory();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) override;
    STDMETHODIMP LockServer(BOOL fLock) override;

    static BOOL IsLocked();
    bool IsValid() const { return m_cRef != nullptr; }

    CClassFactory(const CClassFactory&) = delete;
    CClassFactory& operator=(const CClassFactory&) = delete;

private:
    const CFactoryTemplate* const m_pTemplate;
    RavoSyncHandle* m_cRef;
};

// The component manager this module was last handed (no reference held).
IRavoledger* RavoGetComManager();

// Creates a helper object through the module's component manager;
// E_NOINTERFACE when no manager was set.
HRESULT CreateComponentInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext,
                                REFIID riid, void** ppv);

// Implementations behind the module exports (see exports.h).
HRESULT RavoDllGetRegisterInfo(const GUID** ppCategories, const CFactoryTemplate** ppTemplates,
                               int* pCount);
HRESULT RavoDllSetComManager(IRavoledger* pManager);
HRESULT RavoDllGetClassObject(REFCLSID rClsID, REFIID riid, void** pv);
HRESULT RavoDllCanUnloadNow();
HRESULT RavoDllGetVersion(DWORD* pVersion);
