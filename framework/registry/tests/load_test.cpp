// The manager object: exports, modes, loading a registry file with its
// result codes and texts, the file name and the last-error text.
#include <algorithm>

#include "../src/store.h"
#include "dshow/guids.h"
#include "ravobase/ravobase.h"
#include "support.h"

namespace {

using lt::Body;
using lt::ComponentBody;
using lt::Golden;

// Tests the manager object from outside, from its exports and interfaces to what loading a file
// leaves behind. Ravo_CreateCOMManager and Ravo_CreateRegister give objects with the same
// interfaces but different modes: the first reads a file and closes it, the second keeps it open
// and creates it if needed. The loading tests write files built with Golden, pass them to
// SetRegisterFile and compare the result, the last-error text and the components that can be
// looked up. Result and text have to be read together, because a partly read file still answers
// S_OK.
TEST(ManagerObject, ExportsAnswerEveryInterfaceInBothModes) {
    EXPECT_EQ(Ravo_CreateCOMManager(nullptr), E_POINTER);
    EXPECT_EQ(Ravo_CreateCOMReader(nullptr), E_POINTER);
    EXPECT_EQ(Ravo_CreateRegister(nullptr), E_POINTER);
    IRavoledger* manager = nullptr;
    IRavoRegister* reg = nullptr;
    ASSERT_EQ(Ravo_CreateCOMManager(&manager), S_OK);
    ASSERT_EQ(Ravo_CreateRegister(&reg), S_OK);
    for (IUnknown* object : {static_cast<IUnknown*>(manager), static_cast<IUnknown*>(reg)}) {
        for (const GUID* iid : {&IID_IRavoRegister, &IID_IRavoledger, &IID_IRavoCOMReader,
                                &IID_IRavoLastError, &IID_IUnknown}) {
            IUnknown* itf = nullptr;
            EXPECT_EQ(object->QueryInterface(*iid, reinterpret_cast<void**>(&itf)), S_OK);
            if (itf) itf->Release();
        }
        // The non-null start value proves that a refused QueryInterface sets the pointer to null.
        IUnknown* itf = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(object->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&itf)),
                  E_NOINTERFACE);
        EXPECT_EQ(itf, nullptr);
    }
    // A count of 0 shows that the interfaces handed out in the loop shared the object's count and
    // were all given back.
    EXPECT_EQ(manager->Release(), 0u);
    EXPECT_EQ(reg->Release(), 0u);
    DWORD version[4] = {9, 9, 9, 9};
    EXPECT_EQ(DllGetVersion(version), S_OK);
    EXPECT_EQ(version[0], 0u);
    EXPECT_EQ(version[3], 7u);
}

TEST(ManagerObject, RegisterFileNameAndBufferSizes) {
    lt::Manager m;
    DWORD n = 0;
    ASSERT_EQ(m->GetRegisterFile(nullptr, &n), S_OK);
    // "ravo_registry.reg" has 17 characters, plus the terminator.
    EXPECT_EQ(n, 18u);
    WCHAR small[5];
    n = 5;
    EXPECT_EQ(m->GetRegisterFile(small, &n), RAVO_E_BUFFER_TOO_SMALL);
    // The size is left as passed in, unlike GetLastError, which writes the needed size on failure.
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(m->GetRegisterFile(small, nullptr), E_POINTER);

    // Manager mode closes the file after reading: the default name again.
    std::string path = lt::ScratchFile("name");
    lt::WriteBytes(
        path,
        Golden().Record(CATID_LtCategory, ComponentBody(CLSID_LtAlpha, "A", "/a.so")).Bytes());
    ASSERT_EQ(m->SetRegisterFile(lt::Wide(path).c_str()), S_OK);
    WCHAR name[64];
    n = 64;
    ASSERT_EQ(m->GetRegisterFile(name, &n), S_OK);
    EXPECT_EQ(lt::Narrow(name), "ravo_registry.reg");

    // Register mode keeps it open under the name given.
    IRavoRegister* reg = nullptr;
    ASSERT_EQ(Ravo_CreateRegister(&reg), S_OK);
    // Register mode reads the same file but holds on to it, so the name can still be asked for.
    ASSERT_EQ(reg->SetRegisterFile(lt::Wide(path).c_str()), S_OK);
    WCHAR full[512];
    n = 512;
    ASSERT_EQ(reg->GetRegisterFile(full, &n), S_OK);
    EXPECT_EQ(lt::Narrow(full), path);
    reg->Release();
}

