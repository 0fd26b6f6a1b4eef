// Self-registration of a module into the host registry files and back out.
#include <fstream>
#include <sstream>

#include "support.h"

namespace bt {
namespace {

class Registration : public testsupport::HostRootTest {
protected:
    void SetUp() override {
        HostRootTest::SetUp();
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    }
    void TearDown() override { CoUninitialize(); }

    // Reads the file afresh on each call, so the tests see what has reached the disk and not a
    // state held in memory. A file that cannot be opened gives an empty string.
    static std::string MachineHive() {
        std::ifstream in(Root() + "/registry/machine.reg");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The display names of the mapper's filters with their stored merit.
    static std::vector<std::pair<std::u16string, DWORD>> MapperFilters() {
        std::vector<std::pair<std::u16string, DWORD>> found;
        IFilterMapper2* mapper = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IFilterMapper2, reinterpret_cast<void**>(&mapper)),
                  S_OK);
        // EXPECT_EQ does not leave the function, and ASSERT_EQ cannot be used where a value is
        // returned, so a failed create is caught here.
        if (!mapper) return found;
        // The same pair is asked for on the input and the output side. The test filter declares
        // video RGB24 on both pins and so matches; the merit floor of 0 excludes nothing.
        const GUID wanted[2] = {MEDIATYPE_Video, MEDIASUBTYPE_RGB24};
        IEnumMoniker* e = nullptr;
        EXPECT_EQ(mapper->EnumMatchingFilters(&e, 0, TRUE, 0, TRUE, 1, wanted, nullptr, nullptr,
                                              FALSE, TRUE, 1, wanted, nullptr, nullptr),
                  S_OK);
        IMoniker* m = nullptr;
        while (e && e->Next(1, &m, nullptr) == S_OK) {
            LPOLESTR name = nullptr;
            m->GetDisplayName(nullptr, nullptr, &name);
            IPropertyBag* bag = nullptr;
            // Stays 0 if the bag or its FilterData cannot be read, so a missing record shows up as
            // a wrong merit and not as a missing filter.
            DWORD merit = 0;
            if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                           reinterpret_cast<void**>(&bag)))) {
                VARIANT v;
                VariantInit(&v);
                // The merit is the second 32-bit value of the blob, in bytes 4 to 7, hence the
                // minimum of 8 bytes. A merit of 0x600000 is stored there as 00 00 60 00.
                if (SUCCEEDED(bag->Read(u"FilterData", &v, nullptr)) &&
                    v.parray->rgsabound[0].cElements >= 8)
                    std::memcpy(&merit, static_cast<BYTE*>(v.parray->pvData) + 4, 4);
                // Frees the byte array, so it has to come after the merit has been copied out.
                VariantClear(&v);
                bag->Release();
            }
            // The name is copied into the vector before the moniker's string is freed.
            found.emplace_back(name, merit);
            CoTaskMemFree(name);
            m->Release();
        }
        if (e) e->Release();
        mapper->Release();
        return found;
    }
};

TEST_F(Registration, RoundTripsThroughTheHostRegistryFiles) {
    // The text form of CLSID_BridgeTestFilter, used to search the hive file directly.
    const std::string clsidText = "{3F1A7E20-5B6C-4D8E-9F01-23456789ABCD}";
    ASSERT_EQ(RegisterTestModule(true), S_OK);

    // The classes' server keys name the module, on disk.
    WCHAR path[1024];
    ASSERT_TRUE(com::InprocServerPath(CLSID_BridgeTestFilter, path, 1024));
    EXPECT_EQ(std::u16string(path), std::u16string(u"" BT_MODULE));
    // The wrapper has a server key too, although it is absent from the mapper list checked below.
    ASSERT_TRUE(com::InprocServerPath(CLSID_DMOWrapperFilter, path, 1024));
    EXPECT_NE(MachineHive().find("CLSID\\" + clsidText + "\\InprocServer32"), std::string::npos);

    // Only the template with a setup record reaches the mapper, with its merit.
    const auto filters = MapperFilters();
    ASSERT_EQ(filters.size(), 1u);
    // The moniker name is the filter category's GUID followed by the filter's class id.
    EXPECT_EQ(filters[0].first,
              u"@device:sw:{083863F1-70DE-11D0-BD40-00A0C911CE86}\\{3F1A7E20-5B6C-4D8E-9F01-"
              u"23456789ABCD}");
    EXPECT_EQ(filters[0].second, 0x600000u);

    IBaseFilter* filter = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_BridgeTestFilter, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
              S_OK);
    // Starts zeroed, so the comparison can pass only if GetClassID really wrote the id.
    CLSID reported{};
    EXPECT_EQ(filter->GetClassID(&reported), S_OK);
    EXPECT_EQ(reported, CLSID_BridgeTestFilter);
    filter->Release();

    // From here on each earlier check is turned round: server keys, mapper entry, hive text and
    // creation must all be gone.
    ASSERT_EQ(RegisterTestModule(false), S_OK);
    EXPECT_FALSE(com::InprocServerPath(CLSID_BridgeTestFilter, path, 1024));
    EXPECT_FALSE(com::InprocServerPath(CLSID_DMOWrapperFilter, path, 1024));
    EXPECT_TRUE(MapperFilters().empty());
    // Searches for the bare class id and not just its server key, so a leftover mapper entry would
    // fail this as well.
    EXPECT_EQ(MachineHive().find(clsidText), std::string::npos);
    EXPECT_EQ(CoCreateInstance(CLSID_BridgeTestFilter, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
              REGDB_E_CLASSNOTREG);
    // Unregistering again finds nothing to remove and still succeeds.
    EXPECT_EQ(RegisterTestModule(false), S_OK);
}

}  // namespace
}  // namespace bt
