// The filter mapper and the device enumerator over a fresh host registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/propbag.h"
#include "com/runtime.h"
#include "dshow/dshow.h"
#include "testsupport/host_root_test.h"

namespace {

RAVO_DEFINE_GUID(CLSID_TestRenderer, 0x1D6E2C01, 0x0A0B, 0x4C0D, 0x8E, 0x0F, 0x10, 0x11, 0x12, 0x13,
                 0x14, 0x15);
RAVO_DEFINE_GUID(CLSID_TestDecoder, 0x1D6E2C02, 0x0A0B, 0x4C0D, 0x8E, 0x0F, 0x10, 0x11, 0x12, 0x13,
                 0x14, 0x15);
RAVO_DEFINE_GUID(CLSID_TestCamera, 0x1D6E2C03, 0x0A0B, 0x4C0D, 0x8E, 0x0F, 0x10, 0x11, 0x12, 0x13,
                 0x14, 0x15);

const REGPINTYPES kVideoRgb[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24}};
const REGPINTYPES kVideoAny[] = {{&MEDIATYPE_Video, &GUID_NULL}};
const REGPINTYPES kAudio[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};

// Gives each test a mapper created through COM, so the class factory is exercised as well as the
// mapper itself. The helpers register filters and turn enumerators into lists of display names
// that can be compared directly.
class Mapper : public testsupport::HostRootTest {
protected:
    void SetUp() override {
        // The base class sets up first, before COM or the mapper is used.
        HostRootTest::SetUp();
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IFilterMapper2, mapper.put_void()),
                  S_OK);
    }
    void TearDown() override {
        // The interface has to be released while COM is still initialised; the member's own
        // destructor would run too late.
        mapper.reset();
        CoUninitialize();
    }

    // Passes no instance name, so the filter's CLSID becomes the name. Without a category the
    // filter lands in the one that kLegacy spells out.
    HRESULT Register(REFCLSID clsid, const WCHAR* name, DWORD merit, const REGFILTERPINS2* pins,
                     ULONG count, const CLSID* category = nullptr) {
        REGFILTER2 rf{};
        rf.dwVersion = 2;
        rf.dwMerit = merit;
        rf.cPins2 = count;
        rf.rgPins2 = pins;
        return mapper->RegisterFilter(clsid, name, nullptr, category, nullptr, &rf);
    }

    // The three differ in merit, pin direction and media type, so each query below can pick out a
    // particular subset. Only the camera is given a category of its own.
    void RegisterThree() {
        const REGFILTERPINS2 renderer[] = {
            {REG_PINFLAG_B_RENDERER, 1, 1, kVideoAny, 0, nullptr, nullptr}};
        const REGFILTERPINS2 decoder[] = {
            {0, 1, 1, kAudio, 0, nullptr, nullptr},
            {REG_PINFLAG_B_OUTPUT, 1, 1, kVideoRgb, 0, nullptr, nullptr}};
        const REGFILTERPINS2 camera[] = {
            {REG_PINFLAG_B_OUTPUT, 1, 1, kVideoRgb, 0, nullptr, nullptr}};
        ASSERT_EQ(Register(CLSID_TestRenderer, u"Renderer", 0x400000, renderer, 1), S_OK);
        ASSERT_EQ(Register(CLSID_TestDecoder, u"Decoder", 0x600000, decoder, 2), S_OK);
        ASSERT_EQ(Register(CLSID_TestCamera, u"Camera", 0x200000, camera, 1,
                           &CLSID_VideoInputDeviceCategory),
                  S_OK);
    }

    // The display names an enumerator hands out, in order.
    static std::vector<std::u16string> Names(IEnumMoniker* e) {
        std::vector<std::u16string> names;
        IMoniker* m = nullptr;
        // Fetching one at a time allows the null count pointer, and S_FALSE ends the loop. A null
        // enumerator yields an empty list.
        while (e && e->Next(1, &m, nullptr) == S_OK) {
            LPOLESTR name = nullptr;
            EXPECT_EQ(m->GetDisplayName(nullptr, nullptr, &name), S_OK);
            names.emplace_back(name);
            CoTaskMemFree(name);
            // Next handed out a reference for each moniker, which has to be given back here.
            m->Release();
        }
        return names;
    }

    // A type argument points to one pair of major type and subtype, hence the count of 1. Null
    // passes no types at all, and the BOOL beside it says whether a pin of that direction is
    // required.
    std::vector<std::u16string> Match(DWORD merit, BOOL inputNeeded, const GUID* in,
                                      BOOL outputNeeded, const GUID* out) {
        ComPtr<IEnumMoniker> e;
        EXPECT_EQ(mapper->EnumMatchingFilters(e.put(), 0, FALSE, merit, inputNeeded, in ? 1 : 0, in,
                                              nullptr, nullptr, FALSE, outputNeeded, out ? 1 : 0,
                                              out, nullptr, nullptr),
                  S_OK);
        return Names(e.get());
    }

    ComPtr<IFilterMapper2> mapper;
};