// Manager mode only reads, so a missing file is an error and is not created. Register mode creates
// it at once.
TEST(ManagerObject, OpeningMissingFilesByMode) {
    std::string missing = lt::ScratchFile("missing");
    lt::Manager m;
    EXPECT_EQ(m->SetRegisterFile(lt::Wide(missing).c_str()), RAVO_E_REGFILE_OPEN);
    EXPECT_EQ(lt::Narrow(lt::LastError(m.p)), "can NOT open register file: " + missing);
    EXPECT_FALSE(lt::FileExists(missing));

    IRavoRegister* reg = nullptr;
    ASSERT_EQ(Ravo_CreateRegister(&reg), S_OK);
    EXPECT_EQ(reg->SetRegisterFile(lt::Wide(missing).c_str()), S_OK);
    EXPECT_TRUE(lt::FileExists(missing));
    EXPECT_EQ(reg->SetRegisterFile(lt::Wide(missing).c_str()), S_OK);  // already open: nothing read
    reg->Release();
    // Nothing was registered, so the save on release leaves a file of zero bytes.
    EXPECT_TRUE(lt::ReadBytes(missing).empty());
}

// The error text gives the path that was tried, so the folder rule can be checked without putting
// a file there.
TEST(ManagerObject, RelativeNamesComeFromTheModuleFolder) {
    lt::Manager m;
    std::string name = "ledger-test-absent.reg";
    EXPECT_EQ(m->SetRegisterFile(lt::Wide(name).c_str()), RAVO_E_REGFILE_OPEN);
    EXPECT_EQ(lt::Narrow(lt::LastError(m.p)),
              "can NOT open register file: " + std::string(LT_BIN_DIR) + "/" + name);
}

TEST(ManagerObject, LastErrorBufferRules) {
    lt::Manager m;
    DWORD n = 7;
    EXPECT_EQ(m.p->QueryInterface(IID_IRavoLastError, nullptr), E_POINTER);
    IRavoLastError* e = nullptr;
    ASSERT_EQ(m.p->QueryInterface(IID_IRavoLastError, reinterpret_cast<void**>(&e)), S_OK);
    EXPECT_EQ(e->GetLastError(nullptr, &n), S_OK);
    // An empty text reports 0, with no terminator counted.
    EXPECT_EQ(n, 0u);  // empty at creation
    // Fails on purpose to leave a text whose size the following calls can ask for.
    m->SetRegisterFile(lt::Wide(lt::ScratchFile("none")).c_str());
    ASSERT_EQ(e->GetLastError(nullptr, &n), S_OK);
    WCHAR small[4];
    DWORD four = 4;
    EXPECT_EQ(e->GetLastError(small, &four), E_OUTOFMEMORY);
    // A buffer of 4 is refused, and the size now tells the caller how much to provide.
    EXPECT_EQ(four, n);
    EXPECT_EQ(e->GetLastError(nullptr, nullptr), E_POINTER);
    e->Release();
}

// What loading a file answers, which records it keeps and the text it leaves.
struct LoadCase {
    const char* name;
    std::vector<BYTE> bytes;
    // RAVO_E_REGFILE_PARSE is expected only when a non-empty file has no marker at all. Damage
    // after the first marker still gives S_OK.
    HRESULT result;
    // The only sign that reading stopped early when the result is S_OK.
    const char* text;
    std::vector<GUID> found;  // components that GetComponentName knows afterwards
};

