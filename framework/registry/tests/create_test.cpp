// Creation by CLSID, the per-CLSID lookups and the component text.
#include <future>

#include "fixtures.h"
#include "ravobase/ravobase.h"

namespace {

using lt::Body;
using lt::ComponentBody;
using lt::Golden;

// Runs component creation and lookups through a manager that has loaded a registry file of known
// records. The fixture configures two held component modules, Load writes records that point at
// them and at other modules, and Create asks the manager for an object. The tests then check the
// HRESULT, the last-error text and the counters the modules keep. Changed settings reach a module
// only through another Configure, and no component can be created before Load. The CLSIDs defined
// here belong to records whose creation fails.
RAVO_DEFINE_GUID(CLSID_LtPlain, 0x1C0FFEE0, 0x0004, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x00, 0x01);
RAVO_DEFINE_GUID(CLSID_LtNoExports, 0x1C0FFEE0, 0x0004, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x00, 0x02);
RAVO_DEFINE_GUID(CLSID_LtMissing, 0x1C0FFEE0, 0x0004, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x00, 0x03);
RAVO_DEFINE_GUID(CLSID_LtUnknown, 0x1C0FFEE0, 0x0004, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x00, 0x04);

// Alpha and Beta live in module a and Gamma in module b, so the two sets of counters tell which
// module a creation reached.
class Creation : public ::testing::Test {
protected:
    void SetUp() override {
        // Static because the settings keep plain pointers to these arrays, which have to outlive
        // SetUp.
        static const CFactoryTemplate kA[] = {{u"Alpha", &CLSID_LtAlpha, nullptr, nullptr, nullptr},
                                              {u"Beta", &CLSID_LtBeta, nullptr, nullptr, nullptr}};
        static const CFactoryTemplate kB[] = {
            {u"Gamma", &CLSID_LtGamma, nullptr, nullptr, nullptr}};
        settingsA.templates = kA;
        // Has to match the entries of kA, since the module receives only a pointer and this count.
        settingsA.count = 2;
        settingsB.templates = kB;
        settingsB.count = 1;
        lt::Configure(a, settingsA);
        lt::Configure(b, settingsB);
    }

    // Writes the file and loads it into the manager.
    void Load(bool withSubManager) {
        Golden g;
        // Beta alone carries filter data here: merit 0x400000 and one pin with the flag value 5.
        // ComponentTextDescribesTheRecord expects both back as text, while Alpha, which has none,
        // shows a merit of zero.
        g.Record(CATID_LtCategory, ComponentBody(CLSID_LtAlpha, "Alpha", pathA))
            .Record(CATID_LtCategory, ComponentBody(CLSID_LtBeta, "Beta", pathA)
                                          .U32(1)
                                          .U32(0x400000)
                                          .U32(1)
                                          .Pin("In", 5, {MEDIATYPE_Video, MEDIASUBTYPE_RGB24}))
            .Record(CATID_RavoComponent, ComponentBody(CLSID_LtGamma, "Gamma", pathB))
            .Record(CATID_RavoComponent,
                    ComponentBody(CLSID_LtPlain, "Plain", lt::ModulePath("lt_plain")))
            .Record(CATID_RavoComponent,
                    ComponentBody(CLSID_LtNoExports, "None", lt::BinModulePath("Ravobase")))
            .Record(CATID_RavoComponent, ComponentBody(CLSID_LtMissing, "Missing", missing))
            .Record(CATID_RavoComponent, ComponentBody(CLSID_LtUnknown, "Unknown", pathB));
        // Without this record a CLSID missing from the file ends in E_NOINTERFACE; with it the
        // sub-manager is asked and its answer comes back.
        if (withSubManager)
            g.Record(CATID_RavoSubManager,
                     ComponentBody(CLSID_LtSubManager, "Sub", lt::ModulePath("lt_sub")));
        lt::WriteBytes(file, g.Bytes());
        ASSERT_EQ(m->SetRegisterFile(lt::Wide(file).c_str()), S_OK);
    }

    // Clears the caller's pointer first, so a creation that fails without writing to it leaves
    // null and not an old object.
    HRESULT Create(REFCLSID clsid, IUnknown** out) {
        *out = nullptr;
        return m->CreateInstance(clsid, nullptr, nullptr, 1, IID_IUnknown,
                                 reinterpret_cast<void**>(out));
    }