const std::u16string kLegacy = u"@device:sw:{083863F1-70DE-11D0-BD40-00A0C911CE86}\\";
// These names are the registered CLSIDs in text form, which ties the display name to both the
// category and the default instance name.
const std::u16string kRendererName = kLegacy + u"{1D6E2C01-0A0B-4C0D-8E0F-101112131415}";
const std::u16string kDecoderName = kLegacy + u"{1D6E2C02-0A0B-4C0D-8E0F-101112131415}";
const std::u16string kCameraName =
    u"@device:sw:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\{1D6E2C03-0A0B-4C0D-8E0F-101112131415}";

TEST_F(Mapper, MatchesByTypeAndMeritInMeritOrder) {
    RegisterThree();
    const GUID videoRgb[2] = {MEDIATYPE_Video, MEDIASUBTYPE_RGB24};
    const GUID audio[2] = {MEDIATYPE_Audio, GUID_NULL};
    using V = std::vector<std::u16string>;
    // Without conditions all three come back, highest merit first: 0x600000, 0x400000, 0x200000.
    // This differs from the order of registration.
    EXPECT_EQ(Match(0, FALSE, nullptr, FALSE, nullptr),
              (V{kDecoderName, kRendererName, kCameraName}));
    // One above the renderer's merit, so the renderer just drops out.
    EXPECT_EQ(Match(0x400001, FALSE, nullptr, FALSE, nullptr), (V{kDecoderName}));
    // The renderer's input accepts video of any subtype. The decoder takes audio and the camera
    // has no input pin.
    EXPECT_EQ(Match(0, TRUE, videoRgb, FALSE, nullptr), (V{kRendererName}));
    // The null subtype asked for matches the decoder's PCM input, and its output meets the second
    // condition.
    EXPECT_EQ(Match(0, TRUE, audio, TRUE, videoRgb), (V{kDecoderName}));
    // The renderer has no output pin, and the other two still come in merit order.
    EXPECT_EQ(Match(0, FALSE, nullptr, TRUE, videoRgb), (V{kDecoderName, kCameraName}));
    // Higher than any registered merit. Match still expects S_OK here, so finding nothing is not
    // an error for the mapper.
    EXPECT_EQ(Match(0x800000, FALSE, nullptr, FALSE, nullptr), V{});
}

