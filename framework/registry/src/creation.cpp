// Creation by CLSID and the per-CLSID lookups.
#include "baseclasses/exports.h"
#include "ledger.h"
#include "text.h"

namespace ledger {
namespace {

// A DLL loaded by this call is freed again when the creation fails.
void Unload(RegRecord* r, bool loadedHere) {
    // A module that was already loaded may have live objects from earlier creations, so it is left
    // alone. Clearing the handle makes the next creation load it again.
    if (!loadedHere || !r->module) return;
    Ravo_FreeLibrary(r->module);
    r->module = nullptr;
}

// Writes 38 characters: 32 hex digits, 4 hyphens and 2 braces. With the terminator that is 39, so
// buffers of 40 are enough.
void GuidText(REFGUID g, WCHAR* out, size_t n) {
    Ravo_SafeSprintfW(out, n, u"{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.Data1,
                      g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                      g.Data4[5], g.Data4[6], g.Data4[7]);
}

// Appends formatted text to a growing wide buffer.
class TextBuilder {
public:
    ~TextBuilder() { Ravo_Free(data_); }
    void Add(const WCHAR* text) {
        size_t n = Ravo_StrlenW(text);
        // Failure is sticky: after one failed allocation nothing more is appended, so callers can
        // chain many calls and test Ok() once at the end.
        if (!ok_ || !Reserve(n)) return;
        Ravo_Memcpy(data_ + size_, text, n * sizeof(WCHAR));
        size_ += n;
        data_[size_] = 0;
    }
    void AddAnsi(const char* text) {
        WCHAR* wide = ToWide(text);
        if (!wide)
            ok_ = false;
        else
            Add(wide);
        // Add has copied the characters by now, so the temporary wide text can go.
        Ravo_Free(wide);
    }
    // Also false when nothing was ever added, as there is then no buffer to read.
    bool Ok() const { return ok_ && data_; }
    const WCHAR* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    // Ensures room for n more characters plus the terminator. With 200 stored and 400 to add, 601
    // are needed, so the capacity doubles from 256 to 512 to 1024.
    bool Reserve(size_t n) {
        if (size_ + n + 1 <= cap_) return true;
        size_t cap = cap_ ? cap_ : 256;
        while (cap < size_ + n + 1) cap *= 2;
        // Kept in a separate pointer so that, on failure, data_ still refers to the old buffer and
        // the destructor frees it.
        auto* grown = static_cast<WCHAR*>(Ravo_Realloc(data_, cap * sizeof(WCHAR)));
        if (!grown) return ok_ = false;
        data_ = grown;
        cap_ = cap;
        return true;
    }
    WCHAR* data_ = nullptr;
    size_t size_ = 0, cap_ = 0;
    bool ok_ = true;
};

// Separators that end a line and indent the next: two spaces for component fields, four for pin
// details.
constexpr const WCHAR* kS1 = u"\r\n  ";
constexpr const WCHAR* kS2 = u"\r\n    ";

}  // namespace

// A CLSID found in the own store is created through its DLL; otherwise the sub-managers are asked
// in turn. The lock is held for the whole call, including the calls into the DLL, which keeps
// r->module steady.
STDMETHODIMP CRavoledger::CreateInstance(CLSID clsid, LPCWSTR displayName, IUnknown* outer,
                                         DWORD context, REFIID riid, void** ppv) {
    RavoScopedMutex guard(&m_lock);
    if (!m_loaded) return E_FAIL;
    if (m_mode == kRegisterMode) return E_NOTIMPL;
    CheckPointer(ppv, E_POINTER);
    *ppv = nullptr;

    RegRecord* r = m_store.FindComponent(clsid);
    if (!r) {
        RegCategory* subs = m_store.Find(CATID_RavoSubManager);
        if (!subs) return E_NOINTERFACE;
        HRESULT hr = E_FAIL;
        // The callback returns true to move on to the next sub-manager. The walk stops at the
        // first success; if there is none, the last failure is returned.
        ForEachSubManager(m_store, IID_IRavoledger, [&](IUnknown* itf, HRESULT qhr) {
            if (!itf) {
                hr = qhr;
                return true;
            }
            hr = static_cast<IRavoledger*>(itf)->CreateInstance(clsid, displayName, outer, context,
                                                                riid, ppv);
            return FAILED(hr);
        });
        return hr;
    }

    // Remembers whether this call did the loading, so that a failure undoes only its own work.
    bool loadedHere = false;
    if (!r->module) {
        r->module = Ravo_LoadLibrary(r->path);
        if (!r->module) {
            SetError(u"Load library failed:%S", r->path);
            return E_FAIL;
        }
        loadedHere = true;
    }
    auto getClassObject = GetExport<PFN_DllGetClassObject>(r->module, "DllGetClassObject");
    auto setComManager = GetExport<PFN_DllSetComManager>(r->module, "DllSetComManager");
    // Both exports are required, and the error text names whichever is missing.
    if (!getClassObject || !setComManager) {
        if (!getClassObject && !setComManager)
            SetError(u"The library has no DllGetClassObject and DllSetComManager");
        else if (!setComManager)
            SetError(u"The library has no DllSetComManager");
        else
            SetError(u"The library has no DllGetClassObject");
        Unload(r, loadedHere);
        return E_FAIL;
    }
    // The module receives the manager before its class object is requested.
    HRESULT hr = setComManager(static_cast<IRavoledger*>(this));
    if (FAILED(hr)) {
        SetError(u"The function of DllSetComManager return failed:0x%x", hr);
        // Fatal only for a fresh load. A module that was already in use has the error recorded and
        // creation continues.
        if (loadedHere) {
            Unload(r, true);
            return E_FAIL;
        }
    }
    IClassFactory* factory = nullptr;
    hr = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    // A success code without a factory is treated as failure and becomes E_FAIL.
    if (FAILED(hr) || !factory) {
        SetError(u"The function of GetClassObject return failed:0x%x", hr);
        Unload(r, loadedHere);
        return FAILED(hr) ? hr : E_FAIL;
    }
    hr = factory->CreateInstance(outer, riid, ppv);
    // Only S_OK together with an object counts. S_FALSE with an object, for example, ends with the
    // object released and E_FAIL returned.
    if (hr == S_OK && *ppv) {
        // The module stays loaded because the new object's code lives in it; r->module keeps the
        // handle for later creations.
        factory->Release();
        return S_OK;
    }
    SetError(u"The function of CreateInstance return failed:0x%x", hr);
    if (*ppv) {
        // The object and the factory must both be released before Unload, since their Release code
        // is inside the DLL.
        static_cast<IUnknown*>(*ppv)->Release();
        *ppv = nullptr;
    }
    factory->Release();
    Unload(r, loadedHere);
    // A success without an object is no success for the caller.
    return FAILED(hr) ? hr : E_FAIL;
}

// Shared by the name and path lookups. Lengths are in characters including the terminator, so
// "abc" needs 4. A null buffer asks for the size; otherwise *length gives the capacity on entry
// and the size used on return.
HRESULT CRavoledger::LookupText(REFCLSID clsid, bool path, LPCWSTR displayName, LPWSTR buffer,
                                DWORD* length) {
    RavoScopedMutex guard(&m_lock);
    if (!m_loaded) return E_FAIL;
    if (m_mode == kRegisterMode) return E_NOTIMPL;
    CheckPointer(length, E_POINTER);
    if (RegRecord* r = m_store.FindComponent(clsid)) {
        const char* text = path ? r->path : r->name;
        DWORD needed = static_cast<DWORD>(Ravo_Strlen(text) + 1);
        if (!buffer) {
            *length = needed;
            return S_OK;
        }
        // A short buffer leaves *length unchanged; the needed size comes from a call with a null
        // buffer.
        if (*length < needed) return E_OUTOFMEMORY;
        *length = needed;
        CopyAsWide(text, buffer, needed);
        return S_OK;
    }
    HRESULT hr = E_NOINTERFACE;
    ForEachSubManager(m_store, IID_IRavoledger, [&](IUnknown* itf, HRESULT qhr) {
        if (!itf) {
            hr = qhr;
            return true;
        }
        auto* sub = static_cast<IRavoledger*>(itf);
        auto ask = [&](LPWSTR out, DWORD* n) {
            return path ? sub->GetComponentPath(clsid, displayName, out, n)
                        : sub->GetComponentName(clsid, displayName, out, n);
        };
        // A sub-manager may answer success without writing anything for a
        // CLSID it does not know: that is no answer.
        DWORD needed = 0;
        // Asks for the size first, even when the caller passed a buffer, because a size of 0 is
        // what reveals an unknown CLSID.
        hr = ask(nullptr, &needed);
        if (SUCCEEDED(hr) && needed == 0) hr = E_NOINTERFACE;
        if (SUCCEEDED(hr)) {
            if (buffer)
                hr = ask(buffer, length);
            else
                *length = needed;
        }
        // Any failure, including a buffer too small for this sub-manager, moves on to the next
        // one.
        return FAILED(hr);
    });
    return hr;
}

STDMETHODIMP CRavoledger::GetComponentName(CLSID clsid, LPCWSTR displayName, LPWSTR buffer,
                                           DWORD* length) {
    return LookupText(clsid, false, displayName, buffer, length);
}

STDMETHODIMP CRavoledger::GetComponentPath(CLSID clsid, LPCWSTR displayName, LPWSTR buffer,
                                           DWORD* length) {
    return LookupText(clsid, true, displayName, buffer, length);
}

// Builds a readable report of the CLSID, path, merit and pins. It looks only in the own store and
// does not ask sub-managers.
STDMETHODIMP CRavoledger::GetComponentText(CLSID clsid, LPCWSTR displayName, LPWSTR buffer,
                                           DWORD* length) {
    if (!length) return E_INVALIDARG;
    RegRecord* r = m_store.FindComponent(clsid);
    if (!r) {
        *length = 0;
        return E_FAIL;
    }
    // Wide enough for the longest fixed-format line, the type line: 7 characters of label, two
    // 38-character GUIDs, a comma and a 6-character separator make 90. Names and paths bypass it
    // through AddAnsi.
    WCHAR line[160];
    WCHAR guid[40], guid2[40];
    TextBuilder t;
    t.AddAnsi(r->name);
    t.Add(kS1);
    GuidText(r->clsid, guid, 40);
    t.Add(u"CLSID:");
    t.Add(guid);
    t.Add(kS1);
    t.Add(displayName ? displayName : u"");
    t.Add(kS1);
    t.Add(u"Path:");
    t.AddAnsi(r->path);
    t.Add(kS1);
    Ravo_SafeSprintfW(line, 160, u"%ls%08x%ls", u"Merit:", r->merit, kS1);
    t.Add(line);
    for (DWORD k = 0; k < r->pinCount; ++k) {
        const RegPin& p = r->pins[k];
        Ravo_SafeSprintfW(line, 160, u"Pin%2d:", static_cast<int>(k));
        t.Add(line);
        t.AddAnsi(p.name);
        t.Add(kS2);
        Ravo_SafeSprintfW(line, 160, u"bMany:%1d;bOutput:%1d;bRendered:%1d;bZero:%1d%ls", p.bMany,
                          p.bOutput, p.bRendered, p.bZero, kS2);
        t.Add(line);
        for (DWORD l = 0; l < p.typeCount; ++l) {
            // Types are stored flat as major and subtype pairs, so entry 1 is at indexes 2 and 3.
            GuidText(p.types[2 * l], guid, 40);
            GuidText(p.types[2 * l + 1], guid2, 40);
            Ravo_SafeSprintfW(line, 160, u"type%2d:%ls,%ls%ls", static_cast<int>(l), guid, guid2,
                              kS2);
            t.Add(line);
        }
    }
    // One check covers every append above.
    if (!t.Ok()) return E_OUTOFMEMORY;
    // The reported length is one more than what is copied: 100 characters of text report 102,
    // while a buffer of 101 is accepted and filled with text and terminator.
    DWORD reported = static_cast<DWORD>(t.Size() + 2);
    if (buffer && *length < reported - 1) return E_OUTOFMEMORY;
    if (buffer) Ravo_Memcpy(buffer, t.Data(), (t.Size() + 1) * sizeof(WCHAR));
    *length = reported;
    return S_OK;
}

}  // namespace ledger
