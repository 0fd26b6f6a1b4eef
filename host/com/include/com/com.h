// COM basics: result codes, IUnknown, IClassFactory, IID traits, GUID text,
// the task allocator and BSTR.
#pragma once

#include "win32/types.h"

// Interfaces are abstract classes with no virtual destructor, so the slot
// order is the declaration order.
#define interface struct
// The method name goes in the first parentheses and the parameters follow, so
// STDMETHOD(LockServer)(BOOL lock) PURE becomes a pure virtual function returning HRESULT. The
// forms ending in an underscore take the return type first.
#define STDMETHOD(m) virtual HRESULT STDMETHODCALLTYPE m
#define STDMETHOD_(t, m) virtual t STDMETHODCALLTYPE m
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(t) t STDMETHODCALLTYPE
#define PURE = 0
#define STDAPI extern "C" HRESULT STDAPICALLTYPE

// The casts bring the unsigned literals to the signed HRESULT type, where failure codes with the
// top bit set are negative. S_FALSE is 1 and therefore a success, so comparing with S_OK is
// stricter than testing for failure.
#define S_OK static_cast<HRESULT>(0)
#define S_FALSE static_cast<HRESULT>(1)
#define E_NOTIMPL static_cast<HRESULT>(0x80004001u)
#define E_NOINTERFACE static_cast<HRESULT>(0x80004002u)
#define E_POINTER static_cast<HRESULT>(0x80004003u)
#define E_ABORT static_cast<HRESULT>(0x80004004u)
#define E_FAIL static_cast<HRESULT>(0x80004005u)
#define E_UNEXPECTED static_cast<HRESULT>(0x8000FFFFu)
#define E_ACCESSDENIED static_cast<HRESULT>(0x80070005u)
#define E_HANDLE static_cast<HRESULT>(0x80070006u)
#define E_OUTOFMEMORY static_cast<HRESULT>(0x8007000Eu)
#define E_INVALIDARG static_cast<HRESULT>(0x80070057u)
#define E_PENDING static_cast<HRESULT>(0x8000000Au)
#define CLASS_E_NOAGGREGATION static_cast<HRESULT>(0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE static_cast<HRESULT>(0x80040111u)
#define REGDB_E_CLASSNOTREG static_cast<HRESULT>(0x80040154u)
#define REGDB_E_READREGDB static_cast<HRESULT>(0x80040150u)
#define REGDB_E_WRITEREGDB static_cast<HRESULT>(0x80040151u)
#define CO_E_NOTINITIALIZED static_cast<HRESULT>(0x800401F0u)
#define CO_E_CLASSSTRING static_cast<HRESULT>(0x800401F3u)
#define CO_E_DLLNOTFOUND static_cast<HRESULT>(0x800401F8u)
#define CO_E_ERRORINDLL static_cast<HRESULT>(0x800401F9u)
#define SELFREG_E_CLASS static_cast<HRESULT>(0x80040201u)
#define DISP_E_UNKNOWNNAME static_cast<HRESULT>(0x80020006u)
#define DISP_E_MEMBERNOTFOUND static_cast<HRESULT>(0x80020003u)
#define DISP_E_TYPEMISMATCH static_cast<HRESULT>(0x80020005u)
#define DISP_E_BADPARAMCOUNT static_cast<HRESULT>(0x8002000Eu)
#define DISP_E_PARAMNOTOPTIONAL static_cast<HRESULT>(0x8002000Fu)
#define DISP_E_BADVARTYPE static_cast<HRESULT>(0x80020008u)
#define DISP_E_EXCEPTION static_cast<HRESULT>(0x80020009u)
#define DISP_E_OVERFLOW static_cast<HRESULT>(0x8002000Au)
#define DISP_E_BADINDEX static_cast<HRESULT>(0x8002000Bu)
#define TYPE_E_ELEMENTNOTFOUND static_cast<HRESULT>(0x8002802Bu)
#define CONNECT_E_NOCONNECTION static_cast<HRESULT>(0x80040200u)
// This has the same value as SELFREG_E_CLASS, so a code alone cannot tell the two apart, and both
// cannot be case labels in one switch.
#define CONNECT_E_ADVISELIMIT static_cast<HRESULT>(0x80040201u)
#define CONNECT_E_CANNOTCONNECT static_cast<HRESULT>(0x80040202u)
#define OLE_E_BLANK static_cast<HRESULT>(0x80040007u)
#define STG_E_FILENOTFOUND static_cast<HRESULT>(0x80030002u)

