// Source filters for a URL: registry maps, check bytes, then the fallbacks.
#include <fstream>

#include "support.h"

namespace bt {
namespace {

// Used only as an id in registry values and results; the tests never create it, so it needs no
// server.
RAVO_DEFINE_GUID(CLSID_OtherSource, 0x3F1A7E40, 0x5B6C, 0x4D8E, 0x9F, 0x01, 0x23, 0x45, 0x67, 0x89,
                 0xAB, 0xCD);

const std::u16string kExtensions = u"Media Type\\Extensions\\";
// The GUID is that of MEDIATYPE_Stream. Tests append a subtype GUID to it to form the key of one
// check-bytes entry.
const std::u16string kStream = u"Media Type\\{E436EB83-524F-11CE-9F53-0020AF0BA770}\\";

class Sources : public BridgeTest {
protected:
    // A small local file: "RAV0" ... "TAIL".
    std::u16string WriteFile(const char* name) {
        const std::string path = root + "/" + name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the bridge opens it. It is 22 bytes long, which puts TAIL at offset 18, or -4
        // from the end.
        std::ofstream(path, std::ios::binary) << "RAV0 middle bytes TAIL";
        return std::u16string(path.begin(), path.end());
    }

    std::vector<Item> Find(const std::u16string& url, GUID* major = nullptr, GUID* sub = nullptr,
                           DWORD* flag = nullptr) {
        // Stand in for major and sub when the caller does not want them, since the bridge refuses
        // null there. A null flag is accepted and passed on as it is.
        GUID m = GUID_NULL, s = GUID_NULL;
        IRavoEnumComponent* e = nullptr;
        EXPECT_EQ(
            bridge->EnumSourceComponents(url.c_str(), &e, major ? major : &m, sub ? sub : &s, flag),
            S_OK);
        return Drain(e);
    }

    static std::vector<GUID> Clsids(const std::vector<Item>& items) {
        std::vector<GUID> out;
        for (const Item& i : items) out.push_back(i.clsid);
        return out;
    }
};

TEST_F(Sources, UnknownFilesGetTheFallbacksInOrder) {
    // Starts as a value the bridge would not give for this file, so the last check can tell
    // untouched from cleared.
    GUID major = MEDIATYPE_Audio, sub = GUID_NULL;
    DWORD flag = 0;
    const auto items = Find(WriteFile("plain.unknownext"), &major, &sub, &flag);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].clsid, CLSID_AsyncReader);
    EXPECT_EQ(items[0].description, u"FriendlyName:File Source (Async.)");
    EXPECT_EQ(items[1].clsid, CLSID_URLReader);
    EXPECT_EQ(items[1].description, u"FriendlyName:File Source (URL)");
    EXPECT_EQ(items[2].clsid, CLSID_WMAsfReader);
    EXPECT_EQ(items[2].description, u"FriendlyName:WM ASF Reader");
    for (const Item& i : items) {
        EXPECT_EQ(i.category, GUID_NULL);
        EXPECT_EQ(i.merit, 0u);
    }
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(major, MEDIATYPE_Audio);  // untouched
}

TEST_F(Sources, TheExtensionEntryGivesItsSourceAndTypes) {
    SetText(kExtensions + u".rvx", u"Source Filter", GuidText(CLSID_AsyncReader));
    SetText(kExtensions + u".rvx", u"Media Type", GuidText(MEDIATYPE_Stream));
    SetText(kExtensions + u".rvx", u"Subtype", GuidText(MEDIASUBTYPE_Avi));
    GUID major = GUID_NULL, sub = GUID_NULL;
    // The file ends in .RVX while the key is .rvx, so this also shows that the extension is
    // matched without regard to case.
    const auto items = Find(WriteFile("movie.RVX"), &major, &sub);
    ASSERT_EQ(items.size(), 3u);
    // File Source (Async.) once, without a description, then the other two.
    EXPECT_EQ(Clsids(items),
              (std::vector<GUID>{CLSID_AsyncReader, CLSID_URLReader, CLSID_WMAsfReader}));
    EXPECT_EQ(items[0].description, u"(null)");
    EXPECT_EQ(major, MEDIATYPE_Stream);
    EXPECT_EQ(sub, MEDIASUBTYPE_Avi);
}