TEST_F(Mapper, MonikersBindToTheStoredValues) {
    RegisterThree();
    ComPtr<ICreateDevEnum> devices;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ICreateDevEnum, devices.put_void()),
              S_OK);
    ComPtr<IEnumMoniker> e;
    ASSERT_EQ(
        devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, e.put(), CDEF_DEVMON_FILTER),
        S_OK);
    IMoniker* m = nullptr;
    ASSERT_EQ(e->Next(1, &m, nullptr), S_OK);
    ComPtr<IMoniker> moniker;
    // Takes over the reference from Next without adding another, which leaves m free for the next
    // call.
    moniker.attach(m);
    // The category holds the camera alone; the other two filters must not show up in it.
    EXPECT_EQ(e->Next(1, &m, nullptr), S_FALSE);

    ComPtr<IPropertyBag> bag;
    ASSERT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.put_void()), S_OK);
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(bag->Read(u"FriendlyName", &v, nullptr), S_OK);
    ASSERT_EQ(v.vt, VT_BSTR);
    // An empty VARIANT accepts the stored type, so the registered name arrives as a BSTR.
    EXPECT_EQ(std::u16string(v.bstrVal), u"Camera");
    VariantClear(&v);
    v.vt = VT_BSTR;  // value names ignore case
    ASSERT_EQ(bag->Read(u"clsid", &v, nullptr), S_OK);
    EXPECT_EQ(std::u16string(v.bstrVal), u"{1D6E2C03-0A0B-4C0D-8E0F-101112131415}");
    VariantClear(&v);
    ASSERT_EQ(bag->Read(u"FilterData", &v, nullptr), S_OK);
    ASSERT_EQ(v.vt, VT_ARRAY | VT_UI1);
    // The merit takes bytes 4 to 7, so at least 8 must be present before it is copied.
    ASSERT_GE(v.parray->rgsabound[0].cElements, 8u);
    DWORD merit = 0;
    std::memcpy(&merit, static_cast<BYTE*>(v.parray->pvData) + 4, 4);
    // The merit the camera was registered with, read back through the bag from the encoded block.
    EXPECT_EQ(merit, 0x200000u);
    VariantClear(&v);
    v.vt = VT_BSTR;
    // The value exists but is binary, and the bag does not convert it to the string type asked
    // for.
    EXPECT_EQ(bag->Read(u"FilterData", &v, nullptr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(bag->Read(u"Missing", &v, nullptr), E_FAIL);

    // The camera's class is not served by anyone.
    ComPtr<IBaseFilter> filter;
    // The CLSID text is present and parses, so this error comes from the attempt to create the
    // object and not from the lookup before it.
    EXPECT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.put_void()),
              REGDB_E_CLASSNOTREG);

    ComPtr<IEnumMoniker> none;
    // Nothing was registered in this category. That is reported as S_FALSE with a null enumerator,
    // so a caller testing only for failure would go on to use a null pointer.
    EXPECT_EQ(devices->CreateClassEnumerator(CLSID_AudioCompressorCategory, none.put(),
                                             CDEF_DEVMON_FILTER),
              S_FALSE);
    EXPECT_FALSE(none);
}

TEST_F(Mapper, UnregisterRemovesTheFilter) {
    RegisterThree();
    // A null category means the default one here too, where the decoder was registered.
    EXPECT_EQ(mapper->UnregisterFilter(nullptr, nullptr, CLSID_TestDecoder), S_OK);
    EXPECT_EQ(Match(0, FALSE, nullptr, FALSE, nullptr),
              (std::vector<std::u16string>{kRendererName, kCameraName}));
    // Removing the same filter twice is an error, not a silent success.
    EXPECT_TRUE(FAILED(mapper->UnregisterFilter(nullptr, nullptr, CLSID_TestDecoder)));
    // The camera has to be removed from the category it was registered in.
    EXPECT_EQ(mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, nullptr, CLSID_TestCamera),
              S_OK);
    EXPECT_EQ(Match(0, FALSE, nullptr, FALSE, nullptr),
              (std::vector<std::u16string>{kRendererName}));
}

TEST_F(Mapper, RegisterRefusesBadDescriptions) {
    // The registration record is required, unlike the other pointers passed as null here.
    EXPECT_EQ(mapper->RegisterFilter(CLSID_TestDecoder, u"x", nullptr, nullptr, nullptr, nullptr),
              E_POINTER);
    REGFILTER2 rf{};
    rf.dwVersion = 7;
    EXPECT_EQ(mapper->RegisterFilter(CLSID_TestDecoder, u"x", nullptr, nullptr, nullptr, &rf),
              E_INVALIDARG);
    rf.dwVersion = 2;
    // The instance name becomes one registry key name, and a backslash would split it into two
    // nested keys.
    EXPECT_EQ(mapper->RegisterFilter(CLSID_TestDecoder, u"x", nullptr, nullptr, u"a\\b", &rf),
              E_INVALIDARG);
    ComPtr<IMoniker> m;
    // The same record with a valid name is accepted, which shows that the backslash caused the
    // refusal above and that a filter without pins may be registered.
    ASSERT_EQ(mapper->RegisterFilter(CLSID_TestDecoder, u"x", m.put(), nullptr, u"named", &rf),
              S_OK);
    LPOLESTR name = nullptr;
    ASSERT_EQ(m->GetDisplayName(nullptr, nullptr, &name), S_OK);
    // A given instance name takes the place of the CLSID in the display name.
    EXPECT_EQ(std::u16string(name), kLegacy + u"named");
    CoTaskMemFree(name);
}

}  // namespace
