/*
 * Prepares a registry file for one test program and makes filter graphs from the modules listed in
 * it. Setup comes first: it loads the manager module, registers the components through register_,
 * saves file_ and ends in Reload, which creates the manager_ that reads that file. CreateGraph
 * then works through manager_. COM servers take another path and register themselves through their
 * own export, and RegisterCheckBytes writes straight to the class registry.
 */
#include "testsupport/registered_host.h"

#include <cstdio>
#include <cstdlib>

#include "com/runtime.h"
#include "interfaces/ravoengine.h"
#include "win32/module.h"
#include "win32/registry.h"

namespace testsupport {
namespace {

// Each byte becomes one UTF-16 unit with no decoding, so the text has to be ASCII.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

template <class F>
F Export(HMODULE module, const char* name) {
    // A missing export comes out as null, which the callers test. F must match the real signature,
    // as the casts check nothing.
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

std::u16string GuidText(REFGUID g) {
    // A GUID in braces takes 38 characters, plus the terminator.
    WCHAR text[39] = {};
    StringFromGUID2(g, text, 39);
    return text;
}

HRESULT SetText(HKEY key, const char16_t* name, const std::u16string& value) {
    // The length is in bytes and includes the terminator: two characters give (2 + 1) * 2 = 6.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))) == 0
               ? S_OK
               : E_FAIL;
}

// A failed set-up says what was missing: a program run by hand has no other
// clue than the code.
HRESULT Refuse(HRESULT hr, const std::string& what) {
    std::fprintf(stderr, "test host: %s (0x%08x)\n", what.c_str(), static_cast<unsigned>(hr));
    return hr;
}

}  // namespace

RegisteredHost::~RegisteredHost() {
    // Both pointers are null if Setup stopped early. COM objects have to go before CoUninitialize.
    if (manager_) manager_->Release();
    if (register_) register_->Release();
    if (comInit_) CoUninitialize();
}

HRESULT RegisteredHost::Setup(const std::vector<std::string>& components,
                              const std::vector<std::string>& comServers) {
    const char* root = std::getenv("RAVO_HOST_ROOT");
    if (!root) return Refuse(E_UNEXPECTED, "RAVO_HOST_ROOT is not set (use a HostRootTest)");
    // S_FALSE, for a thread already initialised, counts as success and also needs its
    // CoUninitialize. A real failure leaves comInit_ false, so the destructor does not undo what
    // was not done.
    comInit_ = SUCCEEDED(CoInitialize(nullptr));
    file_ = std::string(root) + "/ravoregistry.reg";
    // The manager module stays loaded for the objects it makes.
    const std::string ledgerPath = ModulePath("Ravoledger.so");
    HMODULE ledger = LoadLibraryA(ledgerPath.c_str());
    if (!ledger) return Refuse(E_FAIL, "cannot load " + ledgerPath);
    auto createRegister = Export<PFN_Ravo_CreateRegister>(ledger, "Ravo_CreateRegister");
    // Kept as a member because Reload calls it again for every new manager.
    createManager_ = Export<PFN_Ravo_CreateCOMManager>(ledger, "Ravo_CreateCOMManager");
    if (!createRegister || !createManager_)
        return Refuse(E_FAIL, ledgerPath + " lacks the manager's exports");
    HRESULT hr = createRegister(&register_);
    if (FAILED(hr)) return Refuse(hr, "the manager's register was not made");
    hr = register_->SetRegisterFile(Wide(file_).c_str());
    if (FAILED(hr)) return Refuse(hr, "cannot use " + file_);
    // These three are registered ahead of the caller's components, and the first failure ends the
    // set-up.
    std::vector<std::string> all = {"Hostbridge.so", "Ravoparts.so", "Ravoengine.so"};
    all.insert(all.end(), components.begin(), components.end());
    for (const std::string& m : all) {
        hr = register_->Register(Wide(ModulePath(m)).c_str());
        if (FAILED(hr)) return Refuse(hr, "cannot register " + ModulePath(m));
    }
    // Has to happen before Reload, since the manager reads the file and not register_.
    hr = register_->Save();
    if (FAILED(hr)) return Refuse(hr, "cannot write " + file_);
    for (const std::string& m : comServers) {
        hr = RegisterComServer(m);
        if (FAILED(hr)) return Refuse(hr, "cannot register the COM server " + ModulePath(m));
    }
    return Reload();
}

HRESULT RegisteredHost::Reload() {
    // The old manager is replaced rather than refreshed. The pointer is cleared first, so a failed
    // creation leaves null and CreateGraph answers E_UNEXPECTED instead of using a released
    // object.
    if (manager_) {
        manager_->Release();
        manager_ = nullptr;
    }
    HRESULT hr = createManager_(&manager_);
    if (FAILED(hr)) return hr;
    return manager_->SetRegisterFile(Wide(file_).c_str());
}

HRESULT RegisteredHost::RegisterComponent(const std::string& module) {
    if (!register_) return E_UNEXPECTED;
    HRESULT hr = register_->Register(Wide(ModulePath(module)).c_str());
    // Saved at once, then reloaded, so graphs created afterwards know the new module.
    if (SUCCEEDED(hr)) hr = register_->Save();
    return FAILED(hr) ? hr : Reload();
}

HRESULT RegisteredHost::RegisterComServer(const std::string& module) {
    HMODULE m = LoadLibraryA(ModulePath(module).c_str());
    if (!m) return E_FAIL;
    typedef HRESULT (*RegisterFn)();
    auto fn = Export<RegisterFn>(m, "DllRegisterServer");
    // The module is loaded just for this call. A missing export is a failure, and the module is
    // unloaded either way.
    const HRESULT hr = fn ? fn() : E_FAIL;
    FreeLibrary(m);
    return hr;
}

HRESULT RegisteredHost::CreateGraph(IGraphBuilder** graph) {
    if (!graph) return E_POINTER;
    *graph = nullptr;
    if (!manager_) return E_UNEXPECTED;
    return manager_->CreateInstance(CLSID_RavoFilterGraph, nullptr, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IGraphBuilder, reinterpret_cast<void**>(graph));
}

HRESULT RegisterCheckBytes(REFGUID major, REFGUID subtype, const char16_t* checkBytes,
                           REFCLSID source) {
    // The key has the form Media Type\{major}\{subtype}; its value "0" holds the check bytes and
    // "Source Filter" the class to use.
    const std::u16string path = u"Media Type\\" + GuidText(major) + u"\\" + GuidText(subtype);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != 0)
        return E_FAIL;
    HRESULT hr = SetText(key, u"0", checkBytes);
    if (SUCCEEDED(hr)) hr = SetText(key, u"Source Filter", GuidText(source));
    RegCloseKey(key);
    return hr;
}

}  // namespace testsupport
