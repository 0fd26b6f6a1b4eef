// A component manager for tests: hands out the objects of component modules
// it loaded itself (Ravoengine, Ravoparts) and of factories the test adds.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "baseclasses/exports.h"
#include "interfaces/ravoledger.h"
#include "testsupport/stub_ledger.h"

// One component module loaded with dlopen from the build's bin folder.
class ComponentModule {
public:
    explicit ComponentModule(const char* fileName);
    ~ComponentModule();
    bool Loaded() const { return m_handle != nullptr; }
    bool Offers(REFCLSID clsid);
    HRESULT Create(IRavoledger* manager, REFCLSID clsid, IUnknown* outer, REFIID riid, void** ppv);
    PFN_DllGetVersion getVersion = nullptr;
    PFN_DllGetRegisterInfo getRegisterInfo = nullptr;
    PFN_DllCanUnloadNow canUnloadNow = nullptr;

private:
    void* m_handle = nullptr;
    PFN_DllSetComManager m_setManager = nullptr;
    PFN_DllGetClassObject m_getClassObject = nullptr;
};

class FakeLedger final : public testsupport::StubLedger {
public:
    using Factory = std::function<HRESULT(REFIID riid, void** ppv)>;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    STDMETHODIMP_(ULONG) Release() override { return --m_ref; }  // lives on the test's stack

    STDMETHODIMP CreateInstance(CLSID clsid, LPCWSTR displayName, IUnknown* outer, DWORD context,
                                REFIID riid, void** ppv) override;

    void AddModule(ComponentModule* module) { m_modules.push_back(module); }
    void AddFactory(REFCLSID clsid, Factory factory);
    void Refuse(REFCLSID clsid) { m_refused.push_back(clsid); }
    int Requests(REFCLSID clsid);

private:
    std::atomic<ULONG> m_ref{1};
    std::vector<ComponentModule*> m_modules;
    std::vector<std::pair<CLSID, Factory>> m_factories;
    std::vector<CLSID> m_refused;
    std::mutex m_lock;
    std::vector<CLSID> m_requests;
};

// The bin folder of the build (RAVO_BIN_DIR), with a trailing slash.
