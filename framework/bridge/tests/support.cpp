/*
 * Gives the bridge tests their registry writes, module registration and enumerator handling, and
 * the fixture that makes a bridge. The registry helpers write below HKEY_CLASSES_ROOT, while
 * filters reach the mapper either through the test module's own exports or directly through
 * IFilterMapper2. BridgeTest sets up the host root first, then COM, then the bridge, and releases
 * the bridge before COM is shut down. Fatal checks inside the void helpers end only the helper, so
 * the calling test runs on after such a failure.
 */
#include "support.h"

#include "ravobase/runtime.h"
#include "win32/module.h"
#include "win32/registry.h"

namespace bt {

// Takes over the caller's reference, so the enumerator must not be used afterwards. A null one
// gives an empty list, which lets a test whose enumeration failed report that without crashing.
std::vector<Item> Drain(IRavoEnumComponent* e) {
    std::vector<Item> items;
    if (!e) return items;
    RavoComponentItem* item = nullptr;
    ULONG fetched = 0;
    while (e->Next(1, &item, &fetched) == S_OK && fetched == 1) {
        // Copies the item, since its memory is freed just below.
        items.push_back({item->clsid, item->description ? item->description : u"(null)",
                         item->category, item->merit});
        // The description is an allocation of its own and has to go first, while the item still
        // holds the pointer to it.
        Ravo_Free(item->description);
        Ravo_Free(item);
    }
    e->Release();
    return items;
}

std::u16string GuidText(REFGUID g) {
    // A GUID in braces is 38 characters long, plus the terminator.
    WCHAR text[39];
    StringFromGUID2(g, text, 39);
    return text;
}

void SetText(const std::u16string& key, const char16_t* name, const std::u16string& value) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &h, nullptr),
              0);
    // The size is in bytes and includes the terminator: a one-character value is passed as 4
    // bytes.
    EXPECT_EQ(RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))),
              0);
    RegCloseKey(h);
}

void SetBinary(const std::u16string& key, const char16_t* name, const std::vector<BYTE>& value) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &h, nullptr),
              0);
    // Binary data has no terminator, so the size is exactly that of the vector.
    EXPECT_EQ(
        RegSetValueExW(h, name, 0, REG_BINARY, value.data(), static_cast<DWORD>(value.size())), 0);
    RegCloseKey(h);
}

// The variable has to be set before the call, because a string cannot be built from a null
// pointer.
std::string Root() { return std::getenv("RAVO_HOST_ROOT"); }

HRESULT RegisterTestModule(bool doRegister) {
    HMODULE module = LoadLibraryA(BT_MODULE);
    if (!module) return E_FAIL;
    auto fn = Export<PFN_DllRegisterServer>(
        module, doRegister ? "DllRegisterServer" : "DllUnregisterServer");
    // The result is taken before the module is let go. A missing export counts as a failure, just
    // like a module that does not load.
    const HRESULT hr = fn ? fn() : E_FAIL;
    FreeLibrary(module);
    return hr;
}

void RegisterWithMapper(REFCLSID clsid, const char16_t* name, DWORD merit, const CLSID* category) {
    IFilterMapper2* mapper = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IFilterMapper2, reinterpret_cast<void**>(&mapper)),
              S_OK);
    // One output pin of video RGB24, enough for a search by video output type to find the filter.
    const REGPINTYPES types[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24}};
    const REGFILTERPINS2 pins[] = {{REG_PINFLAG_B_OUTPUT, 1, 1, types, 0, nullptr, nullptr}};
    REGFILTER2 rf{};
    // Version 2 selects the cPins2 and rgPins2 members of the record, so the version and the pin
    // fields have to change together.
    rf.dwVersion = 2;
    rf.dwMerit = merit;
    rf.cPins2 = 1;
    rf.rgPins2 = pins;
    EXPECT_EQ(mapper->RegisterFilter(clsid, name, nullptr, category, nullptr, &rf), S_OK);
    mapper->Release();
}

void BridgeTest::SetUp() {
    HostRootTest::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_EQ(MakeBridge(&bridge), S_OK);
}

void BridgeTest::TearDown() {
    // Null when SetUp failed before the bridge was made.
    if (bridge) bridge->Release();
    CoUninitialize();
}

HRESULT BridgeTest::MakeBridge(IRavoledger** out) {
    *out = nullptr;
    HMODULE module = LoadLibraryA(BT_BIN_DIR "/Hostbridge.so");
    if (!module) return E_FAIL;
    typedef HRESULT (*GetClassObject)(REFCLSID, REFIID, void**);
    auto get = Export<GetClassObject>(module, "DllGetClassObject");
    // CLSID_Hostbridge
    const GUID clsid = {
        0xA3BE05D5, 0xF3D5, 0x4E96, {0xA3, 0x1F, 0x29, 0xC7, 0x22, 0x4E, 0x18, 0x1C}};
    IClassFactory* factory = nullptr;
    // Goes through the module's exported class factory directly, so the bridge needs no
    // registration in the host.
    HRESULT hr = get ? get(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)) : E_FAIL;
    if (SUCCEEDED(hr)) {
        hr = factory->CreateInstance(nullptr, IID_IRavoledger, reinterpret_cast<void**>(out));
        // The created object holds its own reference, so the factory is no longer needed, whether
        // or not the creation succeeded.
        factory->Release();
    }
    return hr;  // the module stays loaded for the objects it made
}

}  // namespace bt