// Each case holds one kind of damage or oddity. Records before the damage are kept and reading
// stops at the bad record, so the list of found components shows where it ended.
std::vector<LoadCase> LoadCases() {
    // A good record to put before the damage, showing that earlier records survive.
    auto alpha =
        Golden().Record(CATID_LtCategory, ComponentBody(CLSID_LtAlpha, "A", "/a.so")).Bytes();
    // Appends a good Beta record after the part under test. If Beta is found the reader got past
    // that part; if not, it stopped there. The Golden is taken by value, so the caller's copy
    // stays as it was.
    auto withBeta = [&](Golden g) {
        return g.Record(CATID_LtCategory, ComponentBody(CLSID_LtBeta, "B", "/b.so")).Bytes();
    };
    const char* parse = "Parsing register file failed";
    // In "length with a marker byte" the body is 16 + 2 + 3 = 21 bytes, and the padding brings L
    // to 318, or 0x13E. Its first byte in the file is 0x3E, the code of '>', so five '>' stand in
    // a row and the reader has to take the first four as the marker. The huge counts, such as
    // 0xFFFFFFFF, have no data behind them and must be checked against the record's span before
    // use. Media type indexes start at 0, so index 1 with a count of 1 is out of range.
    std::vector<LoadCase> cases = {
        {"empty", {}, S_OK, "", {}},
        {"no marker", {'a', '>', '>', '>', 'b'}, RAVO_E_REGFILE_PARSE, parse, {}},
        {"bad marker", withBeta(Golden().Raw(">>>x")), S_OK, "", {CLSID_LtBeta}},
        {"garbage before", withBeta(Golden().Raw("junk")), S_OK, "", {CLSID_LtBeta}},
        {"good", withBeta(Golden().Raw(alpha)), S_OK, "", {CLSID_LtAlpha, CLSID_LtBeta}},
        {"marker without length",
         Golden().Raw(alpha).Raw(">>>>\x01").Bytes(),
         S_OK,
         parse,
         {CLSID_LtAlpha}},
        {"length beyond the file",
         withBeta(Golden().Raw(alpha).RecordWithLength(
             CATID_LtCategory, ComponentBody(CLSID_LtGamma, "G", "/g"), 999)),
         S_OK,
         parse,
         {CLSID_LtAlpha}},
        {"span shorter than a kind",
         withBeta(Golden().Raw(alpha).Raw(">>>>").Raw({0, 0, 0, 0, 1, 2})),
         S_OK,
         parse,
         {CLSID_LtAlpha}},
        {"length with a marker byte",
         withBeta(Golden().Record(CATID_LtCategory, ComponentBody(CLSID_LtAlpha, "A", "/a"),
                                  318 - 16 - 21)),
         S_OK,
         "",
         {CLSID_LtAlpha, CLSID_LtBeta}},
        {"marker in a name",
         withBeta(Golden().Record(CATID_LtCategory, ComponentBody(CLSID_LtAlpha, "a>>>>b", "/a"))),
         S_OK,
         parse,
         {}},
        {"sixteen pins",
         withBeta(Golden().Raw(alpha).Record(
             CATID_LtCategory, ComponentBody(CLSID_LtGamma, "G", "/g").U32(1).U32(0).U32(16))),
         S_OK,
         parse,
         {CLSID_LtAlpha}},
        {"type count beyond the span",
         withBeta(Golden().Record(CATID_LtCategory, ComponentBody(CLSID_LtGamma, "G", "/g")
                                                        .U32(1)
                                                        .U32(0)
                                                        .U32(1)
                                                        .Str("in")
                                                        .U8(0)
                                                        .U32(0xFFFFFFFF))),
         S_OK,
         parse,
         {}},
        {"filter data cut short",
         withBeta(
             Golden().Record(CATID_LtCategory, ComponentBody(CLSID_LtGamma, "G", "/g").U32(1))),
         S_OK,
         parse,
         {}},
        {"name without terminator",
         withBeta(Golden().Record(CATID_LtCategory, Body().Guid(CLSID_LtGamma).Raw("Gamma"))),
         S_OK,
         parse,
         {}},
        {"file map size 32",
         withBeta(Golden().Raw(alpha).Record(ledger::GUID_RavoFileExpMap,
                                             Body().Str(".mp4").U32(32).Zeros(32))),
         S_OK,
         parse,
         {CLSID_LtAlpha}},
        {"protocol count beyond the span",
         withBeta(Golden().Record(ledger::GUID_RavoProtocolMap,
                                  Body().Str("rtsp").Guid(CLSID_LtAlpha).U32(0x7FFFFFFF))),
         S_OK,
         parse,
         {}},
        {"media type index out of range",
         withBeta(Golden().Record(ledger::GUID_RavoMediaTypeMap,
                                  Body().Zeros(48).U32(1).U32(1).Str("x"))),
         S_OK,
         parse,
         {}},
        {"media type index twice",
         withBeta(Golden().Record(ledger::GUID_RavoMediaTypeMap,
                                  Body().Zeros(48).U32(2).U32(0).Str("x").U32(0).Str("y"))),
         S_OK,
         parse,
         {}},
        {"media type count beyond the span",
         withBeta(Golden().Record(ledger::GUID_RavoMediaTypeMap, Body().Zeros(48).U32(0xFFFFFFF0))),
         S_OK,
         parse,
         {}},
        {"component body in a map kind",
         withBeta(
             Golden().Record(ledger::GUID_RavoFileExpMap, ComponentBody(CLSID_LtGamma, "G", "/g"))),
         S_OK,
         parse,
         {}},
        {"twelve zero bytes are filter data",
         withBeta(
             Golden().Record(CATID_LtCategory, ComponentBody(CLSID_LtGamma, "G", "/g").Zeros(12))),
         S_OK,
         "",
         {CLSID_LtGamma, CLSID_LtBeta}},
    };
    return cases;
}

