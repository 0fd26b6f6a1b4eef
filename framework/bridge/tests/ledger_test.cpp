// The manager with the bridge registered as its sub-manager. Skipped until
// Ravoledger.so has been built beside the bridge.
#include <dlfcn.h>

#include "ravobase/runtime.h"
#include "support.h"

namespace bt {
namespace {

// The tests never register a server under this id. It serves as a class whose creation must fail,
// and as a mapper entry that is enumerated but never created.
RAVO_DEFINE_GUID(CLSID_NotAnywhere, 0x3F1A7E50, 0x5B6C, 0x4D8E, 0x9F, 0x01, 0x23, 0x45, 0x67, 0x89,
                 0xAB, 0xCD);

// The fixture loads the manager at run time, writes a registry file that names the bridge module,
// and points a fresh manager at that same file. The tests then reach the host's classes through
// the manager alone.
class WithManager : public testsupport::HostRootTest {
protected:
    void SetUp() override {
        HostRootTest::SetUp();
        ledger_ = dlopen(BT_BIN_DIR "/Ravoledger.so", RTLD_NOW);
        // The skip leaves SetUp here, but TearDown still runs. A null ledger_ is what tells it
        // that CoInitialize was not reached.
        if (!ledger_) GTEST_SKIP() << "Ravoledger.so not built";
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        auto createRegister =
            reinterpret_cast<PFN_Ravo_CreateRegister>(dlsym(ledger_, "Ravo_CreateRegister"));
        auto createManager =
            reinterpret_cast<PFN_Ravo_CreateCOMManager>(dlsym(ledger_, "Ravo_CreateCOMManager"));
        ASSERT_TRUE(createRegister && createManager);
        const std::string file = root + "/ravoregistry.reg";
        // Widens byte by byte, which keeps the path right only while it is plain ASCII.
        const std::u16string wideFile(file.begin(), file.end());
        // The registry file lists the bridge (a sub-manager) and one component
        // of the manager's own, a source with merit 0x800000.
        IRavoRegister* reg = nullptr;
        ASSERT_EQ(createRegister(&reg), S_OK);
        ASSERT_EQ(reg->SetRegisterFile(wideFile.c_str()), S_OK);
        // The empty u"" literal turns the adjoining narrow path into one UTF-16 literal.
        EXPECT_EQ(reg->Register(u"" BT_BIN_DIR "/Hostbridge.so"), S_OK);
        reg->Release();
        ASSERT_EQ(createManager(&manager), S_OK);
        ASSERT_EQ(manager->SetRegisterFile(wideFile.c_str()), S_OK);
    }
    void TearDown() override {
        // The manager is null if SetUp stopped early. When there is one, it has to be released
        // before COM is shut down below.
        if (manager) manager->Release();
        if (ledger_) CoUninitialize();
    }

    IRavoledger* manager = nullptr;

private:
    void* ledger_ = nullptr;
};

TEST_F(WithManager, CreatesFiltersKnownOnlyToTheHost) {
    ASSERT_EQ(RegisterTestModule(true), S_OK);
    IBaseFilter* filter = nullptr;
    // The fixture put only the bridge module into the manager's registry file, so this class has
    // to be found through the host's own registration.
    ASSERT_EQ(manager->CreateInstance(CLSID_BridgeTestFilter, nullptr, nullptr, 0, IID_IBaseFilter,
                                      reinterpret_cast<void**>(&filter)),
              S_OK);
    filter->Release();
    EXPECT_EQ(manager->CreateInstance(CLSID_NotAnywhere, nullptr, nullptr, 0, IID_IBaseFilter,
                                      reinterpret_cast<void**>(&filter)),
              REGDB_E_CLASSNOTREG);
    // The bridge's name lookup writes nothing; the manager takes that as
    // no answer or passes the bridge's success on.
    WCHAR name[8] = {u'x'};
    // The length of 8 and the leading x act as markers: if the lookup wrote anything to either,
    // the last two checks would show it.
    DWORD length = 8;
    const HRESULT hr = manager->GetComponentName(CLSID_NotAnywhere, nullptr, name, &length);
    EXPECT_TRUE(hr == S_OK || hr == E_NOINTERFACE) << std::hex << hr;
    EXPECT_EQ(name[0], u'x');
    EXPECT_EQ(length, 8u);
}

TEST_F(WithManager, MergesMapperResultsByMeritAndCutsDeviceCategories) {
    ASSERT_EQ(RegisterTestModule(true), S_OK);  // 0x600000
    // The merit is above the test module's 0x600000, so this entry sorts first whenever it is let
    // through. The device category is what sets it apart.
    RegisterWithMapper(CLSID_NotAnywhere, u"Camera", 0x700000, &CLSID_VideoInputDeviceCategory);
    // One type pair, a major type and a subtype, which is why the calls pass a count of 1 for two
    // GUIDs.
    const GUID out[2] = {MEDIATYPE_Video, GUID_NULL};
    IRavoEnumComponent* e = nullptr;
    // Both merits, 0x600000 and 0x700000, lie above the floor of 0x200001. The entry missing from
    // the result is therefore dropped for its device category, not for its merit.
    ASSERT_EQ(
        manager->EnumMatchingComponents(0, FALSE, 0x200001, FALSE, 0, nullptr, TRUE, 1, out, &e),
        S_OK);
    auto items = Drain(e);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].clsid, CLSID_BridgeTestFilter);
    // With a floor of 0 the device entry is kept, and the order then shows the sorting by merit.
    ASSERT_EQ(manager->EnumMatchingComponents(0, FALSE, 0, FALSE, 0, nullptr, TRUE, 1, out, &e),
              S_OK);
    items = Drain(e);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].clsid, CLSID_NotAnywhere);  // higher merit first
    EXPECT_EQ(items[1].clsid, CLSID_BridgeTestFilter);
}

TEST_F(WithManager, SourcesComeFromTheHostThenTheFallbacks) {
    const std::string path = root + "/clip.rvx";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The first four bytes are 52 41 56 30 in hex, the value that the check-bytes entry below
    // looks for at offset 0.
    std::fputs("RAV0 body", f);
    std::fclose(f);
    // The subtype is the last part of the key, and it comes back in sub when the entry matches.
    // The GUID before it comes back in major.
    SetText(u"Media Type\\{E436EB83-524F-11CE-9F53-0020AF0BA770}\\" + GuidText(MEDIASUBTYPE_Avi),
            u"Source Filter", GuidText(CLSID_BridgeTestFilter));
    SetText(u"Media Type\\{E436EB83-524F-11CE-9F53-0020AF0BA770}\\" + GuidText(MEDIASUBTYPE_Avi),
            u"0", u"0,4,,52415630");
    GUID major = GUID_NULL, sub = GUID_NULL;
    DWORD flag = 0;
    IRavoEnumComponent* e = nullptr;
    const std::u16string url(path.begin(), path.end());
    ASSERT_EQ(manager->EnumSourceComponents(url.c_str(), &e, &major, &sub, &flag), S_OK);
    const auto items = Drain(e);
    std::vector<GUID> clsids;
    for (const Item& i : items) clsids.push_back(i.clsid);
    // The bridge flags its answer, so the manager moves its last item (WM ASF
    // Reader) behind the others.
    EXPECT_EQ(clsids, (std::vector<GUID>{CLSID_BridgeTestFilter, CLSID_AsyncReader, CLSID_URLReader,
                                         CLSID_WMAsfReader}));
    EXPECT_EQ(major, MEDIATYPE_Stream);
    EXPECT_EQ(sub, MEDIASUBTYPE_Avi);
}

}  // namespace
}  // namespace bt
