// Shared pieces of the bridge tests: a fresh host root, the bridge made the
// way the manager makes it, the test module's registration, registry
// writes and the items of an enumerator.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bt_ids.h"
#include "com/propbag.h"
#include "com/runtime.h"
#include "dshow/dshow.h"
#include "interfaces/ravoledger.h"
#include "testsupport/host_root_test.h"
#include "win32/module.h"

namespace bt {

// An export of a loaded module as a typed function pointer.
template <class F>
F Export(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

struct Item {
    GUID clsid;
    std::u16string description;  // "(null)" for none
    GUID category;
    DWORD merit;
};
// Every item of the enumerator, which is released.
std::vector<Item> Drain(IRavoEnumComponent* e);

std::u16string GuidText(REFGUID g);
void SetText(const std::u16string& key, const char16_t* name, const std::u16string& value);
void SetBinary(const std::u16string& key, const char16_t* name, const std::vector<BYTE>& value);
std::string Root();  // the host root of the running test

// Loads the test module and runs its DllRegisterServer or DllUnregisterServer.
HRESULT RegisterTestModule(bool doRegister);

// Registers a filter straight through the mapper.
void RegisterWithMapper(REFCLSID clsid, const char16_t* name, DWORD merit, const CLSID* category);

class BridgeTest : public testsupport::HostRootTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // A bridge object from Hostbridge.so's class factory.
    static HRESULT MakeBridge(IRavoledger** bridge);

    IRavoledger* bridge = nullptr;
};

}  // namespace bt
