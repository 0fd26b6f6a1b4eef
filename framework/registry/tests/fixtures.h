// Templates and map entries the tests hand to their component modules.
#pragma once

#include "dshow/guids.h"
#include "support.h"

namespace lt {

// Holds the setup data for Alpha and Beta and the calls that pass it to a component module. A test
// fills a CompSettings, Configure sends it through the module's Lt_Configure export, and Stats
// reads back what the module counted. RegisterInto takes the other route and registers whole
// modules into a file. The arrays are namespace constants, so pointers to them stay valid for the
// whole run.
inline const AMOVIESETUP_MEDIATYPE kOutTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24}};
// One subtype is GUID_NULL and the other a null pointer, so whoever walks this list has to test
// the pointer before using it.
inline const AMOVIESETUP_MEDIATYPE kInTypes[] = {{&MEDIATYPE_Video, &GUID_NULL},
                                                 {&MEDIATYPE_Audio, nullptr}};
// Two outputs listed before the input.
inline const AMOVIESETUP_PIN kAlphaPins[] = {
    {u"Out1", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, kOutTypes},
    {u"Out2", FALSE, TRUE, FALSE, TRUE, nullptr, nullptr, 0, nullptr},
    {u"In", TRUE, FALSE, FALSE, FALSE, nullptr, nullptr, 2, kInTypes},
};
// The 3 has to follow the number of entries in kAlphaPins.
inline const AMOVIESETUP_FILTER kAlphaSetup = {&CLSID_LtAlpha, u"Alpha", 0x600000, 3, kAlphaPins};
// Beta has no filter setup, which covers a template without merit or pins.
inline const CFactoryTemplate kAlphaBeta[] = {
    {u"Alpha", &CLSID_LtAlpha, nullptr, nullptr, &kAlphaSetup},
    {u"Beta", &CLSID_LtBeta, nullptr, nullptr, nullptr},
};
// Runs parallel to kAlphaBeta, since a module gets a single count for templates and categories.
inline const GUID kAlphaBetaCategories[] = {GUID_NULL, CATID_LtCategory};

inline const char* const kRtspExtensions[] = {".sdp", ".mp4"};
inline const char* const kMediaStrings[] = {"one", "two"};
// The type tells which member is filled in, so the two have to be set together.
inline RavoRegisterInfoItem MakeFileExp(const char* ext, REFGUID major, REFGUID sub) {
    RavoRegisterInfoItem item{};
    item.type = RAVO_REGINFO_FILE_EXTENSION;
    item.fileExp = {ext, CLSID_LtAlpha, 0, major, sub};
    return item;
}
inline RavoRegisterInfoItem MakeProtocol() {
    RavoRegisterInfoItem item{};
    item.type = RAVO_REGINFO_PROTOCOL;
    item.protocol = {"rtsp", CLSID_LtAlpha, 0, 2, kRtspExtensions};
    return item;
}
inline RavoRegisterInfoItem MakeMediaType() {
    RavoRegisterInfoItem item{};
    item.type = RAVO_REGINFO_MEDIA_TYPE;
    item.mediaType = {{MEDIATYPE_Video, MEDIASUBTYPE_RGB24, GUID_NULL}, 0, 2, kMediaStrings};
    return item;
}

// Sets a component module's templates and behaviour.
struct CompSettings {
    const CFactoryTemplate* templates = nullptr;
    int count = 0;
    const GUID* categories = nullptr;
    HRESULT registerInfoResult = S_OK;
    HRESULT setManagerResult = S_OK;
    int factoryMode = LT_FACTORY_OBJECT;
    // Borrowed pointers: the items have to outlive the module's use of them.
    std::vector<RavoRegisterInfoItem*> exItems;
    GUID nested = GUID_NULL;
};

// Sends every setting each time, so a field left alone goes back to its default. The module is
// handed raw pointers to the arrays, which the caller keeps alive.
inline void Configure(const HeldModule& module, const CompSettings& s) {
    LtConfig c{s.templates,
               s.count,
               s.categories,
               s.registerInfoResult,
               s.setManagerResult,
               s.factoryMode,
               s.exItems.data(),
               static_cast<DWORD>(s.exItems.size()),
               s.nested};
    module.Get<PFN_Lt_Configure>("Lt_Configure")(&c);
}

// Returns a snapshot, so call it again after each action to see new counts.
inline LtStats Stats(const HeldModule& module) {
    LtStats s{};
    module.Get<PFN_Lt_GetStats>("Lt_GetStats")(&s);
    return s;
}

// Registers modules into a file through a register-mode object, released
// (and so saved) at the end; the result of each Register.
inline std::vector<HRESULT> RegisterInto(const std::string& file,
                                         const std::vector<std::string>& modules,
                                         std::u16string* error = nullptr) {
    std::vector<HRESULT> results;
    IRavoRegister* reg = nullptr;
    EXPECT_EQ(Ravo_CreateRegister(&reg), S_OK);
    EXPECT_EQ(reg->SetRegisterFile(Wide(file).c_str()), S_OK);
    // A module that fails does not stop the others, and the results keep the order of the modules.
    for (const std::string& m : modules) results.push_back(reg->Register(Wide(m).c_str()));
    // Has to be read before the Release below, which may end the object that holds the text.
    if (error) *error = LastError(reg);
    reg->Release();
    return results;
}

}  // namespace lt