// The IID of an interface type: each interface declares its own with
// RAVO_DECLARE_IID after its definition.
template <class T>
struct ravo_iid;
// Defines the IID constant and ties it to the type by specialising ravo_iid. Use it once per
// interface, at global scope, after the interface is defined; the closing semicolon comes from the
// place of use. The general template has no body, so asking for the IID of an undeclared interface
// fails to compile.
#define RAVO_DECLARE_IID(Itf, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)    \
    RAVO_DEFINE_GUID(IID_##Itf, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8); \
    template <>                                                             \
    struct ravo_iid<Itf> {                                                  \
        static constexpr const GUID& value = IID_##Itf;                     \
    }
// Drops one pointer level and then const or volatile, so IUnknown, IUnknown* and const IUnknown*
// all lead to IID_IUnknown.
#define __uuidof(T) (ravo_iid<std::remove_cv_t<std::remove_pointer_t<T>>>::value)
#define IID_PPV_ARGS(pp) __uuidof(**(pp)), reinterpret_cast<void**>(pp)

#include <type_traits>

// These three methods fill the first slots of every derived interface, so their order is part of
// the binary contract. An object is given up through Release and not with delete, as there is no
// virtual destructor.
interface IUnknown {
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) PURE;
    STDMETHOD_(ULONG, AddRef)() PURE;
    STDMETHOD_(ULONG, Release)() PURE;
};
typedef IUnknown* LPUNKNOWN;
RAVO_DECLARE_IID(IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x46);

// Its two methods take the slots after the three inherited ones.
interface IClassFactory : public IUnknown {
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** ppv) PURE;
    STDMETHOD(LockServer)(BOOL lock) PURE;
};
RAVO_DECLARE_IID(IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x00, 0x46);

RAVO_DEFINE_GUID(GUID_NULL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
#define CLSID_NULL GUID_NULL
#define IID_NULL GUID_NULL

// To the compiler this is a plain WCHAR pointer, so nothing stops a literal from being passed as
// one. The length functions and SysFreeString rely on the prefix and need a pointer that came from
// the Sys allocators, or null.
typedef WCHAR* BSTR;
typedef const WCHAR* LPCBSTR;

extern "C" {
RAVO_API LPVOID CoTaskMemAlloc(SIZE_T size);
RAVO_API LPVOID CoTaskMemRealloc(LPVOID p, SIZE_T size);
// Memory from the two functions above goes back through here and not through free or delete.
RAVO_API void CoTaskMemFree(LPVOID p);

// BSTR: a 4-byte byte-length prefix before the text, terminated.
RAVO_API BSTR SysAllocString(const OLECHAR* s);
RAVO_API BSTR SysAllocStringLen(const OLECHAR* s, UINT len);
// Here the length is in bytes, while SysAllocStringLen counts 16-bit units.
RAVO_API BSTR SysAllocStringByteLen(LPCSTR s, UINT len);
RAVO_API int SysReAllocString(BSTR* p, const OLECHAR* s);
RAVO_API void SysFreeString(BSTR s);
// Counts units without the terminator; the next function counts bytes, so a three-letter text
// gives 3 here and 6 there.
RAVO_API UINT SysStringLen(BSTR s);
RAVO_API UINT SysStringByteLen(BSTR s);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": 39 units with the terminator.
RAVO_API int StringFromGUID2(REFGUID guid, LPOLESTR out, int size);
RAVO_API HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* out);  // CoTaskMemFree the text
RAVO_API HRESULT StringFromIID(REFIID iid, LPOLESTR* out);
RAVO_API HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID out);
RAVO_API HRESULT IIDFromString(LPCOLESTR text, LPIID out);
}

namespace com {
// Parses "{...}" or the bare 36-character form; true on success.
RAVO_API bool ParseGuid(const char* text, GUID* out);
RAVO_API bool ParseGuidW(const WCHAR* text, GUID* out);
// Upper-case braced form, 38 characters + terminator.
RAVO_API void GuidToText(REFGUID guid, char out[39]);
}  // namespace com

// A reference-holding pointer for the layers and tests; not for the system's
// own classes, which count their references by hand.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    // Adds a reference of its own and leaves the caller's in place. For a pointer whose reference
    // should be taken over, use attach or let the callee fill put().
    ComPtr(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
    // The reference changes hands without touching the count, and the source is left null.
    ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    ~ComPtr() {
        if (p_) p_->Release();
    }
    ComPtr& operator=(const ComPtr& o) {
        // The copy takes its reference before the old one is dropped, so assigning an object to
        // itself cannot release the last reference midway. The old pointer is released when t goes
        // out of scope.
        ComPtr t(o);
        std::swap(p_, t.p_);
        return *this;
    }
    ComPtr& operator=(ComPtr&& o) noexcept {
        // The previous object is not released here; it passes to the source and lives until that
        // is destroyed or reset.
        std::swap(p_, o.p_);
        return *this;
    }
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Meant for out-parameters: the held reference is dropped first, and the callee is expected to
    // store a pointer that already carries one. It cannot be used to pass the current value in.
    T** put() {
        reset();
        return &p_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    void reset() {
        if (p_) {
            p_->Release();
            p_ = nullptr;
        }
    }
    // The caller becomes the owner of the reference and has to release it.
    T* detach() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }
    // Takes over the reference that p carries without adding one, so the caller must not release
    // it afterwards.
    void attach(T* p) {
        reset();
        p_ = p;
    }
    template <class U>
    HRESULT As(ComPtr<U>* out) const {
        // With a null source the result is E_POINTER and *out keeps what it held, because
        // put_void() is not evaluated. Otherwise *out is emptied before the query, even if the
        // query then fails.
        return p_ ? p_->QueryInterface(__uuidof(U), out->put_void()) : E_POINTER;
    }

private:
    T* p_ = nullptr;
};
