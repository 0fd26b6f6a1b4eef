/*
 * Supplies the registry tests with scratch names, hand-built registry bytes and wrappers that own
 * modules and manager objects. Body assembles the fields of one record, and Golden frames such
 * bodies with marker, length and kind, so expected files do not depend on the code under test. The
 * text helpers ask for a length first and then fetch into a buffer of that size. Drain releases
 * the enumerator passed to it, while the other helpers leave the caller's reference alone.
 */
#include "support.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "ravobase/ravobase.h"
#include "testsupport/host_root.h"

namespace lt {
namespace {

// Initialised for its side effect: the scratch root is in place before main starts any test.
[[maybe_unused]] const bool kHostRoot = testsupport::UseScratchHostRoot("ledger");

// Writes the low byte first whatever the host's order: 0x600000 becomes 00 00 60 00.
void PutU32(std::vector<BYTE>& b, DWORD v) {
    for (int i = 0; i < 4; ++i) b.push_back(BYTE(v >> (8 * i)));
}

}  // namespace

const std::string& ScratchDir() { return testsupport::ScratchHostRoot(); }

std::string ScratchFile(const char* stem) {
    static int serial = 0;
    return ScratchDir() + "/" + stem + "-" + std::to_string(++serial) + ".reg";
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

static std::string SoPath(const char* dir, const char* name) {
    std::string path(dir);
    path.append("/").append(name).append(".so");
    return path;
}

std::string ModulePath(const char* name) { return SoPath(LT_MODULE_DIR, name); }
std::string BinModulePath(const char* name) { return SoPath(LT_BIN_DIR, name); }

std::u16string Wide(const std::string& text) {
    std::u16string out;
    // Going through unsigned char stops a byte above 0x7F from being sign-extended into a 0xFFxx
    // unit.
    for (unsigned char c : text) out.push_back(c);  // the tests use ASCII text
    return out;
}

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out.push_back(static_cast<char>(c));
    return out;
}

Golden& Golden::Raw(const std::vector<BYTE>& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

Golden& Golden::Raw(const char* text) {
    bytes_.insert(bytes_.end(), text, text + std::char_traits<char>::length(text));
    return *this;
}

// The length is written unchecked, so a test can state one that disagrees with the body.
Golden& Golden::RecordWithLength(REFGUID kind, const std::vector<BYTE>& body, DWORD length) {
    Raw(">>>>");
    PutU32(bytes_, length);
    Body k;
    k.Guid(kind);
    Raw(k);
    return Raw(body);
}

// Padding counts in the length, but the marker and the length field do not: a 10-byte body with 6
// of padding gives 16 + 10 + 6 = 32, and 40 bytes are appended.
Golden& Golden::Record(REFGUID kind, const std::vector<BYTE>& body, DWORD padding) {
    RecordWithLength(kind, body, static_cast<DWORD>(16 + body.size() + padding));
    bytes_.insert(bytes_.end(), padding, 0);
    return *this;
}

Body& Body::U32(DWORD v) {
    PutU32(bytes_, v);
    return *this;
}

Body& Body::U8(BYTE v) {
    bytes_.push_back(v);
    return *this;
}

// The first three fields go low byte first and Data4 in its own order, 16 bytes in all.
Body& Body::Guid(REFGUID g) {
    U32(g.Data1);
    bytes_.push_back(BYTE(g.Data2));
    bytes_.push_back(BYTE(g.Data2 >> 8));
    bytes_.push_back(BYTE(g.Data3));
    bytes_.push_back(BYTE(g.Data3 >> 8));
    bytes_.insert(bytes_.end(), g.Data4, g.Data4 + 8);
    return *this;
}

// The terminator is included, so ".ts" takes four bytes.
Body& Body::Str(const char* s) {
    bytes_.insert(bytes_.end(), s, s + std::char_traits<char>::length(s) + 1);
    return *this;
}

Body& Body::Raw(const char* text) {
    bytes_.insert(bytes_.end(), text, text + std::char_traits<char>::length(text));
    return *this;
}

Body& Body::Zeros(size_t n) {
    bytes_.insert(bytes_.end(), n, 0);
    return *this;
}

// Types are a flat list of pairs, so four GUIDs are written with a count of 2. The list must have
// an even length.
Body& Body::Pin(const char* name, BYTE flags, std::vector<GUID> types) {
    Str(name).U8(flags).U32(static_cast<DWORD>(types.size() / 2));
    for (const GUID& g : types) Guid(g);
    return *this;
}

Body ComponentBody(REFCLSID clsid, const char* name, const std::string& path) {
    Body b;
    b.Guid(clsid).Str(name).Str(path.c_str());
    return b;
}

HeldModule::HeldModule(const std::string& path)
    : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    // A failed load marks the test as failed but does not stop it; Symbol then returns null.
    EXPECT_NE(handle_, nullptr) << path << ": " << dlerror();
}
HeldModule::~HeldModule() { Release(); }
void HeldModule::Release() {
    if (handle_) dlclose(handle_);
    // Clearing the handle lets an early Release be followed by the destructor without a second
    // dlclose.
    handle_ = nullptr;
}
void* HeldModule::Symbol(const char* name) const {
    // The check matters because glibc takes a null handle as RTLD_DEFAULT and would search the
    // whole process.
    return handle_ ? dlsym(handle_, name) : nullptr;
}

bool IsLoaded(const std::string& path) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD loads nothing, but a hit still adds a reference that must be given back.
    if (h) dlclose(h);
    return h != nullptr;
}

Manager::Manager() { EXPECT_EQ(Ravo_CreateCOMManager(&p), S_OK); }
Manager::~Manager() { Reset(); }
void Manager::Reset() {
    if (p) p->Release();
    p = nullptr;
}

std::u16string LastError(IUnknown* object) {
    IRavoLastError* e = nullptr;
    if (FAILED(object->QueryInterface(IID_IRavoLastError, reinterpret_cast<void**>(&e))))
        return u"<none>";
    DWORD n = 0;
    e->GetLastError(nullptr, &n);
    std::u16string text(n, u'\0');
    if (n) e->GetLastError(text.data(), &n);
    e->Release();
    // The reported length includes the terminator, which is dropped here.
    if (!text.empty()) text.pop_back();
    return text;
}

std::vector<Item> Drain(IRavoEnumComponent* e) {
    std::vector<Item> items;
    if (!e) return items;
    for (;;) {
        RavoComponentItem* item = nullptr;
        ULONG fetched = 0;
        if (e->Next(1, &item, &fetched) != S_OK || fetched != 1) break;
        // The fields are copied before the item and its description are freed separately.
        items.push_back({item->clsid, item->description ? item->description : u"", item->category,
                         item->merit});
        Ravo_Free(item->description);
        Ravo_Free(item);
    }
    e->Release();
    return items;
}

std::string NameOf(IRavoledger* manager, REFCLSID clsid) {
    DWORD n = 0;
    if (FAILED(manager->GetComponentName(clsid, nullptr, nullptr, &n)) || n == 0) return "";
    std::u16string text(n, u'\0');
    if (FAILED(manager->GetComponentName(clsid, nullptr, text.data(), &n))) return "";
    text.resize(Ravo_StrlenW(text.c_str()));
    return Narrow(text);
}

}  // namespace lt
