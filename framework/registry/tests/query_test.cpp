// The merit-ordered queries and the enumerator they hand out.
#include "../src/store.h"
#include "fixtures.h"
#include "ravobase/ravobase.h"

namespace {

using lt::Body;
using lt::ComponentBody;
using lt::Golden;

RAVO_DEFINE_GUID(CLSID_LtDevice, 0x1C0FFEE0, 0x0005, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x00, 0x01);
RAVO_DEFINE_GUID(CLSID_LtLow, 0x1C0FFEE0, 0x0005, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x02);
// The maps below name this CLSID but no component record holds it, so it stands for a mapping that
// leads nowhere and must not turn up in a result.
RAVO_DEFINE_GUID(CLSID_LtNowhere, 0x1C0FFEE0, 0x0005, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x00, 0x03);
RAVO_DEFINE_GUID(CLSID_VideoInputDeviceCategory, 0x860BB310, 0x5D01, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0,
                 0xC9, 0x11, 0xCE, 0x86);

// The pin count is written before the pins themselves, so a caller must chain exactly that many
// Pin calls: Alpha passes 2 and adds two, Device passes 0 and adds none.
Body Filter(REFCLSID clsid, const char* name, DWORD merit, DWORD pins) {
    return ComponentBody(clsid, name, "/nowhere.so").U32(1).U32(merit).U32(pins);
}

// The order of the records matters. Alpha and Gamma share merit 0x600000, so only their places in
// the file decide which comes first. Low and Default carry no merit or pins. In the extension map
// the number is the size of the data after it: 16 for one GUID, 48 for a CLSID followed by a media
// type pair. The first rtsp entry leads to the unregistered CLSID and the second to Beta, so a
// lookup of .sdp has to go past the first.
std::vector<BYTE> QueryFile(bool withSubManager) {
    Golden g;
    g.Record(CLSID_ActiveMovieCategories, Filter(CLSID_LtAlpha, "Alpha", 0x600000, 2)
                                              .Pin("In", 0, {MEDIATYPE_Video, MEDIASUBTYPE_RGB24})
                                              .Pin("Out", 2, {MEDIATYPE_Audio, MEDIASUBTYPE_PCM}))
        .Record(
            CLSID_ActiveMovieCategories,
            Filter(CLSID_LtBeta, "Beta", 0x800000, 1).Pin("Out", 2, {MEDIATYPE_Video, GUID_NULL}))
        .Record(CLSID_ActiveMovieCategories,
                Filter(CLSID_LtGamma, "Gamma", 0x600000, 1).Pin("In", 0, {GUID_NULL, GUID_NULL}))
        .Record(CLSID_VideoInputDeviceCategory, Filter(CLSID_LtDevice, "Device", 0x600000, 0))
        .Record(CATID_LtCategory, ComponentBody(CLSID_LtLow, "Low", "/low.so"))
        .Record(CATID_RavoComponent,
                ComponentBody(CLSID_RavoDefaultSource, "Default", "/default.so"))
        .Record(ledger::GUID_RavoFileExpMap, Body().Str(".mp4").U32(16).Guid(CLSID_LtAlpha))
        .Record(ledger::GUID_RavoFileExpMap, Body()
                                                 .Str(".mp4")
                                                 .U32(48)
                                                 .Guid(CLSID_LtGamma)
                                                 .Guid(MEDIATYPE_Video)
                                                 .Guid(MEDIASUBTYPE_RGB24))
        .Record(ledger::GUID_RavoFileExpMap, Body().Str(".avi").U32(16).Guid(CLSID_LtNowhere))
        .Record(ledger::GUID_RavoProtocolMap,
                Body().Str("rtsp").Guid(CLSID_LtNowhere).U32(1).Str(".sdp"))
        .Record(ledger::GUID_RavoProtocolMap,
                Body().Str("rtsp").Guid(CLSID_LtBeta).U32(2).Str(".mp4").Str(".sdp"))
        .Record(ledger::GUID_RavoProtocolMap,
                Body().Str("mms").Guid(CLSID_LtNowhere).U32(1).Str(".asf"));
    // The sub-manager's record points at the real module, while the other components have paths
    // that the queries need never load.
    if (withSubManager)
        g.Record(CATID_RavoSubManager,
                 ComponentBody(CLSID_LtSubManager, "Sub", lt::ModulePath("lt_sub")));
    return g.Bytes();
}

std::vector<GUID> Clsids(const std::vector<lt::Item>& items) {
    std::vector<GUID> out;
    for (const lt::Item& i : items) out.push_back(i.clsid);
    return out;
}

class Queries : public ::testing::Test {
protected:
    void Load(bool withSubManager) {
        lt::WriteBytes(file, QueryFile(withSubManager));
        ASSERT_EQ(m->SetRegisterFile(lt::Wide(file).c_str()), S_OK);
    }
    // Members are destroyed in reverse order, so the manager goes before the module handle. That
    // handle also gives the tests the module's settings and counts.
    std::string file = lt::ScratchFile("query");
    lt::HeldModule sub{lt::ModulePath("lt_sub")};
    lt::Manager m;
};

// One call of EnumMatchingComponents and the CLSIDs it must give, in order. The type lists are
// flat, major type then subtype, so the count passed is half their size.
struct MatchCase {
    const char* name;
    DWORD flags;
    BOOL exact;
    DWORD minMerit;
    std::vector<GUID> inputs;  // pairs; empty with inputNeeded: count 0
    bool inputNeeded;
    std::vector<GUID> outputs;
    bool outputNeeded;
    std::vector<GUID> expected;
};

TEST_F(Queries, MatchingComponentsInMeritOrder) {
    Load(false);
    const GUID V = MEDIATYPE_Video, A = MEDIATYPE_Audio, N = GUID_NULL;
    // A minimum of 0x600001 drops Alpha and Gamma, both at 0x600000, and keeps Beta at 0x800000.
    // Device also has 0x600000 but appears only up to a minimum of 0x200000, so its category
    // decides, not its own merit. For input {V, N}, Alpha's RGB24 pin matches through the null
    // subtype and Gamma's all-null pin matches anything. Exact matching drops Alpha there, because
    // null is not RGB24, yet keeps Gamma. Beta has no input pin and so fails every input case.
    MatchCase cases[] = {
        {"merit ties keep the order found",
         0,
         FALSE,
         0x600000,
         {},
         false,
         {},
         false,
         {CLSID_LtBeta, CLSID_LtAlpha, CLSID_LtGamma}},
        {"minimum merit", 0, FALSE, 0x600001, {}, false, {}, false, {CLSID_LtBeta}},
        {"device categories at do-not-use",
         0,
         FALSE,
         0x200000,
         {},
         false,
         {},
         false,
         {CLSID_LtBeta, CLSID_LtAlpha, CLSID_LtGamma, CLSID_LtDevice}},
        {"device categories above do-not-use",
         0,
         FALSE,
         0x200001,
         {},
         false,
         {},
         false,
         {CLSID_LtBeta, CLSID_LtAlpha, CLSID_LtGamma}},
        {"everything",
         0,
         FALSE,
         0,
         {},
         false,
         {},
         false,
         {CLSID_LtBeta, CLSID_LtAlpha, CLSID_LtGamma, CLSID_LtDevice, CLSID_LtLow,
          CLSID_RavoDefaultSource}},
        {"flags 1: no input pins",
         1,
         FALSE,
         0,
         {},
         false,
         {},
         false,
         {CLSID_LtBeta, CLSID_LtDevice, CLSID_LtLow, CLSID_RavoDefaultSource}},
        {"input with a wildcard subtype",
         0,
         FALSE,
         0,
         {V, N},
         true,
         {},
         false,
         {CLSID_LtAlpha, CLSID_LtGamma}},
        {"exact input: only the all-null pin",
         0,
         TRUE,
         0,
         {V, N},
         true,
         {},
         false,
         {CLSID_LtGamma}},
        {"exact input equal",
         0,
         TRUE,
         0,
         {V, MEDIASUBTYPE_RGB24},
         true,
         {},
         false,
         {CLSID_LtAlpha, CLSID_LtGamma}},
        {"input of another major type", 0, FALSE, 0, {A, N}, true, {}, false, {CLSID_LtGamma}},
        {"output needed", 0, FALSE, 0, {}, false, {A, MEDIASUBTYPE_PCM}, true, {CLSID_LtAlpha}},
        {"output of a subtype against a null one",
         0,
         FALSE,
         0,
         {},
         false,
         {V, MEDIASUBTYPE_RGB24},
         true,
         {CLSID_LtBeta}},
        {"input and output",
         0,
         FALSE,
         0,
         {V, MEDIASUBTYPE_RGB24},
         true,
         {A, N},
         true,
         {CLSID_LtAlpha}},
        {"input needed without types", 0, FALSE, 0, {}, true, {}, false, {}},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        IRavoEnumComponent* e = nullptr;
        HRESULT hr = m->EnumMatchingComponents(
            c.flags, c.exact, c.minMerit, c.inputNeeded, static_cast<DWORD>(c.inputs.size() / 2),
            c.inputs.data(), c.outputNeeded, static_cast<DWORD>(c.outputs.size() / 2),
            c.outputs.data(), &e);
        // Without a sub-manager, finding nothing is E_FAIL and not an empty enumerator. The
        // pointer starts as null for each case, so an earlier enumerator cannot be drained twice.
        EXPECT_EQ(hr, c.expected.empty() ? E_FAIL : S_OK);
        EXPECT_EQ(Clsids(lt::Drain(e)), c.expected);
    }
    EXPECT_EQ(m->EnumMatchingComponents(0, FALSE, 0, FALSE, 0, nullptr, FALSE, 0, nullptr, nullptr),
              E_POINTER);
}

TEST_F(Queries, SubManagerItemsMergeByMerit) {
    Load(true);
    IRavoEnumComponent* e = nullptr;
    ASSERT_EQ(
        m->EnumMatchingComponents(0, FALSE, 0x600000, FALSE, 0, nullptr, FALSE, 0, nullptr, &e),
        S_OK);
    std::vector<lt::Item> items = lt::Drain(e);
    // The sub-manager's item has merit 0x700000, which puts it after Beta at 0x800000 and before
    // the two at 0x600000.
    EXPECT_EQ(Clsids(items),
              (std::vector<GUID>{CLSID_LtBeta, CLSID_LtSubThing, CLSID_LtAlpha, CLSID_LtGamma}));
    EXPECT_EQ(items[1].description, u"Sub Thing");
    // Nothing anywhere: the sub-manager's answer.
    EXPECT_EQ(
        m->EnumMatchingComponents(0, FALSE, 0x900000, FALSE, 0, nullptr, FALSE, 0, nullptr, &e),
        S_OK);
    // The minimum of 0x900000 is above Beta's 0x800000 and the module's 0x700000. The module then
    // answers S_OK with no enumerator, and that replaces the E_FAIL a manager without one would
    // give.
    EXPECT_EQ(e, nullptr);
}

// A URL, the sources it must give in order and what becomes of the caller's subtype, which shows
// whether the extension map was used.
struct SourceCase {
    const char16_t* url;
    std::vector<GUID> expected;
    GUID subtype;  // the caller's subtype afterwards (starts as MEDIASUBTYPE_PCM)
};

TEST_F(Queries, SourceComponentsForUrls) {
    Load(false);
    const GUID PCM = MEDIASUBTYPE_PCM, RGB = MEDIASUBTYPE_RGB24;
    const GUID D = CLSID_RavoDefaultSource;
    // Extensions match in either case, and a query string is cut off first: "?v=1.2" does not make
    // ".2" the extension. The second .mp4 entry supplies RGB24. The .avi entry has no types, so
    // the subtype becomes null even though its CLSID is not registered. A protocol match wins over
    // the extension: rtsp with .mp4 gives Beta, not Alpha and Gamma, and leaves the subtype at
    // PCM. The dots in a host name do not count as an extension. The default source closes every
    // list.
    SourceCase cases[] = {
        {u"C:\\movies\\x.MP4", {CLSID_LtAlpha, CLSID_LtGamma, D}, RGB},
        {u"http://host/name.mp4?v=1.2", {CLSID_LtAlpha, CLSID_LtGamma, D}, RGB},
        {u"file://host/name.mp4", {CLSID_LtAlpha, CLSID_LtGamma, D}, RGB},
        {u"rtsp://host/a.sdp", {CLSID_LtBeta, D}, PCM},
        {u"RTSP://host/a.SDP", {CLSID_LtBeta, D}, PCM},
        {u"rtsp:\\\\host\\a.sdp", {CLSID_LtBeta, D}, PCM},
        {u"rtsp://host/a.mp4", {CLSID_LtBeta, D}, PCM},
        {u"mms://host/a.asf", {D}, PCM},
        {u"x.avi", {D}, GUID_NULL},
        {u"noextension", {D}, PCM},
        {u"http://www.host.com/video", {D}, PCM},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(lt::Narrow(c.url));
        IRavoEnumComponent* e = nullptr;
        GUID major = MEDIATYPE_Audio, subtype = PCM;
        // An arbitrary value that must come back unchanged, since the manager is not to write the
        // flag here.
        DWORD flag = 7;
        EXPECT_EQ(m->EnumSourceComponents(c.url, &e, &major, &subtype, &flag), S_OK);
        std::vector<lt::Item> items = lt::Drain(e);
        EXPECT_EQ(Clsids(items), c.expected);
        EXPECT_EQ(subtype, c.subtype);
        EXPECT_EQ(flag, 7u);
        for (const lt::Item& i : items) EXPECT_EQ(i.category, GUID_NULL);
    }
    GUID g;
    IRavoEnumComponent* e = nullptr;
    // The URL and the media type outputs are required. The flag is optional: the next test passes
    // null for it and expects S_OK.
    EXPECT_EQ(m->EnumSourceComponents(nullptr, &e, &g, &g, nullptr), E_POINTER);
    EXPECT_EQ(m->EnumSourceComponents(u"a.mp4", &e, nullptr, &g, nullptr), E_POINTER);
}

TEST_F(Queries, DeferredSubManagerSourcesComeBeforeTheDefault) {
    Load(true);
    LtSubStats before{};
    // The module's counts are never reset, and earlier tests may have raised them, so only the
    // difference between two readings is checked.
    sub.Get<PFN_LtSub_GetStats>("LtSub_GetStats")(&before);
    IRavoEnumComponent* e = nullptr;
    GUID major = GUID_NULL, subtype = GUID_NULL;
    ASSERT_EQ(m->EnumSourceComponents(u"/media/a.mp4", &e, &major, &subtype, nullptr), S_OK);
    // By merit the module's source, at 0x900000, would lead. Its default settings raise the defer
    // flag, which moves it behind the file's own matches but still ahead of the default source.
    EXPECT_EQ(Clsids(lt::Drain(e)), (std::vector<GUID>{CLSID_LtAlpha, CLSID_LtGamma,
                                                       CLSID_LtSubThing, CLSID_RavoDefaultSource}));
    ASSERT_EQ(m->EnumSourceComponents(u"/media/noext", &e, &major, &subtype, nullptr), S_OK);
    EXPECT_EQ(Clsids(lt::Drain(e)), std::vector<GUID>{CLSID_RavoDefaultSource});
    LtSubStats after{};
    sub.Get<PFN_LtSub_GetStats>("LtSub_GetStats")(&after);
    EXPECT_EQ(after.sourceQueries, before.sourceQueries + 1);  // not asked without an extension

    // Not deferred, its merit puts it first.
    LtSubConfig config{S_OK, 0x700000, 0x900000, FALSE, FALSE};
    // The module copies the settings, so a later change to config takes effect only after another
    // call.
    sub.Get<PFN_LtSub_Configure>("LtSub_Configure")(&config);
    ASSERT_EQ(m->EnumSourceComponents(u"/media/a.mp4", &e, &major, &subtype, nullptr), S_OK);
    EXPECT_EQ(Clsids(lt::Drain(e)), (std::vector<GUID>{CLSID_LtSubThing, CLSID_LtAlpha,
                                                       CLSID_LtGamma, CLSID_RavoDefaultSource}));
    // The settings are global to the module and could outlast this test. With the flag set again
    // all five fields are back at the module's defaults.
    config.sourceDefers = TRUE;
    sub.Get<PFN_LtSub_Configure>("LtSub_Configure")(&config);
}

TEST_F(Queries, CategoryAndAllComponents) {
    Load(true);
    IRavoEnumComponent* e = nullptr;
    ASSERT_EQ(m->EnumCategoryComponents(CLSID_ActiveMovieCategories, 0, &e), S_OK);
    std::vector<lt::Item> items = lt::Drain(e);
    // The sub-manager has nothing for this category, so the result is the file's records alone,
    // ordered by merit and then by place in the file.
    EXPECT_EQ(Clsids(items), (std::vector<GUID>{CLSID_LtBeta, CLSID_LtAlpha, CLSID_LtGamma}));
    EXPECT_EQ(items[0].category, CLSID_ActiveMovieCategories);
    ASSERT_EQ(m->EnumCategoryComponents(CATID_LtCategory, 0, &e), S_OK);
    // The module's item has merit 0x500000 and comes before Low, whose record carries no merit.
    EXPECT_EQ(Clsids(lt::Drain(e)), (std::vector<GUID>{CLSID_LtSubThing, CLSID_LtLow}));
    EXPECT_EQ(m->EnumCategoryComponents(CLSID_LtNowhere, 0, &e),
              S_FALSE);  // the sub-manager's answer
    EXPECT_EQ(e, nullptr);

    IRavoCOMReader* reader = nullptr;
    ASSERT_EQ(m.p->QueryInterface(IID_IRavoCOMReader, reinterpret_cast<void**>(&reader)), S_OK);
    ASSERT_EQ(reader->EnumAllComponents(&e), S_OK);
    // This list is narrower than a matching query with minimum merit 0: Low and the default
    // source, whose records have no filter data, are absent, and so is the sub-manager's item
    // although the module is in the file.
    EXPECT_EQ(Clsids(lt::Drain(e)),
              (std::vector<GUID>{CLSID_LtBeta, CLSID_LtAlpha, CLSID_LtGamma, CLSID_LtDevice}));
    reader->Release();
}

TEST_F(Queries, EnumeratorPositionsAndClones) {
    Load(false);
    IRavoEnumComponent* e = nullptr;
    ASSERT_EQ(m->EnumCategoryComponents(CLSID_ActiveMovieCategories, 0, &e),
              S_OK);  // Beta, Alpha, Gamma
    RavoComponentItem* items[4] = {};
    ULONG fetched = 9;
    // Takes Beta, which leaves the enumerator at its second item for the clone and the partial
    // read below.
    ASSERT_EQ(e->Next(1, items, &fetched), S_OK);
    EXPECT_EQ(items[0]->clsid, CLSID_LtBeta);
    Ravo_Free(items[0]->description);
    Ravo_Free(items[0]);

    IRavoEnumComponent* clone = nullptr;
    EXPECT_EQ(e->Clone(nullptr), E_INVALIDARG);
    // Cloned after one item has been read. If the position were copied too, the drain at the end
    // would begin with Alpha.
    ASSERT_EQ(e->Clone(&clone), S_OK);
    IUnknown* unk = nullptr;
    // The enumerator refuses an unknown interface with E_NOTIMPL, not the usual E_NOINTERFACE.
    EXPECT_EQ(e->QueryInterface(IID_IRavoledger, reinterpret_cast<void**>(&unk)), E_NOTIMPL);
    ASSERT_EQ(e->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
    unk->Release();

    // Four are asked for and two are left, so Alpha and Gamma are delivered together with S_FALSE.
    // The items are valid in spite of that result and must be freed.
    EXPECT_EQ(e->Next(4, items, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    for (ULONG i = 0; i < fetched; ++i) {
        // The description goes first because its pointer is stored in the item.
        Ravo_Free(items[i]->description);
        Ravo_Free(items[i]);
    }
    // A read at the end must set the count to zero, not leave the 2 of the previous call.
    EXPECT_EQ(e->Next(1, items, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    // There is nothing left to skip, so this fails to reach its count; after the Reset, skipping
    // exactly all three items succeeds.
    EXPECT_EQ(e->Skip(1), S_FALSE);
    EXPECT_EQ(e->Reset(), S_OK);
    EXPECT_EQ(e->Skip(3), S_OK);
    // The skip has used up the items, so nothing is read. A null count pointer is accepted even
    // for a single item.
    EXPECT_EQ(e->Next(1, items, nullptr), S_FALSE);
    e->Release();

    // The clone starts at the first item and outlives its origin.
    EXPECT_EQ(Clsids(lt::Drain(clone)),
              (std::vector<GUID>{CLSID_LtBeta, CLSID_LtAlpha, CLSID_LtGamma}));
}

}  // namespace