TEST(ManagerLoading, ResultsTextsAndRecordsPerFile) {
    for (const LoadCase& c : LoadCases()) {
        SCOPED_TRACE(c.name);
        std::string path = lt::ScratchFile("load");
        lt::WriteBytes(path, c.bytes);
        // A new manager for each case, because records from an earlier load would stay in the same
        // one.
        lt::Manager m;
        EXPECT_EQ(m->SetRegisterFile(lt::Wide(path).c_str()), c.result);
        EXPECT_EQ(lt::Narrow(lt::LastError(m.p)), c.text);
        for (const GUID& g : {CLSID_LtAlpha, CLSID_LtBeta, CLSID_LtGamma}) {
            bool expected = std::find(c.found.begin(), c.found.end(), g) != c.found.end();
            // An empty file answers S_OK but loads nothing, so its lookups fail with E_FAIL just
            // as after a refused file.
            if (c.bytes.empty() || c.result != S_OK) {
                DWORD n = 0;
                EXPECT_EQ(m->GetComponentName(g, nullptr, nullptr, &n), E_FAIL);  // nothing loaded
            } else {
                // Checks both directions: listed components have a name, and the others must not
                // be found.
                EXPECT_EQ(!lt::NameOf(m.p, g).empty(), expected);
            }
        }
    }
}

// The manager closes the file after reading, so a second call reads it again and adds its records
// without looking for duplicates. In register mode the file is still open and the second call
// reads nothing.
TEST(ManagerLoading, ASecondLoadInManagerModeAppendsAgain) {
    std::string path = lt::ScratchFile("twice");
    lt::WriteBytes(
        path,
        Golden().Record(CATID_LtCategory, ComponentBody(CLSID_LtAlpha, "A", "/a.so")).Bytes());
    lt::Manager m;
    ASSERT_EQ(m->SetRegisterFile(lt::Wide(path).c_str()), S_OK);
    ASSERT_EQ(m->SetRegisterFile(lt::Wide(path).c_str()), S_OK);
    IRavoEnumComponent* e = nullptr;
    ASSERT_EQ(m->EnumCategoryComponents(CATID_LtCategory, 0, &e), S_OK);
    // The same CLSID is listed twice, once for each load.
    EXPECT_EQ(lt::Drain(e).size(), 2u);
}

}  // namespace
