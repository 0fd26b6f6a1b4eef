// Shared helpers of the manager tests: scratch files, module paths, a byte
// builder for registry files written independently of the manager, and
// small wrappers over the manager's exports.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interfaces/ravoledger.h"
#include "testsupport/bytes.h"
#include "modules/lt_shared.h"

extern "C" {
HRESULT Ravo_CreateCOMManager(IRavoledger** manager);
HRESULT Ravo_CreateCOMReader(IRavoCOMReader** reader);
HRESULT Ravo_CreateRegister(IRavoRegister** reg);
HRESULT DllGetVersion(DWORD* version);
}

namespace lt {

const std::string& ScratchDir();
// A fresh file name in the scratch folder.
std::string ScratchFile(const char* stem);
using testsupport::ReadBytes;
using testsupport::WriteBytes;
bool FileExists(const std::string& path);

// Absolute path of a test module (lt_comp_a, lt_sub, ...) or of a module of bin/.
std::string ModulePath(const char* name);
std::string BinModulePath(const char* name);
std::u16string Wide(const std::string& text);
std::string Narrow(const std::u16string& text);

// Registry file bytes, built by hand.
class Golden {
public:
    Golden& Raw(const std::vector<BYTE>& bytes);
    Golden& Raw(const char* text);
    // A record: marker, L = 16 + body + padding, kind, body, padding zeros.
    Golden& Record(REFGUID kind, const std::vector<BYTE>& body, DWORD padding = 0);
    // A record with the L given as is.
    Golden& RecordWithLength(REFGUID kind, const std::vector<BYTE>& body, DWORD length);
    const std::vector<BYTE>& Bytes() const { return bytes_; }

private:
    std::vector<BYTE> bytes_;
};

// Body pieces.
class Body {
public:
    Body& U32(DWORD v);
    Body& U8(BYTE v);
    Body& Guid(REFGUID g);
    Body& Str(const char* s);
    Body& Zeros(size_t n);
    Body& Raw(const char* text);  // without its terminator
    // A pin entry: name, flags (bMany 1, bOutput 2, bRendered 4, bZero 8), types (major, subtype
    // pairs).
    Body& Pin(const char* name, BYTE flags, std::vector<GUID> types);
    operator const std::vector<BYTE>&() const { return bytes_; }
    size_t Size() const { return bytes_.size(); }

private:
    std::vector<BYTE> bytes_;
};

// A component body: CLSID, name, path and, when merit is given, filter data.
Body ComponentBody(REFCLSID clsid, const char* name, const std::string& path);

// Holds a module loaded by the test so that its settings live while the
// manager loads and frees it.
class HeldModule {
public:
    explicit HeldModule(const std::string& path);
    ~HeldModule();
    template <class F>
    F Get(const char* name) const {
        return reinterpret_cast<F>(Symbol(name));
    }
    void Release();

private:
    void* Symbol(const char* name) const;
    void* handle_;
};
bool IsLoaded(const std::string& path);

struct Manager {
    IRavoledger* p = nullptr;
    Manager();
    ~Manager();
    void Reset();
    IRavoledger* operator->() const { return p; }
};

std::u16string LastError(IUnknown* object);
// The items of an enumerator, in order (the enumerator is released).
struct Item {
    GUID clsid;
    std::u16string description;
    GUID category;
    DWORD merit;
};
std::vector<Item> Drain(IRavoEnumComponent* e);
std::string NameOf(IRavoledger* manager, REFCLSID clsid);  // "" when unknown

}  // namespace lt