    // The paths stand before the held modules because members are initialised in declaration order
    // and a and b are built from them.
    std::string pathA = lt::ModulePath("lt_comp_a");
    std::string pathB = lt::ModulePath("lt_comp_b");
    std::string missing = lt::ScratchDir() + "/gone.so";
    // The test's own hold on the module lets it set the behaviour before the manager loads
    // anything and read the counters afterwards.
    lt::HeldModule a{pathA};
    lt::HeldModule b{pathB};
    lt::CompSettings settingsA, settingsB;
    std::string file = lt::ScratchFile("create");
    // Declared last and so destroyed first: the manager lets go of its modules while a and b still
    // hold them.
    lt::Manager m;
};

// Creation needs both a loaded file and an object in manager mode; each condition is broken in
// turn.
TEST_F(Creation, ModesAndLoadingGateCreation) {
    IUnknown* object = nullptr;
    EXPECT_EQ(Create(CLSID_LtAlpha, &object), E_FAIL);  // nothing loaded
    Load(false);
    EXPECT_EQ(m->CreateInstance(CLSID_LtAlpha, nullptr, nullptr, 1, IID_IUnknown, nullptr),
              E_POINTER);

    IRavoRegister* reg = nullptr;
    ASSERT_EQ(Ravo_CreateRegister(&reg), S_OK);
    ASSERT_EQ(reg->SetRegisterFile(lt::Wide(file).c_str()), S_OK);
    IRavoledger* regAsManager = nullptr;
    ASSERT_EQ(reg->QueryInterface(IID_IRavoledger, reinterpret_cast<void**>(&regAsManager)), S_OK);
    // The register object accepted the same file, yet it refuses to create or look up components.
    // The mode decides this, not the records.
    EXPECT_EQ(regAsManager->CreateInstance(CLSID_LtAlpha, nullptr, nullptr, 1, IID_IUnknown,
                                           reinterpret_cast<void**>(&object)),
              E_NOTIMPL);
    DWORD n = 0;
    EXPECT_EQ(regAsManager->GetComponentName(CLSID_LtAlpha, nullptr, nullptr, &n), E_NOTIMPL);
    // QueryInterface added a reference of its own, so both pointers have to be released.
    regAsManager->Release();
    reg->Release();
}

TEST_F(Creation, LoadsEachModuleOnceAndBindsItOnEveryCreation) {
    Load(false);
    IUnknown* first = nullptr;
    IUnknown* second = nullptr;
    ASSERT_EQ(Create(CLSID_LtAlpha, &first), S_OK);
    ASSERT_EQ(Create(CLSID_LtBeta, &second), S_OK);
    LtStats s = lt::Stats(a);
    // DllSetComManager runs once per creation, not once per load, so two objects give 2.
    EXPECT_EQ(s.setManagerCalls, 2);  // kept across creations: loaded once
    EXPECT_EQ(s.classObjectCalls, 2);
    EXPECT_EQ(s.liveObjects, 2);
    EXPECT_EQ(s.lastManager, m.p);
    EXPECT_EQ(lt::LastError(m.p), u"");
    // The objects run code from module a, so they have to be gone before the module is unloaded
    // below.
    first->Release();
    second->Release();

    // The manager frees what it loaded when it goes.
    a.Release();
    // The test has dropped its hold, so the module can only be here through the manager's.
    EXPECT_TRUE(lt::IsLoaded(pathA));
    m.Reset();
    EXPECT_FALSE(lt::IsLoaded(pathA));
}

// Alpha's factory asks for a Gamma object while the outer CreateInstance is still running, so the
// manager has to allow a creation inside a creation on the same thread.
TEST_F(Creation, ObjectsCreatedWhileBeingCreatedUseTheSameManager) {
    settingsA.nested = CLSID_LtGamma;
    lt::Configure(a, settingsA);
    Load(false);
    IUnknown* object = nullptr;
    ASSERT_EQ(Create(CLSID_LtAlpha, &object), S_OK);
    EXPECT_EQ(lt::Stats(a).nestedResult, S_OK);
    // The inner object is already released, but module b was reached exactly once.
    EXPECT_EQ(lt::Stats(b).liveObjects, 0);
    EXPECT_EQ(lt::Stats(b).setManagerCalls, 1);
    object->Release();
}

// Walks through the ways a creation can fail, plus one that leaves an error text and still
// succeeds. S_FALSE from a factory counts as a failure even when an object came with it, and the
// text gives the factory's code (0x1) while the caller gets E_FAIL.
TEST_F(Creation, FailuresGiveTheirResultsAndTexts) {
    Load(false);
    IUnknown* object = nullptr;
    struct Case {
        const char* name;
        int factoryMode;
        HRESULT setManager;
        GUID clsid;
        HRESULT result;
        // An empty text means that the last error is not checked, as for a CLSID that is not
        // registered.
        std::string text;
    } cases[] = {
        {"factory S_FALSE without object", LT_FACTORY_FALSE_NULL, S_OK, CLSID_LtAlpha, E_FAIL,
         "The function of CreateInstance return failed:0x1"},
        {"factory S_FALSE with object", LT_FACTORY_FALSE_OBJECT, S_OK, CLSID_LtAlpha, E_FAIL,
         "The function of CreateInstance return failed:0x1"},
        {"factory failure", LT_FACTORY_FAIL, S_OK, CLSID_LtAlpha, E_FAIL,
         "The function of CreateInstance return failed:0x80004005"},
        {"set manager fails on a loaded module", LT_FACTORY_OBJECT, E_ACCESSDENIED, CLSID_LtAlpha,
         S_OK, "The function of DllSetComManager return failed:0x80070005"},
        {"class the module lacks", LT_FACTORY_OBJECT, S_OK, CLSID_LtUnknown,
         CLASS_E_CLASSNOTAVAILABLE, "The function of GetClassObject return failed:0x80040111"},
        {"no DllSetComManager", LT_FACTORY_OBJECT, S_OK, CLSID_LtPlain, E_FAIL,
         "The library has no DllSetComManager"},
        {"no exports", LT_FACTORY_OBJECT, S_OK, CLSID_LtNoExports, E_FAIL,
         "The library has no DllGetClassObject and DllSetComManager"},
        {"missing module", LT_FACTORY_OBJECT, S_OK, CLSID_LtMissing, E_FAIL,
         "Load library failed:" + missing},
        {"not registered", LT_FACTORY_OBJECT, S_OK, CLSID_LtSubThing, E_NOINTERFACE, ""},
    };
    // Loading module a beforehand makes the E_ACCESSDENIED case one of an already loaded module:
    // the refusal is only noted in the text and creation goes on. On a first load the same kind of
    // refusal is fatal, as the next test shows.
    ASSERT_EQ(Create(CLSID_LtAlpha, &object), S_OK);  // the module is loaded from here on
    object->Release();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both settings are written for each case, so nothing carries over from the case before.
        settingsA.factoryMode = c.factoryMode;
        settingsA.setManagerResult = c.setManager;
        lt::Configure(a, settingsA);
        object = reinterpret_cast<IUnknown*>(1);
        HRESULT hr = Create(c.clsid, &object);
        EXPECT_EQ(hr, c.result);
        // An object comes back exactly when the result is S_OK, so the S_FALSE case with an object
        // must not pass it on.
        EXPECT_EQ(object != nullptr, hr == S_OK);
        if (!c.text.empty()) {
            EXPECT_EQ(lt::Narrow(lt::LastError(m.p)), c.text);
        }
        if (object) object->Release();
        // Catches an object the manager received from the factory but neither returned nor
        // released.
        EXPECT_EQ(lt::Stats(a).liveObjects, 0);
    }
}

