// Device monikers, their enumerator and the property bag they bind to.
#include "com/runtime.h"
#include "objects.h"
#include "store.h"
#include "win32/registry.h"

namespace dshow_rt {
namespace {

// Holds nothing but two strings built from the category and instance, so creating, comparing or
// hashing a moniker leaves the registry alone. Only the two Bind methods use the key.
class DeviceMoniker final : public RefCounted<IMoniker> {
public:
    DeviceMoniker(REFGUID category, const std::u16string& instance)
        : display_(u"@device:sw:" + GuidText(category) + u"\\" + instance),
          key_(InstanceKey(category, instance)) {}

    STDMETHODIMP GetClassID(CLSID*) override { return E_NOTIMPL; }
    // Both strings are const, so there is never a change to save.
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

    STDMETHODIMP BindToObject(IBindCtx*, IMoniker*, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        std::u16string text;
        CLSID clsid;
        // The class is looked up at each bind, not when the moniker is made. A missing key, a
        // value that is not text and text that does not parse as a CLSID give the same error.
        if (!ReadText(key_, u"CLSID", &text) || FAILED(CLSIDFromString(text.c_str(), &clsid)))
            return REGDB_E_CLASSNOTREG;
        return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, riid, ppv);
    }
    STDMETHODIMP BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // Only the property bag is offered here; even IID_IUnknown is refused.
        if (!IsEqualGUID(riid, IID_IPropertyBag)) return E_NOINTERFACE;
        // The bag starts with one reference, which passes to the caller, so no AddRef follows.
        IPropertyBag* bag = NewRegistryBag(key_);
        if (!bag) return E_OUTOFMEMORY;
        *ppv = bag;
        return S_OK;
    }
    STDMETHODIMP Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP ComposeWith(IMoniker*, BOOL, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP Enum(BOOL, IEnumMoniker** ppEnum) override {
        if (ppEnum) *ppEnum = nullptr;
        // Success with a null enumerator says that this moniker has no component parts.
        return S_OK;
    }
    STDMETHODIMP IsEqual(IMoniker* other) override {
        if (!other) return E_INVALIDARG;
        LPOLESTR name = nullptr;
        // Goes through the public interface, so a moniker of another implementation can be
        // compared too. One that yields no name counts as different, not as an error.
        if (FAILED(other->GetDisplayName(nullptr, nullptr, &name)) || !name) return S_FALSE;
        const bool same = display_ == name;
        CoTaskMemFree(name);
        return same ? S_OK : S_FALSE;
    }
    STDMETHODIMP Hash(DWORD* hash) override {
        if (!hash) return E_POINTER;
        DWORD h = 0;
        // Uses the same string as IsEqual, so equal monikers hash alike. The DWORD simply wraps on
        // long names; the text "ab" would give 97 * 31 + 98 = 3105.
        for (char16_t c : display_) h = h * 31 + c;
        *hash = h;
        return S_OK;
    }
    STDMETHODIMP IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return S_FALSE; }
    STDMETHODIMP GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
    STDMETHODIMP Inverse(IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP CommonPrefixWith(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP RelativePathTo(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override {
        if (!name) return E_POINTER;
        // The extra unit copies the terminator as well. The caller frees the buffer with
        // CoTaskMemFree, as IsEqual does above.
        const size_t bytes = (display_.size() + 1) * sizeof(WCHAR);
        *name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (!*name) return E_OUTOFMEMORY;
        std::memcpy(*name, display_.c_str(), bytes);
        return S_OK;
    }
    STDMETHODIMP ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker**) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP IsSystemMoniker(DWORD* kind) override {
        if (kind) *kind = 0;  // MKSYS_NONE
        return S_FALSE;
    }

private:
    const std::u16string display_;
    const std::u16string key_;
};

// Walks a fixed list of monikers. Each enumerator owns one reference to each entry and gives them
// back in its destructor, so whoever builds one must supply those references.
class MonikerEnum final : public RefCounted<IEnumMoniker> {
public:
    explicit MonikerEnum(std::vector<IMoniker*> monikers) : monikers_(std::move(monikers)) {}
    ~MonikerEnum() override {
        for (IMoniker* m : monikers_) m->Release();
    }
    STDMETHODIMP Next(ULONG count, IMoniker** out, ULONG* fetched) override {
        // The count may be left out only when at most one item is asked for, because then the
        // return code alone tells whether it was delivered.
        if (!out || (count > 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        while (n < count && at_ < monikers_.size()) {
            out[n] = monikers_[at_++];
            // The caller gets a reference of its own; the list keeps the one it holds.
            out[n]->AddRef();
            ++n;
        }
        if (fetched) *fetched = n;
        // With three monikers and at_ at 2, Next(2) delivers one, sets fetched to 1 and returns
        // S_FALSE. A count of 0 is met at once and returns S_OK.
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        const size_t left = monikers_.size() - at_;
        // Clamping to what is left keeps at_ from passing the end. With three monikers and at_ at
        // 2, Skip(5) moves to 3 and returns S_FALSE.
        at_ += count < left ? count : left;
        return count <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        at_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumMoniker** ppEnum) override {
        if (!ppEnum) return E_POINTER;
        // The copy will release each entry in its destructor, so the references are taken first
        // and given back if the allocation fails.
        for (IMoniker* m : monikers_) m->AddRef();
        auto* e = new (std::nothrow) MonikerEnum(monikers_);
        if (!e) {
            for (IMoniker* m : monikers_) m->Release();
            *ppEnum = nullptr;
            return E_OUTOFMEMORY;
        }
        // A clone continues from the current position, not from the start.
        e->at_ = at_;
        *ppEnum = e;
        return S_OK;
    }

private:
    std::vector<IMoniker*> monikers_;
    // Never exceeds monikers_.size(); Skip relies on this, as its subtraction is unsigned.
    size_t at_ = 0;
};

// Text values read as BSTR, binary as an array of bytes, DWORDs as VT_I4.
class RegistryBag final : public RefCounted<IPropertyBag> {
public:
    explicit RegistryBag(const std::u16string& key) : key_(key) {}

    STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
        if (!name || !value) return E_POINTER;
        DWORD type = 0;
        std::vector<BYTE> data;
        if (!ReadValue(key_, name, &type, &data)) return E_FAIL;
        // On entry vt names the type the caller wants, and VT_EMPTY accepts whatever is stored.
        // The VARIANT must therefore be initialised before the call.
        const VARTYPE wanted = value->vt;
        VARIANT result;
        VariantInit(&result);
        if (type == REG_SZ || type == REG_EXPAND_SZ) {
            // Registry text may lack a terminator or carry several, so the length is bounded by
            // the data and ends at the first null. "Camera" stored with its terminator is 14
            // bytes, thus 7 units, and len stops at 6.
            const UINT units = static_cast<UINT>(data.size() / sizeof(WCHAR));
            UINT len = 0;
            const auto* text = reinterpret_cast<const WCHAR*>(data.data());
            while (len < units && text[len]) ++len;
            result.vt = VT_BSTR;
            result.bstrVal = SysAllocStringLen(text, len);
            if (!result.bstrVal) return E_OUTOFMEMORY;
        } else if (type == REG_BINARY) {
            result.vt = VT_ARRAY | VT_UI1;
            result.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(data.size()));
            if (!result.parray) return E_OUTOFMEMORY;
            // An empty vector may have a null data pointer, which memcpy must not be given even
            // for zero bytes.
            if (!data.empty()) std::memcpy(result.parray->pvData, data.data(), data.size());
        } else if (type == REG_DWORD && data.size() == sizeof(DWORD)) {
            result.vt = VT_I4;
            std::memcpy(&result.lVal, data.data(), sizeof(DWORD));
        } else {
            // Other registry types, and a DWORD of the wrong size, are not converted.
            return E_FAIL;
        }
        // There is no coercion: the types must be identical. The result is freed here and the
        // caller's value stays as it was.
        if (wanted != VT_EMPTY && wanted != result.vt) {
            VariantClear(&result);
            return DISP_E_TYPEMISMATCH;
        }
        // The plain copy hands the string or array over to the caller, so result must not be
        // cleared afterwards.
        VariantClear(value);
        *value = result;
        return S_OK;
    }

    STDMETHODIMP Write(LPCOLESTR name, VARIANT* value) override {
        if (!name || !value) return E_POINTER;
        switch (value->vt) {
            case VT_BSTR:
                // A null BSTR conventionally means an empty string and is stored as one.
                return WriteText(key_, name, value->bstrVal ? value->bstrVal : u"") ? S_OK : E_FAIL;
            case VT_I4:
            case VT_UI4:
                // Both types share the same four bytes of the union. The registry keeps no sign,
                // so a VT_UI4 reads back as VT_I4.
                return WriteValue(key_, name, REG_DWORD, &value->lVal, sizeof(DWORD)) ? S_OK
                                                                                      : E_FAIL;
            case VT_ARRAY | VT_UI1: {
                SAFEARRAY* a = value->parray;
                if (!a) return E_POINTER;
                // Elements are single bytes, so the element count is also the size in bytes.
                return WriteValue(key_, name, REG_BINARY, a->pvData, a->rgsabound[0].cElements)
                           ? S_OK
                           : E_FAIL;
            }
            default:
                return DISP_E_TYPEMISMATCH;
        }
    }

private:
    // A path and not an open handle: each call opens the key again and sees later changes. Write
    // creates the key if it has gone, whereas Read fails.
    const std::u16string key_;
};

}  // namespace

// The result carries one reference for the caller, or is null when the object cannot be allocated.
IMoniker* NewDeviceMoniker(REFGUID category, const std::u16string& instance) {
    return new (std::nothrow) DeviceMoniker(category, instance);
}

IEnumMoniker* NewMonikerEnum(std::vector<IMoniker*> monikers) {
    auto* e = new (std::nothrow) MonikerEnum(std::move(monikers));
    if (!e)
        for (IMoniker* m : monikers) m->Release();  // not taken over
    return e;
}

IPropertyBag* NewRegistryBag(const std::u16string& keyPath) {
    return new (std::nothrow) RegistryBag(keyPath);
}

}  // namespace dshow_rt
