// The component manager object, in register mode or manager mode.
#pragma once

#include "baseclasses/combase.h"
#include "interfaces/ravoledger.h"
#include "ravobase/scoped_mutex.h"
#include "store.h"

namespace ledger {

class CRavoledger final : public CUnknown,
                          public IRavoRegister,
                          public IRavoledger,
                          public IRavoCOMReader,
                          public IRavoLastError {
public:
    enum Mode : DWORD { kManagerMode = 0, kRegisterMode = 1 };

    explicit CRavoledger(Mode mode);
    ~CRavoledger() override;
    // Mutexes, file object and reader buffer were all made.
    bool Valid() const;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Shared by the interfaces that list them.
    STDMETHODIMP SetRegisterFile(LPCWSTR path) override;
    STDMETHODIMP GetRegisterFile(LPWSTR buffer, DWORD* length) override;
    STDMETHODIMP Save() override;

    // IRavoRegister
    STDMETHODIMP Register(LPCWSTR dllPath) override;
    STDMETHODIMP Unregister(LPCWSTR dllPath) override;

    // IRavoledger
    STDMETHODIMP CreateInstance(CLSID clsid, LPCWSTR displayName, IUnknown* outer, DWORD context,
                                REFIID riid, void** ppv) override;
    STDMETHODIMP GetComponentName(CLSID clsid, LPCWSTR displayName, LPWSTR buffer,
                                  DWORD* length) override;
    STDMETHODIMP GetComponentPath(CLSID clsid, LPCWSTR displayName, LPWSTR buffer,
                                  DWORD* length) override;
    STDMETHODIMP EnumMatchingComponents(DWORD flags, BOOL exactMatch, DWORD minMerit,
                                        BOOL inputNeeded, DWORD inputTypeCount,
                                        const GUID* inputTypes, BOOL outputNeeded,
                                        DWORD outputTypeCount, const GUID* outputTypes,
                                        IRavoEnumComponent** ppEnum) override;
    STDMETHODIMP EnumSourceComponents(LPCWSTR url, IRavoEnumComponent** ppEnum, GUID* majorType,
                                      GUID* subtype, DWORD* flags) override;
    STDMETHODIMP EnumCategoryComponents(GUID category, DWORD value,
                                        IRavoEnumComponent** ppEnum) override;

    // IRavoCOMReader
    STDMETHODIMP EnumAllComponents(IRavoEnumComponent** ppEnum) override;
    STDMETHODIMP GetComponentText(CLSID clsid, LPCWSTR displayName, LPWSTR buffer,
                                  DWORD* length) override;

    // IRavoLastError
    STDMETHODIMP GetLastError(LPWSTR buffer, DWORD* length) override;

private:
    // Error texts carry at most one argument: a narrow text (%S) or a result (%x).
    void SetError(const WCHAR* format);
    void SetError(const WCHAR* format, const char* text);
    void SetError(const WCHAR* format, HRESULT hr);
    void ClearError();
    HRESULT CreateFileObject();
    void ReadRecords();
    HRESULT LookupText(REFCLSID clsid, bool path, LPCWSTR displayName, LPWSTR buffer,
                       DWORD* length);
    // E_FAIL when a template was refused (its record would not read back).
    HRESULT RegisterTemplates(HMODULE module, const char* path, const GUID* categories,
                              const CFactoryTemplate* templates, int count);
    void RegisterMapItems(HMODULE module);
    // Drops a record: frees its body, saves its sub-manager, frees its DLL.
    void DropRecord(RegRecord* record);
    void DropComponentsOf(REFCLSID clsid);
    HRESULT WriteFile();

    RavoSyncHandle* m_lock = nullptr;
    CRavoFile* m_file = nullptr;
    const DWORD m_mode;
    DWORD m_modified = 0;
    RegStore m_store;
    RavoSyncHandle* m_errorLock = nullptr;
    WCHAR m_error[1024] = {};
    DWORD m_loaded = 0;
    // Reading stopped at an unreadable record: rewriting would lose the rest.
    bool m_readIncomplete = false;
};

// An export of a loaded module as the function type it has.
template <class F>
F GetExport(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(Ravo_GetProcAddress(module, name)));
}

// Makes the sub-manager object of a record's CLSID from its loaded DLL and
// points it at the registry file; null when it cannot be made.
IUnknown* CreateSubManager(HMODULE module, REFCLSID clsid, const char* fileName);

// Calls fn(interface, query result) for each sub-manager object of the
// store, in record order, with the object queried for riid (null when it does
// not answer) and released after; fn answers whether to go on.
template <class Fn>
void ForEachSubManager(const RegStore& store, REFIID riid, Fn fn) {
    RegCategory* c = store.Find(CATID_RavoSubManager);
    if (!c || !HoldsComponents(c)) return;
    for (RegRecord* r = c->first; r; r = NextRecord(r)) {
        if (!r->subManager) continue;
        IUnknown* itf = nullptr;
        HRESULT hr = r->subManager->QueryInterface(riid, reinterpret_cast<void**>(&itf));
        if (FAILED(hr) || !itf) {
            if (!fn(nullptr, hr)) return;
            continue;
        }
        bool go_on = fn(itf, hr);
        itf->Release();
        if (!go_on) return;
    }
}

}  // namespace ledger
