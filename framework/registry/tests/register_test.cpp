// Registration into the registry file, byte for byte, and unregistration.
#include "../src/store.h"
#include "fixtures.h"

namespace {

using lt::Body;
using lt::ComponentBody;
using lt::Golden;

// Each test gets a fresh fixture, and its members are built in declaration order, so the paths
// must stay above the modules that load them. The two held modules keep their libraries mapped for
// the whole test. The settings passed to Configure live in the module, and they would be lost if
// the register object's own load and free were the only ones.
class Registration : public ::testing::Test {
protected:
    std::string pathA = lt::ModulePath("lt_comp_a");
    std::string pathB = lt::ModulePath("lt_comp_b");
    lt::HeldModule a{pathA};
    lt::HeldModule b{pathB};
    // Only a name is made here. The file itself comes into being when a test writes it or a
    // registration saves into it.
    std::string file = lt::ScratchFile("reg");
};

TEST_F(Registration, WritesTheExpectedRecordsAndReadsThemBack) {
    RavoRegisterInfoItem mp4 = lt::MakeFileExp(".mp4", GUID_NULL, GUID_NULL);
    RavoRegisterInfoItem ts = lt::MakeFileExp(".ts", MEDIATYPE_Video, MEDIASUBTYPE_RGB24);
    RavoRegisterInfoItem rtsp = lt::MakeProtocol();
    RavoRegisterInfoItem media = lt::MakeMediaType();
    // This item and unknownType below must leave no trace. The expected bytes hold neither a
    // ".bad" record nor a second ".mp4" one, and the call still returns S_OK.
    RavoRegisterInfoItem reservedSet = lt::MakeFileExp(".bad", GUID_NULL, GUID_NULL);
    reservedSet.fileExp.reserved = 1;
    RavoRegisterInfoItem unknownType = mp4;
    unknownType.type = 9;
    lt::CompSettings s;
    s.templates = lt::kAlphaBeta;
    s.count = 2;
    s.categories = lt::kAlphaBetaCategories;
    // The order is mixed on purpose to show that records do not follow it: rtsp comes before ts
    // here, yet the file lists both file extensions first, then the protocol, then the media type.
    s.exItems = {&mp4, &rtsp, &reservedSet, &ts, &unknownType, &media};
    lt::Configure(a, s);
    EXPECT_EQ(lt::RegisterInto(file, {pathA}), std::vector<HRESULT>{S_OK});

    // A component with filter data carries version, merit and pin count after its path, while
    // Beta, which has none, ends at the path. The two extension records show how absent types are
    // stored: ".mp4" declares 16 bytes of GUIDs and is followed by 32 zero bytes, while ".ts"
    // declares 48 and fills them all.
    std::vector<BYTE> expected =
        Golden()
            .Record(CLSID_ActiveMovieCategories,
                    ComponentBody(CLSID_LtAlpha, "Alpha", pathA)
                        .U32(1)
                        .U32(0x600000)
                        .U32(3)
                        .Pin("In", 4, {MEDIATYPE_Video, GUID_NULL, MEDIATYPE_Audio, GUID_NULL})
                        .Pin("Out1", 2, {MEDIATYPE_Video, MEDIASUBTYPE_RGB24})
                        .Pin("Out2", 3, {}))
            .Record(CATID_LtCategory, ComponentBody(CLSID_LtBeta, "Beta", pathA))
            .Record(ledger::GUID_RavoFileExpMap, Body().Str(".mp4").U32(16).Guid(CLSID_LtAlpha), 32)
            .Record(ledger::GUID_RavoFileExpMap, Body()
                                                     .Str(".ts")
                                                     .U32(48)
                                                     .Guid(CLSID_LtAlpha)
                                                     .Guid(MEDIATYPE_Video)
                                                     .Guid(MEDIASUBTYPE_RGB24))
            .Record(ledger::GUID_RavoProtocolMap,
                    Body().Str("rtsp").Guid(CLSID_LtAlpha).U32(2).Str(".sdp").Str(".mp4"))
            .Record(ledger::GUID_RavoMediaTypeMap, Body()
                                                       .Guid(MEDIATYPE_Video)
                                                       .Guid(MEDIASUBTYPE_RGB24)
                                                       .Guid(GUID_NULL)
                                                       .U32(2)
                                                       .U32(0)
                                                       .Str("one")
                                                       .U32(1)
                                                       .Str("two"))
            .Bytes();
    // The whole file is compared, so an extra record, a changed order or different padding fails
    // here as well as a wrong field.
    EXPECT_EQ(lt::ReadBytes(file), expected);

    // Read back: the components are known, and only the one with filter
    // data is listed by EnumAllComponents.
    lt::Manager m;
    ASSERT_EQ(m->SetRegisterFile(lt::Wide(file).c_str()), S_OK);
    EXPECT_EQ(lt::LastError(m.p), u"");
    EXPECT_EQ(lt::NameOf(m.p, CLSID_LtAlpha), "Alpha");
    EXPECT_EQ(lt::NameOf(m.p, CLSID_LtBeta), "Beta");
    IRavoCOMReader* reader = nullptr;
    // The reader is a second interface of the same manager and holds its own reference, which is
    // why it is released before the manager is reset. The enumerator needs no release here because
    // Drain does it.
    ASSERT_EQ(m.p->QueryInterface(IID_IRavoCOMReader, reinterpret_cast<void**>(&reader)), S_OK);
    IRavoEnumComponent* e = nullptr;
    ASSERT_EQ(reader->EnumAllComponents(&e), S_OK);
    std::vector<lt::Item> all = lt::Drain(e);
    // Beta was found by name above but is missing from this list, since its record stops after the
    // path.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].clsid, CLSID_LtAlpha);
    EXPECT_EQ(all[0].description, u"FriendlyName:Alpha");
    EXPECT_EQ(all[0].category, CLSID_ActiveMovieCategories);
    EXPECT_EQ(all[0].merit, 0x600000u);
    reader->Release();
    // The manager is let go before a register object opens and rewrites the same file.
    m.Reset();

    // Read in register mode and written back after a change that cancels
    // out: the same bytes.
    lt::CompSettings gamma;
    static const CFactoryTemplate kGamma[] = {
        {u"Gamma", &CLSID_LtGamma, nullptr, nullptr, nullptr}};
    gamma.templates = kGamma;
    gamma.count = 1;
    lt::Configure(b, gamma);
    IRavoRegister* reg = nullptr;
    ASSERT_EQ(Ravo_CreateRegister(&reg), S_OK);
    ASSERT_EQ(reg->SetRegisterFile(lt::Wide(file).c_str()), S_OK);
    ASSERT_EQ(reg->Register(lt::Wide(pathB).c_str()), S_OK);
    // The result is not checked; the byte comparison below shows whether Gamma went away again and
    // the other records kept their order and padding. The file is read after the last Release, so
    // the check covers everything the object wrote up to its end.
    reg->Unregister(lt::Wide(pathB).c_str());
    reg->Release();
    EXPECT_EQ(lt::ReadBytes(file), expected);
}

TEST_F(Registration, ReplacesClsidsAndUnregistersByExactPath) {
    // One module offers the same CLSID twice. The later template wins, so "Second" is the name
    // expected in the file.
    static const CFactoryTemplate kTwice[] = {
        {u"First", &CLSID_LtAlpha, nullptr, nullptr, nullptr},
        {u"Second", &CLSID_LtAlpha, nullptr, nullptr, nullptr},
        {u"Gamma", &CLSID_LtGamma, nullptr, nullptr, nullptr},
    };
    // The other module claims Alpha too, which lets the test move a CLSID from one path to
    // another.
    static const CFactoryTemplate kAlphaAgain[] = {
        {u"Other", &CLSID_LtAlpha, nullptr, nullptr, nullptr}};
    lt::CompSettings sa, sb;
    sa.templates = kTwice;
    sa.count = 3;
    sb.templates = kAlphaAgain;
    sb.count = 1;
    lt::Configure(a, sa);
    lt::Configure(b, sb);

    std::string upper = pathA;
    // rfind picks the last match, so only the file name changes case even if a folder above it has
    // the same text. The 9 is the length of "lt_comp_a".
    upper.replace(upper.rfind("lt_comp_a"), 9, "LT_COMP_A");
    lt::RegisterInto(file, {pathA, pathA});  // twice: one record per template
    // Three templates registered in two passes end as two records, because a CLSID has one record
    // however often it is registered.
    std::vector<BYTE> once =
        Golden()
            .Record(CLSID_ActiveMovieCategories, ComponentBody(CLSID_LtAlpha, "Second", pathA))
            .Record(CLSID_ActiveMovieCategories, ComponentBody(CLSID_LtGamma, "Gamma", pathA))
            .Bytes();
    EXPECT_EQ(lt::ReadBytes(file), once);

    IRavoRegister* reg = nullptr;
    ASSERT_EQ(Ravo_CreateRegister(&reg), S_OK);
    ASSERT_EQ(reg->SetRegisterFile(lt::Wide(file).c_str()), S_OK);
    // A path that matches no record is not an error, so S_OK alone does not tell that something
    // was removed.
    EXPECT_EQ(reg->Unregister(lt::Wide(upper).c_str()), S_OK);  // case differs: nothing removed
    ASSERT_EQ(reg->Register(lt::Wide(pathB).c_str()), S_OK);    // takes Alpha over
    reg->Release();
    // Alpha now follows Gamma: taking a CLSID over drops the old record and puts the new one at
    // the end instead of overwriting it in place.
    EXPECT_EQ(lt::ReadBytes(file),
              Golden()
                  .Record(CLSID_ActiveMovieCategories, ComponentBody(CLSID_LtGamma, "Gamma", pathA))
                  .Record(CLSID_ActiveMovieCategories, ComponentBody(CLSID_LtAlpha, "Other", pathB))
                  .Bytes());

    // A new object reads back what the previous one saved, so this removal works on the stored
    // records and not on state left in memory.
    ASSERT_EQ(Ravo_CreateRegister(&reg), S_OK);
    ASSERT_EQ(reg->SetRegisterFile(lt::Wide(file).c_str()), S_OK);
    // Gamma is the only record still carrying pathA. Alpha stays because its record now names
    // pathB, although module A once registered it.
    EXPECT_EQ(reg->Unregister(lt::Wide(pathA).c_str()), S_OK);
    reg->Release();
    EXPECT_EQ(lt::ReadBytes(file),
              Golden()
                  .Record(CLSID_ActiveMovieCategories, ComponentBody(CLSID_LtAlpha, "Other", pathB))
                  .Bytes());
}

TEST_F(Registration, FailuresAndTheirTexts) {
    IRavoRegister* reg = nullptr;
    ASSERT_EQ(Ravo_CreateRegister(&reg), S_OK);
    EXPECT_EQ(reg->Register(lt::Wide(pathA).c_str()), E_FAIL);  // no file yet
    EXPECT_EQ(reg->Unregister(lt::Wide(pathA).c_str()), E_FAIL);
    // A null path is reported as E_POINTER even though no file has been set, so this check comes
    // ahead of the one that gave E_FAIL above.
    EXPECT_EQ(reg->Register(nullptr), E_POINTER);
    // Naming a file that this test has not written yet succeeds.
    ASSERT_EQ(reg->SetRegisterFile(lt::Wide(file).c_str()), S_OK);

    std::string missing = lt::ScratchDir() + "/absent.so";
    EXPECT_EQ(reg->Register(lt::Wide(missing).c_str()), E_INVALIDARG);
    EXPECT_EQ(lt::Narrow(lt::LastError(reg)), "can NOT loadlibrary:" + missing);

    // This module loads but lacks the needed export, which gives a code and text different from
    // those of a file that cannot be loaded. Each text is read right after its call, before the
    // next failure can replace it.
    EXPECT_EQ(reg->Register(lt::Wide(lt::ModulePath("lt_plain")).c_str()), RAVO_E_NO_REGISTER_INFO);
    EXPECT_EQ(lt::LastError(reg), u"This library has no the function DllGetRegisterInfo");

    lt::CompSettings failing;
    // The module's own result must come back unchanged from Register and also appear in
    // hexadecimal in the error text.
    failing.registerInfoResult = E_ACCESSDENIED;
    lt::Configure(a, failing);
    EXPECT_EQ(reg->Register(lt::Wide(pathA).c_str()), E_ACCESSDENIED);
    EXPECT_EQ(lt::LastError(reg), u"the function DllGetRegisterInfo return failed: 0x80070005");
    reg->Release();

    lt::Manager m;
    // The manager does hand out the register interface, but both calls on it answer E_NOTIMPL.
    // Only an object from Ravo_CreateRegister can change a file.
    EXPECT_EQ(m.p->QueryInterface(IID_IRavoRegister, reinterpret_cast<void**>(&reg)), S_OK);
    EXPECT_EQ(reg->Register(lt::Wide(pathA).c_str()), E_NOTIMPL);
    EXPECT_EQ(reg->Unregister(lt::Wide(pathA).c_str()), E_NOTIMPL);
    reg->Release();
}

TEST_F(Registration, RefusesTemplatesWhoseRecordsCouldNotBeReadBack) {
    std::vector<AMOVIESETUP_PIN> pins(16, lt::kAlphaPins[2]);
    // The filter points into the pins vector, so the vector must keep its size and outlive the
    // registration. The count of 16 has to match its length.
    AMOVIESETUP_FILTER many = {&CLSID_LtAlpha, u"Many", 0x600000, 16, pins.data()};
    // Two templates are refused for different reasons, the first for its pins and the second for a
    // name containing the four characters that open every record. Gamma comes last to show that a
    // refusal does not stop the ones after it.
    const CFactoryTemplate templates[] = {
        {u"Many", &CLSID_LtAlpha, nullptr, nullptr, &many},
        {u"Bad>>>>Name", &CLSID_LtBeta, nullptr, nullptr, nullptr},
        {u"Gamma", &CLSID_LtGamma, nullptr, nullptr, nullptr},
    };
    lt::CompSettings s;
    s.templates = templates;
    s.count = 3;
    lt::Configure(a, s);
    std::u16string error;
    // The call reports E_FAIL although Gamma is stored, so a failed result does not mean an
    // unchanged file. The text names the later of the two refused components.
    EXPECT_EQ(lt::RegisterInto(file, {pathA}, &error), std::vector<HRESULT>{E_FAIL});
    EXPECT_EQ(lt::Narrow(error),
              "The component Bad>>>>Name cannot be registered: its record could not be read back");
    EXPECT_EQ(lt::ReadBytes(file),
              Golden()
                  .Record(CLSID_ActiveMovieCategories, ComponentBody(CLSID_LtGamma, "Gamma", pathA))
                  .Bytes());
}

TEST_F(Registration, AFileWithAnUnreadableRecordIsNeverRewritten) {
    // The middle record goes on after its path with a single number and then ends, so its filter
    // data is cut short. Readable records stand on both sides of it.
    std::vector<BYTE> bytes =
        Golden()
            .Record(CATID_LtCategory, ComponentBody(CLSID_LtAlpha, "A", "/a.so"))
            .Record(CATID_LtCategory, ComponentBody(CLSID_LtGamma, "G", "/g").U32(1))
            .Record(CATID_LtCategory, ComponentBody(CLSID_LtBeta, "B", "/b.so"))
            .Bytes();
    lt::WriteBytes(file, bytes);
    lt::CompSettings s;
    s.templates = lt::kAlphaBeta;
    s.count = 1;
    lt::Configure(a, s);
    IRavoRegister* reg = nullptr;
    ASSERT_EQ(Ravo_CreateRegister(&reg), S_OK);
    // Setting the file still returns S_OK; the unreadable record shows only in the error text.
    ASSERT_EQ(reg->SetRegisterFile(lt::Wide(file).c_str()), S_OK);
    EXPECT_EQ(lt::LastError(reg), u"Parsing register file failed");
    EXPECT_EQ(reg->Register(lt::Wide(pathA).c_str()), E_FAIL);
    EXPECT_EQ(lt::LastError(reg),
              u"The register file holds a record that cannot be read; it is not rewritten");
    // This path matches the first, readable record. Even so, the following Save returns S_OK and
    // leaves every byte as it was.
    reg->Unregister(u"/a.so");
    EXPECT_EQ(reg->Save(), S_OK);
    reg->Release();
    EXPECT_EQ(lt::ReadBytes(file), bytes);
}

TEST_F(Registration, SubManagerModulesGetTheirObjectAtRegistration) {
    std::string sub = lt::ModulePath("lt_sub");
    // The fixture does not hold this module, so the test does. Otherwise it could be unloaded
    // between the two readings and its counters would start afresh.
    lt::HeldModule held(sub);
    LtSubStats before{};
    held.Get<PFN_LtSub_GetStats>("LtSub_GetStats")(&before);
    lt::RegisterInto(file, {sub});
    LtSubStats after{};
    held.Get<PFN_LtSub_GetStats>("LtSub_GetStats")(&after);
    // Call counts are compared as differences because the module may have been used earlier in the
    // same process.
    EXPECT_EQ(after.setFileCalls, before.setFileCalls + 1);
    EXPECT_EQ(std::string(after.lastFile), file);
    EXPECT_EQ(after.saveCalls, before.saveCalls + 1);
    EXPECT_EQ(after.liveObjects, 0);  // given up in its own Save
    EXPECT_EQ(
        lt::ReadBytes(file),
        Golden()
            .Record(CATID_RavoSubManager, ComponentBody(CLSID_LtSubManager, "Lt Sub Manager", sub))
            .Bytes());
}

}  // namespace