TEST_F(Sources, CheckBytesFindTheSourceAfterTheExtensionEntry) {
    const GUID kSubtype = MEDIASUBTYPE_MPEG1System;
    // Every case below keeps this extension entry, so its source always comes first. It sets no
    // types, which leaves major and sub to the check bytes.
    SetText(kExtensions + u".rvx", u"Source Filter", GuidText(CLSID_URLReader));
    // A fallback source's entry is never tested.
    SetText(kStream + GuidText(MEDIASUBTYPE_Asf), u"Source Filter", GuidText(CLSID_WMAsfReader));
    SetText(kStream + GuidText(MEDIASUBTYPE_Asf), u"0", u"0,4,,52415630");
    SetText(kStream + GuidText(kSubtype), u"Source Filter", GuidText(CLSID_BridgeTestFilter));
    // The text would match the file's first bytes, so the non-matching cases would fail if this
    // value were taken for a test.
    SetText(kStream + GuidText(kSubtype), u"Description",
            u"0,4,,52415630");  // not a digit: not a test
    // Cannot match, since the file's first byte is 52 in hex and not 00. The search has to go on
    // to the value named 1, which the cases set.
    SetText(kStream + GuidText(kSubtype), u"0", u"0,1,,00");

    // A test is written as offset, length, mask and value, repeated in groups of four; a negative
    // offset counts from the end. In the masked case, 52 41 56 30 under FF FF 00 00 becomes 52 41
    // 00 00, which equals the value given.
    struct Case {
        const char16_t* text;
        bool matches;
    } cases[] = {
        {u"0,4,,52415630", true},           // head
        {u"-4,4,,5441494C", true},          // tail
        {u"0,4,FFFF0000,52410000", true},   // masked
        {u"0,4,,52415631", false},          // different bytes
        {u"0,4,,524156", false},            // value too short
        {u"0,1,,00,-4,4,,5441494C", true},  // the second quadruple matches
        {u"100,4,,52415630", false},        // past the end
    };
    for (const Case& c : cases) {
        // Overwrites the previous case's text, while the other values of the key stay in place.
        SetText(kStream + GuidText(kSubtype), u"1", c.text);
        GUID major = GUID_NULL, sub = GUID_NULL;
        const auto items = Find(WriteFile("clip.rvx"), &major, &sub);
        if (c.matches) {
            // CLSID_URLReader appears twice because only the last source found is left out of the
            // fallbacks. Here that is the check-bytes filter, so the extension's source is offered
            // again.
            EXPECT_EQ(Clsids(items),
                      (std::vector<GUID>{CLSID_URLReader, CLSID_BridgeTestFilter, CLSID_AsyncReader,
                                         CLSID_URLReader, CLSID_WMAsfReader}))
                << std::string(c.text, c.text + 3);
            EXPECT_EQ(major, MEDIATYPE_Stream);
            EXPECT_EQ(sub, kSubtype);
        } else {
            // The extension's source was the last found: it is not offered twice.
            EXPECT_EQ(Clsids(items),
                      (std::vector<GUID>{CLSID_URLReader, CLSID_AsyncReader, CLSID_WMAsfReader}));
            // The extension entry has no type values and no check matched, so the types keep their
            // starting value.
            EXPECT_EQ(major, GUID_NULL);
        }
    }
}

TEST_F(Sources, ProtocolUrlsUseTheProtocolsExtensionList) {
    SetText(u"rtsp\\Extensions", u".SDP", GuidText(CLSID_BridgeTestFilter));
    // A rival entry for the same extension. Its absence from the first result shows that the
    // protocol's list takes precedence.
    SetText(kExtensions + u".sdp", u"Source Filter", GuidText(CLSID_OtherSource));
    // The escapes stand for RTSP:\\host\live.sdp. Protocol and extension both differ in case from
    // their registry entries and must still match.
    EXPECT_EQ(Clsids(Find(u"RTSP:\\\\host\\live.sdp")),
              (std::vector<GUID>{CLSID_BridgeTestFilter, CLSID_AsyncReader, CLSID_URLReader,
                                 CLSID_WMAsfReader}));
    // Slashes make no protocol: the extension entry answers.
    EXPECT_EQ(Clsids(Find(u"rtsp://host/live.sdp")),
              (std::vector<GUID>{CLSID_OtherSource, CLSID_AsyncReader, CLSID_URLReader,
                                 CLSID_WMAsfReader}));
}

// One argument is null at a time. The last one is null in every call, but it is optional, as Find
// shows, so it does not cause the refusals.
TEST_F(Sources, NullArgumentsAreRefused) {
    GUID g = GUID_NULL;
    IRavoEnumComponent* e = nullptr;
    EXPECT_EQ(bridge->EnumSourceComponents(nullptr, &e, &g, &g, nullptr), E_POINTER);
    EXPECT_EQ(bridge->EnumSourceComponents(u"a.b", nullptr, &g, &g, nullptr), E_POINTER);
    EXPECT_EQ(bridge->EnumSourceComponents(u"a.b", &e, nullptr, &g, nullptr), E_POINTER);
    EXPECT_EQ(bridge->EnumSourceComponents(u"a.b", &e, &g, nullptr, nullptr), E_POINTER);
}

}  // namespace
}  // namespace bt
