// A sub-manager module: one object answering IRavoledger for a CLSID the
// registry file does not hold, as the DirectShow bridge does.
#include <cstring>
#include <new>

#include "lt_factory.h"
#include "lt_object.h"
#include "ravobase/ravobase.h"

namespace {

// The matching merit lies between the 0x800000 and 0x600000 of the query tests' filters, so a
// merged item lands in the middle. The source merit is above both, so only the defer flag can keep
// the item from coming first.
LtSubConfig g_config = {S_OK, 0x700000, 0x900000, TRUE, FALSE};
LtSubStats g_stats = {};
// Live objects made by the sub-manager are counted here, apart from g_stats.liveObjects, which
// counts the sub-managers themselves.
LONG g_things = 0;

// The fields after the CLSID are null; the class is served by DllGetClassObject below, which
// checks for this same CLSID.
const CFactoryTemplate g_templates[] = {
    {u"Lt Sub Manager", &CLSID_LtSubManager, nullptr, nullptr, nullptr}};
const GUID g_categories[] = {CATID_RavoSubManager};

// An enumerator over one item.
class OneItem final : public IRavoEnumComponent {
public:
    // The text is kept as a pointer, not copied, so it must outlive the enumerator. The callers
    // below pass string literals.
    OneItem(REFCLSID clsid, const char16_t* text, REFGUID category, DWORD merit)
        : clsid_(clsid), text_(text), category_(category), merit_(merit) {}
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++ref_; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG n = --ref_;
        if (!n) delete this;
        return n;
    }
    STDMETHODIMP Clone(IRavoEnumComponent**) override { return E_NOTIMPL; }
    // S_OK means that the full count was delivered. A first Next(1) gives one item and S_OK, a
    // second gives none and S_FALSE; a first Next(4) gives one item and S_FALSE. Next(0) returns
    // S_OK and leaves the item for later.
    STDMETHODIMP Next(ULONG count, RavoComponentItem** items, ULONG* fetched) override {
        ULONG n = 0;
        if (!done_ && count > 0) {
            auto* item = static_cast<RavoComponentItem*>(Ravo_Malloc(sizeof(RavoComponentItem)));
            // The length includes the terminator: "Sub Thing" has nine characters, so ten are
            // allocated and copied. Item and description are separate blocks, and whoever receives
            // the item has to free both.
            size_t len = Ravo_StrlenW(text_) + 1;
            item->description = static_cast<WCHAR*>(Ravo_Malloc(len * sizeof(WCHAR)));
            Ravo_Memcpy(item->description, text_, len * sizeof(WCHAR));
            item->clsid = clsid_;
            item->category = category_;
            item->merit = merit_;
            items[n++] = item;
            done_ = true;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        done_ = false;
        return S_OK;
    }
    STDMETHODIMP Skip(ULONG) override { return S_FALSE; }

private:
    GUID clsid_;
    const char16_t* text_;
    GUID category_;
    DWORD merit_;
    bool done_ = false;
    ULONG ref_ = 1;
};

class SubManager final : public IRavoledger {
public:
    SubManager() { ++g_stats.liveObjects; }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return testsupport::QueryOne<IRavoledger>(this, IID_IRavoledger, riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++ref_; }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is kept in a local because the object may be gone by the time it is returned.
        ULONG n = --ref_;
        if (!n) {
            --g_stats.liveObjects;
            delete this;
        }
        return n;
    }
    STDMETHODIMP SetRegisterFile(LPCWSTR path) override {
        // The call and its path are recorded before the configured result is returned, so a test
        // can see them even when it makes this method fail.
        ++g_stats.setFileCalls;
        Ravo_WideCharToMultiByte(0, 0, path, -1, g_stats.lastFile, sizeof(g_stats.lastFile),
                                 nullptr, nullptr);
        return g_config.setFileResult;
    }
    STDMETHODIMP GetRegisterFile(LPWSTR, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP CreateInstance(CLSID clsid, LPCWSTR, IUnknown*, DWORD, REFIID riid,
                                void** ppv) override {
        *ppv = nullptr;
        if (clsid != CLSID_LtSubThing) return REGDB_E_CLASSNOTREG;
        // As in the component module's factory, the first reference is dropped after
        // QueryInterface, which leaves the caller's reference or, on failure, no object.
        auto* object = new LtObject(&g_things);
        HRESULT hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    }
    STDMETHODIMP GetComponentName(CLSID clsid, LPCWSTR, LPWSTR buffer, DWORD* length) override {
        if (clsid != CLSID_LtSubThing) return g_config.silentUnknown ? S_OK : REGDB_E_CLASSNOTREG;
        // Ten is the nine characters of the name and the terminator. A missing or shorter buffer
        // is not an error: with a length of 9 nothing is copied, the length becomes 10 and the
        // result is still S_OK.
        if (buffer && *length >= 10) Ravo_Memcpy(buffer, u"Sub Thing", 10 * sizeof(WCHAR));
        *length = 10;
        return S_OK;
    }
    STDMETHODIMP GetComponentPath(CLSID clsid, LPCWSTR, LPWSTR, DWORD*) override {
        return clsid == CLSID_LtSubThing ? E_NOTIMPL : REGDB_E_CLASSNOTREG;
    }
    STDMETHODIMP EnumMatchingComponents(DWORD, BOOL, DWORD minMerit, BOOL, DWORD, const GUID*, BOOL,
                                        DWORD, const GUID*, IRavoEnumComponent** out) override {
        *out = nullptr;
        // A merit equal to the minimum passes. Below it the answer is S_OK with a null enumerator,
        // so a caller must test the pointer as well as the result.
        if (g_config.matchingMerit < minMerit) return S_OK;
        *out = new OneItem(CLSID_LtSubThing, u"Sub Thing", GUID_NULL, g_config.matchingMerit);
        return S_OK;
    }
    STDMETHODIMP EnumSourceComponents(LPCWSTR, IRavoEnumComponent** out, GUID*, GUID*,
                                      DWORD* flags) override {
        ++g_stats.sourceQueries;
        *out = new OneItem(CLSID_LtSubThing, u"Sub Source", GUID_NULL, g_config.sourceMerit);
        // The flag is written only when deferring. Otherwise the caller's value stays, so the
        // caller has to clear it before the call.
        if (g_config.sourceDefers) *flags = 1;
        return S_OK;
    }
    STDMETHODIMP EnumCategoryComponents(GUID category, DWORD, IRavoEnumComponent** out) override {
        *out = nullptr;
        // Other categories get S_FALSE and a null enumerator, unlike the matching query above,
        // which reports S_OK when it has nothing.
        if (category != CATID_LtCategory) return S_FALSE;
        *out = new OneItem(CLSID_LtSubThing, u"Sub Thing", CATID_LtCategory, 0x500000);
        return S_OK;
    }
    // The manager's reference is given up here, once.
    STDMETHODIMP Save() override {
        ++g_stats.saveCalls;
        if (saved_) return S_OK;
        // Set before the Release, which may delete this object; no member may be touched after it.
        // The flag makes a second Save harmless to the count while another holder keeps the object
        // alive.
        saved_ = true;
        Release();
        return S_OK;
    }

private:
    ~SubManager() = default;
    ULONG ref_ = 1;
    bool saved_ = false;
};

class Factory final : public LtFactoryBase<Factory> {
public:
    STDMETHODIMP CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
        *ppv = nullptr;
        // Unlike the usual pattern there is no QueryInterface here: the new object's first
        // reference passes straight to the caller. IID_IUnknown is therefore refused as well.
        if (riid != IID_IRavoledger) return E_NOINTERFACE;
        *ppv = static_cast<IRavoledger*>(new SubManager());
        return S_OK;
    }
};

}  // namespace

RAVO_EXPORT void LtSub_Configure(const LtSubConfig* config) { g_config = *config; }
RAVO_EXPORT void LtSub_GetStats(LtSubStats* stats) { *stats = g_stats; }

RAVO_EXPORT HRESULT DllGetRegisterInfo(const GUID** categories, const CFactoryTemplate** templates,
                                       int* count) {
    *categories = g_categories;
    *templates = g_templates;
    *count = 1;
    return S_OK;
}

RAVO_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    *ppv = nullptr;
    if (clsid != CLSID_LtSubManager) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new Factory();
    HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}
