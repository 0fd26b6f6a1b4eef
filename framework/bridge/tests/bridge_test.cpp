// The bridge object: its interface, creation through COM and the DMO
// wrapper, and its mapper and device queries.
#include "support.h"

namespace bt {
namespace {

// Not creatable through COM even after RegisterTestModule, which makes it the class for failing
// creations. Elsewhere it appears only as a mapper or registry entry.
RAVO_DEFINE_GUID(CLSID_OtherFilter, 0x3F1A7E30, 0x5B6C, 0x4D8E, 0x9F, 0x01, 0x23, 0x45, 0x67, 0x89,
                 0xAB, 0xCD);
RAVO_DEFINE_GUID(CLSID_Camera, 0x3F1A7E31, 0x5B6C, 0x4D8E, 0x9F, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB,
                 0xCD);
// The same GUID as the second one in kDmoDisplay, the place where a DMO display name holds its
// category.
RAVO_DEFINE_GUID(CATID_DmoVideoEffect, 0xD990EE14, 0x776C, 0x4723, 0xBE, 0x46, 0x3D, 0xA2, 0xF5,
                 0x6F, 0x10, 0xB9);

const std::u16string kDmoDisplay =
    u"@device:dmo:{3F1A7E21-5B6C-4D8E-9F01-23456789ABCD}{D990EE14-776C-4723-BE46-3DA2F56F10B9}";

TEST_F(BridgeTest, AnswersOnlyItsOwnInterface) {
    void* p = nullptr;
    // A refused interface must also give a null pointer, while a null out parameter is answered
    // with E_POINTER.
    EXPECT_EQ(bridge->QueryInterface(IID_IRavoRegister, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(bridge->QueryInterface(IID_IRavoCOMReader, &p), E_NOINTERFACE);
    EXPECT_EQ(bridge->QueryInterface(IID_IRavoledger, nullptr), E_POINTER);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(bridge->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    unknown->Release();
    // The lookups write nothing.
    WCHAR buffer[4] = {u'x', 0, 0, 0};
    // The 'x' and the length 4 are markers: had any of the three lookups written a text or a
    // length, the checks below would see a change.
    DWORD length = 4;
    EXPECT_EQ(bridge->GetComponentName(CLSID_OtherFilter, nullptr, buffer, &length), S_OK);
    EXPECT_EQ(bridge->GetComponentPath(CLSID_OtherFilter, nullptr, buffer, &length), S_OK);
    EXPECT_EQ(bridge->GetRegisterFile(buffer, &length), S_OK);
    EXPECT_EQ(buffer[0], u'x');
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(bridge->SetRegisterFile(u"whatever"), S_OK);
}

TEST_F(BridgeTest, SaveGivesUpTheManagersReference) {
    IRavoledger* query = nullptr;
    // There are now two references, the fixture's and this one. Save drops the first, so the
    // Release after it must return 0.
    ASSERT_EQ(bridge->QueryInterface(IID_IRavoledger, reinterpret_cast<void**>(&query)), S_OK);
    EXPECT_EQ(query->Save(), S_OK);  // drops the reference "the manager" held
    EXPECT_EQ(query->Release(), 0u);
    // The object is gone, so the fixture's pointer is cleared to keep it from being used or
    // released again.
    bridge = nullptr;
}

TEST_F(BridgeTest, CreatesWhatComCreatesAndOtherwiseAnswersComsResult) {
    ASSERT_EQ(RegisterTestModule(true), S_OK);
    IBaseFilter* filter = nullptr;
    // Context 0 stands for in-process; the display name is not looked at.
    ASSERT_EQ(bridge->CreateInstance(CLSID_BridgeTestFilter, u"@device:dmo:junk", nullptr, 0,
                                     IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
              S_OK);
    ASSERT_NE(filter, nullptr);
    filter->Release();
    // There is no display name here that could lead to the DMO wrapper, so COM's own error has to
    // come back unchanged.
    EXPECT_EQ(bridge->CreateInstance(CLSID_OtherFilter, nullptr, nullptr, 0, IID_IBaseFilter,
                                     reinterpret_cast<void**>(&filter)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(
        bridge->CreateInstance(CLSID_OtherFilter, nullptr, nullptr, 0, IID_IBaseFilter, nullptr),
        E_POINTER);
}

TEST_F(BridgeTest, CreatesADmoInsideTheWrapper) {
    IBaseFilter* filter = nullptr;
    // No wrapper on this host: the class is not registered.
    EXPECT_EQ(bridge->CreateInstance(CLSID_BridgeTestDmo, kDmoDisplay.c_str(), nullptr, 0,
                                     IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
              REGDB_E_CLASSNOTREG);
    ASSERT_EQ(RegisterTestModule(true), S_OK);  // brings a stand-in wrapper
    ASSERT_EQ(bridge->CreateInstance(CLSID_BridgeTestDmo, kDmoDisplay.c_str(), nullptr, 0,
                                     IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
              S_OK);
    CLSID reported{};
    // The object reports the wrapper's class and not the DMO's, which shows that the request went
    // through the wrapper.
    filter->GetClassID(&reported);
    EXPECT_EQ(reported, CLSID_DMOWrapperFilter);
    filter->Release();
    HMODULE module = LoadLibraryA(BT_MODULE);
    GUID clsid{}, category{};
    // The test module records what its wrapper was last initialised with. The values are copied
    // into locals before the library is let go.
    Export<PFN_Bt_LastDmoInit>(module, "Bt_LastDmoInit")(&clsid, &category);
    FreeLibrary(module);
    // The class comes from the clsid argument and the category from the second GUID of the display
    // name.
    EXPECT_EQ(clsid, CLSID_BridgeTestDmo);
    EXPECT_EQ(category, CATID_DmoVideoEffect);
    // A display name of another form gives the wrapper no category.
    EXPECT_EQ(bridge->CreateInstance(CLSID_BridgeTestDmo,
                                     u"@device:sw:{D990EE14-776C-4723-BE46-3DA2F56F10B9}", nullptr,
                                     0, IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
              CO_E_CLASSSTRING);
    // The variable still held the pointer released above, so null here proves that the failing
    // call cleared it.
    EXPECT_EQ(filter, nullptr);
}

TEST_F(BridgeTest, MatchingLeavesOutDeviceCategoriesAboveDoNotUse) {
    ASSERT_EQ(RegisterTestModule(true), S_OK);
    // One filter in a device category with a high merit and one without a category exactly at
    // 0x200000, so that the limit can be tested from both sides.
    RegisterWithMapper(CLSID_Camera, u"Camera", 0x600000, &CLSID_VideoInputDeviceCategory);
    RegisterWithMapper(CLSID_OtherFilter, u"Other", 0x200000, nullptr);
    // Types are passed as pairs of major type and subtype, so these two GUIDs count as one type in
    // the calls below.
    const GUID out[2] = {MEDIATYPE_Video, GUID_NULL};
    struct Case {
        DWORD merit;
        std::vector<GUID> expected;
    } cases[] = {
        {0, {CLSID_BridgeTestFilter, CLSID_Camera, CLSID_OtherFilter}},
        {0x200000, {CLSID_BridgeTestFilter, CLSID_Camera, CLSID_OtherFilter}},
        {0x200001, {CLSID_BridgeTestFilter}},
    };
    // At 0x200000 the camera stays, since the bridge drops device categories only above that
    // value. At 0x200001 both extra filters go for different reasons: the camera, despite its
    // merit of 0x600000, for its device category, and the other one because its 0x200000 is below
    // the minimum.
    for (const Case& c : cases) {
        IRavoEnumComponent* e = nullptr;
        ASSERT_EQ(
            bridge->EnumMatchingComponents(0, FALSE, c.merit, FALSE, 0, nullptr, TRUE, 1, out, &e),
            S_OK);
        const auto items = Drain(e);
        // The size is asserted first, since the loop indexes the expected list by the position of
        // each item. The comparison covers the order too.
        ASSERT_EQ(items.size(), c.expected.size()) << c.merit;
        for (size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(items[i].clsid, c.expected[i]) << c.merit << " " << i;
    }
    IRavoEnumComponent* e = nullptr;
    ASSERT_EQ(bridge->EnumMatchingComponents(0, FALSE, 0, FALSE, 0, nullptr, TRUE, 1, out, &e),
              S_OK);
    const auto items = Drain(e);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(
        items[0].description,
        u"@device:sw:{083863F1-70DE-11D0-BD40-00A0C911CE86}\\{3F1A7E20-5B6C-4D8E-9F01-23456789ABCD}"
        u"\\FriendlyName:Bridge Test Filter");
    // The category is the GUID in the display name of the description above, 083863F1 and so on,
    // not a separate registry value.
    EXPECT_EQ(items[0].category, CLSID_LegacyAmFilterCategory);
    EXPECT_EQ(items[0].merit, 0x600000u);
    EXPECT_EQ(items[1].category, CLSID_VideoInputDeviceCategory);
    EXPECT_EQ(items[2].merit, 0x200000u);

    // Nothing found: S_OK and no enumerator.
    const GUID audio[2] = {MEDIATYPE_Audio, GUID_NULL};
    // Any non-null value will do: the pointer has to be overwritten with null by the call, not
    // merely left alone.
    e = reinterpret_cast<IRavoEnumComponent*>(&e);
    EXPECT_EQ(bridge->EnumMatchingComponents(0, FALSE, 0, TRUE, 1, audio, FALSE, 0, nullptr, &e),
              S_OK);
    EXPECT_EQ(e, nullptr);
}

TEST_F(BridgeTest, CategoryQueriesGoThroughTheDeviceEnumerator) {
    RegisterWithMapper(CLSID_Camera, u"Camera", 0x600000, &CLSID_VideoInputDeviceCategory);
    IRavoEnumComponent* e = nullptr;
    // 77 is the fallback merit. It must not show up in the item, because the registration's filter
    // data is long enough to carry its own.
    ASSERT_EQ(bridge->EnumCategoryComponents(CLSID_VideoInputDeviceCategory, 77, &e), S_OK);
    const auto items = Drain(e);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].clsid, CLSID_Camera);
    EXPECT_EQ(items[0].merit, 0x600000u);  // from the filter data
    EXPECT_EQ(items[0].category, CLSID_VideoInputDeviceCategory);
    e = reinterpret_cast<IRavoEnumComponent*>(&e);
    // An empty category is reported as S_FALSE, unlike an empty matching query, which gives S_OK.
    // Both set the enumerator to null.
    EXPECT_EQ(bridge->EnumCategoryComponents(CLSID_AudioCompressorCategory, 0, &e), S_FALSE);
    EXPECT_EQ(e, nullptr);
}

// Instance keys written by hand: the bridge keeps only monikers with a
// class, a name and filter data, and takes the merit from data long enough
// to hold it.
TEST_F(BridgeTest, MonikerValuesDecideTheItems) {
    const std::u16string category = GuidText(CLSID_VideoCompressorCategory);
    const std::u16string instances = u"CLSID\\" + category + u"\\Instance\\";
    // Each row after the first breaks one thing: filter data too short for a merit, no class, no
    // friendly name, no filter data. Only the short data is tolerated.
    struct Case {
        const char16_t* instance;
        bool clsid, name;
        std::vector<BYTE> data;  // empty: no FilterData value
    } cases[] = {
        {u"a-full", true, true, {2, 0, 0, 0, 0x00, 0x00, 0x40, 0x00}},
        {u"b-short", true, true, {2, 0, 0}},
        {u"c-noclass", false, true, {2, 0, 0, 0, 0, 0, 0x40, 0}},
        {u"d-noname", true, false, {2, 0, 0, 0, 0, 0, 0x40, 0}},
        {u"e-nodata", true, true, {}},
    };
    for (const Case& c : cases) {
        const std::u16string key = instances + c.instance;
        if (c.clsid) SetText(key, u"CLSID", GuidText(CLSID_OtherFilter));
        if (c.name) SetText(key, u"FriendlyName", c.instance);
        if (!c.data.empty())
            SetBinary(key, u"FilterData", c.data);
        else
            SetText(key, u"Unrelated", u"x");
    }
    IRavoEnumComponent* e = nullptr;
    ASSERT_EQ(bridge->EnumCategoryComponents(CLSID_VideoCompressorCategory, 0, &e), S_OK);
    const auto items = Drain(e);
    // a-full and b-short remain. c-noclass has a software moniker, so there is no class in its
    // display name to fall back on as there is for a DMO.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].description, u"@device:sw:" + category + u"\\a-full\\FriendlyName:a-full");
    // Bytes 4 to 7 are 00 00 40 00, read as little-endian 0x00400000.
    EXPECT_EQ(items[0].merit, 0x400000u);
    EXPECT_EQ(items[1].description, u"@device:sw:" + category + u"\\b-short\\FriendlyName:b-short");
    // Three bytes cannot reach offset 4, so the 0 passed as value to EnumCategoryComponents is
    // used.
    EXPECT_EQ(items[1].merit, 0u);  // the given merit
    EXPECT_EQ(items[1].clsid, CLSID_OtherFilter);
}

}  // namespace
}  // namespace bt