// When the module refuses the manager on its first load, the creation itself fails with E_FAIL.
// The failure must not stick: once the module answers S_OK, the same manager creates the object.
TEST_F(Creation, ASetManagerFailureOnFirstLoadUnloadsAgain) {
    settingsB.setManagerResult = E_UNEXPECTED;
    lt::Configure(b, settingsB);
    Load(false);
    IUnknown* object = nullptr;
    EXPECT_EQ(Create(CLSID_LtGamma, &object), E_FAIL);
    EXPECT_EQ(lt::LastError(m.p), u"The function of DllSetComManager return failed:0x8000ffff");
    settingsB.setManagerResult = S_OK;
    lt::Configure(b, settingsB);
    ASSERT_EQ(Create(CLSID_LtGamma, &object), S_OK);
    object->Release();
}

TEST_F(Creation, ConcurrentCreationsLoadEachModuleOnce) {
    Load(false);
    // The thread count has to be even, because the call counts expected below give half the
    // threads to each module.
    constexpr int kThreads = 4, kEach = 50;
    std::vector<std::future<int>> workers;
    // The workers use the fixture through this. Futures from std::async wait for their thread when
    // destroyed, so no worker outlives the test body, even after a failed assertion.
    for (int t = 0; t < kThreads; ++t)
        workers.push_back(std::async(std::launch::async, [this, t] {
            int ok = 0;
            for (int i = 0; i < kEach; ++i) {
                IUnknown* object = nullptr;
                // Threads 1 and 3 create Alpha, threads 0 and 2 create Gamma, so both modules see
                // competing first loads.
                if (Create(t % 2 ? CLSID_LtAlpha : CLSID_LtGamma, &object) == S_OK) ++ok;
                if (object) object->Release();
            }
            return ok;
        }));
    for (auto& w : workers) {
        ASSERT_EQ(w.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(w.get(), kEach);
    }
    // With 4 threads of 50 creations, each module gets 4 / 2 * 50 = 100 calls, one per creation
    // and none lost or doubled.
    EXPECT_EQ(lt::Stats(a).setManagerCalls, kThreads / 2 * kEach);
    EXPECT_EQ(lt::Stats(b).setManagerCalls, kThreads / 2 * kEach);
    EXPECT_EQ(lt::Stats(a).liveObjects + lt::Stats(b).liveObjects, 0);
}

TEST_F(Creation, SubManagersAnswerWhatTheFileLacks) {
    Load(true);
    IUnknown* object = nullptr;
    EXPECT_EQ(Create(CLSID_LtSubThing, &object), S_OK);
    ASSERT_NE(object, nullptr);
    object->Release();
    // The sub-manager does not know this CLSID either, and its REGDB_E_CLASSNOTREG replaces the
    // E_NOINTERFACE given when there is no sub-manager.
    EXPECT_EQ(Create(GUID{1, 2, 3, {4}}, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);

    WCHAR name[32] = u"untouched";
    DWORD n = 32;
    EXPECT_EQ(m->GetComponentName(CLSID_LtSubThing, nullptr, name, &n), S_OK);
    EXPECT_EQ(lt::Narrow(name), "Sub Thing");
    EXPECT_EQ(m->GetComponentName(GUID{1, 2, 3, {4}}, nullptr, name, &n), REGDB_E_CLASSNOTREG);
    n = 0;
    EXPECT_EQ(m->GetComponentName(CLSID_LtSubThing, nullptr, nullptr, &n), S_OK);
    // "Sub Thing" has 9 characters, and the size counts the terminator too.
    EXPECT_EQ(n, 10u);

    // A sub-manager that answers success without a name does not make an
    // unknown CLSID known.
    lt::HeldModule sub(lt::ModulePath("lt_sub"));
    // In this mode the sub-manager reports success for an unknown CLSID but supplies no name. The
    // manager has to look past the result code and answer E_NOINTERFACE, leaving the caller's size
    // at 32.
    LtSubConfig silent{S_OK, 0x700000, 0x900000, TRUE, TRUE};
    sub.Get<PFN_LtSub_Configure>("LtSub_Configure")(&silent);
    n = 32;
    EXPECT_EQ(m->GetComponentName(GUID{1, 2, 3, {4}}, nullptr, name, &n), E_NOINTERFACE);
    EXPECT_EQ(n, 32u);
    silent.silentUnknown = FALSE;
    sub.Get<PFN_LtSub_Configure>("LtSub_Configure")(&silent);

    // The sub-manager was pointed at the file and lives until the manager goes.
    LtSubStats s{};
    sub.Get<PFN_LtSub_GetStats>("LtSub_GetStats")(&s);
    EXPECT_EQ(std::string(s.lastFile), file);
    // Taken just before the reset so that the check is relative: exactly one object, the
    // sub-manager, has to disappear with the manager.
    LONG live = s.liveObjects;
    m.Reset();
    // The counters can still be read because the test holds the sub module itself.
    sub.Get<PFN_LtSub_GetStats>("LtSub_GetStats")(&s);
    EXPECT_EQ(s.liveObjects, live - 1);
}

// Name and path lookups share one size protocol: a null buffer asks for the size, and sizes are in
// characters including the terminator.
TEST_F(Creation, NameAndPathLookups) {
    Load(false);
    DWORD n = 0;
    EXPECT_EQ(m->GetComponentName(CLSID_LtAlpha, nullptr, nullptr, nullptr), E_POINTER);
    ASSERT_EQ(m->GetComponentName(CLSID_LtAlpha, nullptr, nullptr, &n), S_OK);
    EXPECT_EQ(n, 6u);
    WCHAR text[512];
    // "Alpha" needs 5 + 1 = 6 characters, so 5 is refused and 6 is just enough.
    n = 5;
    EXPECT_EQ(m->GetComponentName(CLSID_LtAlpha, nullptr, text, &n), E_OUTOFMEMORY);
    n = 6;
    ASSERT_EQ(m->GetComponentName(CLSID_LtAlpha, nullptr, text, &n), S_OK);
    EXPECT_EQ(lt::Narrow(text), "Alpha");
    n = 512;
    ASSERT_EQ(m->GetComponentPath(CLSID_LtGamma, nullptr, text, &n), S_OK);
    EXPECT_EQ(lt::Narrow(text), pathB);
    EXPECT_EQ(n, pathB.size() + 1);
    n = 512;
    // The file has no sub-manager record this time, so the lookup ends at the manager.
    EXPECT_EQ(m->GetComponentName(CLSID_LtSubThing, nullptr, text, &n), E_NOINTERFACE);
}

TEST_F(Creation, ComponentTextDescribesTheRecord) {
    Load(false);
    IRavoCOMReader* reader = nullptr;
    ASSERT_EQ(m.p->QueryInterface(IID_IRavoCOMReader, reinterpret_cast<void**>(&reader)), S_OK);
    DWORD n = 0;
    // A missing size pointer is E_INVALIDARG here, where the name lookup answers E_POINTER.
    EXPECT_EQ(reader->GetComponentText(CLSID_LtAlpha, nullptr, nullptr, nullptr), E_INVALIDARG);
    n = 99;
    EXPECT_EQ(reader->GetComponentText(CLSID_LtSubThing, nullptr, nullptr, &n), E_FAIL);
    // The 99 put in before shows that a failed call resets the size.
    EXPECT_EQ(n, 0u);

    std::string alpha =
        "Alpha\r\n  CLSID:{1c0ffee0-0001-4000-8000-000000000001}\r\n  disp\r\n  Path:" + pathA +
        "\r\n  Merit:00000000\r\n  ";
    ASSERT_EQ(reader->GetComponentText(CLSID_LtAlpha, u"disp", nullptr, &n), S_OK);
    // The size query reports one character more than text and terminator need, hence + 2. The
    // calls below find the real limit: alpha.size() is too small, alpha.size() + 1 works.
    EXPECT_EQ(n, alpha.size() + 2);
    std::u16string text(n, u'\0');
    DWORD tight = n - 2;
    EXPECT_EQ(reader->GetComponentText(CLSID_LtAlpha, u"disp", text.data(), &tight), E_OUTOFMEMORY);
    EXPECT_EQ(tight, n - 2);
    tight = n - 1;
    ASSERT_EQ(reader->GetComponentText(CLSID_LtAlpha, u"disp", text.data(), &tight), S_OK);
    EXPECT_EQ(lt::Narrow(text.c_str()), alpha);

    // Without a display text the third line holds only its indent. The pin's flag value 5 comes
    // out as bMany and bRendered set, and the trailing blanks are part of the expected text.
    std::string beta =
        "Beta\r\n  CLSID:{1c0ffee0-0001-4000-8000-000000000002}\r\n  \r\n  Path:" + pathA +
        "\r\n  Merit:00400000\r\n  Pin 0:In\r\n    bMany:1;bOutput:0;bRendered:1;bZero:0\r\n    "
        "type 0:{73646976-0000-0010-8000-00aa00389b71},{e436eb7d-524f-11ce-9f53-0020af0ba770}\r\n  "
        "  ";
    n = 1024;
    text.assign(1024, u'\0');
    ASSERT_EQ(reader->GetComponentText(CLSID_LtBeta, nullptr, text.data(), &n), S_OK);
    EXPECT_EQ(lt::Narrow(text.c_str()), beta);
    reader->Release();
}

}  // namespace
