// The filter mapper over the host registry.
#include <algorithm>

#include "dshow/guids.h"
#include "filter_data.h"
#include "objects.h"
#include "store.h"
#include "win32/registry.h"

namespace dshow_rt {
namespace {

constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070002u);  // no such key

// One side of an EnumMatchingFilters request. The pointers are borrowed from the caller for the
// length of the call, and a null one places no condition on the pin.
struct PinQuery {
    bool output;
    DWORD count;
    const GUID* types;
    const REGPINMEDIUM* medium;
    const CLSID* category;
    bool render;
};

// Every condition has to hold for this same pin; the cheap tests come first. Among the requested
// types, one match with one registered pair is enough.
bool PinMatches(const PinData& pin, const PinQuery& q, bool exact) {
    if (((pin.flags & REG_PINFLAG_B_OUTPUT) != 0) != q.output) return false;
    if (q.render && !(pin.flags & REG_PINFLAG_B_RENDERER)) return false;
    if (q.category && !IsEqualGUID(*q.category, pin.category)) return false;
    if (q.medium) {
        bool found = false;
        for (const REGPINMEDIUM& m : pin.mediums)
            found =
                found || (IsEqualGUID(m.clsMedium, q.medium->clsMedium) && m.dw1 == q.medium->dw1);
        if (!found) return false;
    }
    // With no types requested the pin passes, even if it registered none. With types requested, a
    // pin without registered types fails, because the loops below find nothing to compare.
    if (q.count == 0 || !q.types) return true;
    for (DWORD t = 0; t < q.count; ++t)
        for (size_t r = 0; r + 1 < pin.types.size(); r += 2)
            if (TypesMatch(q.types + 2 * t, &pin.types[r], exact)) return true;
    return false;
}

// Conditions aren't pooled across pins: a filter with the right category on one pin and the right
// type on another doesn't match. A filter without pins never matches.
bool FilterMatches(const FilterData& f, const PinQuery& q, bool exact) {
    for (const PinData& pin : f.pins)
        if (PinMatches(pin, q, exact)) return true;
    return false;
}

// Matches are collected as plain values first, so monikers are created only once the final order
// is known.
struct Candidate {
    GUID category;
    std::u16string instance;
    DWORD merit;
};

class FilterMapper final : public RefCounted<IFilterMapper2> {
public:
    // The && chain stops at the first failed write, and values written before it stay in the
    // registry. A null description is stored as empty text.
    STDMETHODIMP CreateCategory(REFCLSID category, DWORD merit, LPCWSTR description) override {
        const std::u16string key = CategoriesKey() + u"\\" + GuidText(category);
        bool ok = WriteText(key, u"CLSID", GuidText(category)) &&
                  WriteText(key, u"FriendlyName", description ? description : u"") &&
                  WriteValue(key, u"Merit", REG_DWORD, &merit, sizeof(merit));
        return ok ? S_OK : E_FAIL;
    }

    STDMETHODIMP UnregisterFilter(const CLSID* category, LPCOLESTR instance,
                                  REFCLSID filter) override {
        // The defaults are the same as in RegisterFilter, so a filter registered with a null
        // category and instance is found again by passing nulls here.
        const GUID& cat = category ? *category : CLSID_LegacyAmFilterCategory;
        const std::u16string key = InstanceKey(cat, instance ? instance : GuidText(filter));
        std::u16string existing;
        // The CLSID value serves as the test that the entry exists, which separates an unknown
        // filter from a failed deletion.
        if (!ReadText(key, u"CLSID", &existing)) return kNotFound;
        return DeleteTree(key) ? S_OK : E_FAIL;
    }

    STDMETHODIMP RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker,
                                const CLSID* category, LPCOLESTR instance,
                                const REGFILTER2* rf) override {
        // Cleared before any check, so each failure return leaves the caller with a null moniker.
        if (moniker) *moniker = nullptr;
        if (!rf) return E_POINTER;
        std::vector<BYTE> data;
        if (!EncodeFilterData(*rf, &data)) return E_INVALIDARG;
        const GUID& cat = category ? *category : CLSID_LegacyAmFilterCategory;
        const std::u16string inst = instance ? instance : GuidText(filter);
        // The instance name becomes one component of a registry path. A backslash would split it
        // into nested keys, which the enumeration of direct subkeys wouldn't list as this
        // instance.
        if (inst.empty() || inst.find(u'\\') != std::u16string::npos) return E_INVALIDARG;
        const std::u16string key = InstanceKey(cat, inst);
        // The category comes first, and FilterData last. A first registration that stops midway
        // therefore has no FilterData, and EnumMatchingFilters passes over it.
        bool ok = EnsureCategory(cat, MERIT_NORMAL, nullptr) &&
                  WriteText(key, u"CLSID", GuidText(filter)) &&
                  WriteText(key, u"FriendlyName", name ? name : u"") &&
                  WriteValue(key, u"FilterData", REG_BINARY, data.data(),
                             static_cast<DWORD>(data.size()));
        if (!ok) return VFW_E_BAD_KEY;
        // The registration is complete by this point, so running out of memory here reports an
        // error without undoing it.
        if (moniker) {
            *moniker = NewDeviceMoniker(cat, inst);
            if (!*moniker) return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    STDMETHODIMP EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD, BOOL exact, DWORD merit,
                                     BOOL inputNeeded, DWORD inputCount, const GUID* inputTypes,
                                     const REGPINMEDIUM* mediumIn, const CLSID* pinCategoryIn,
                                     BOOL render, BOOL outputNeeded, DWORD outputCount,
                                     const GUID* outputTypes, const REGPINMEDIUM* mediumOut,
                                     const CLSID* pinCategoryOut) override {
        if (!ppEnum) return E_POINTER;
        *ppEnum = nullptr;
        // render belongs to the input side only: it asks for an input pin that is flagged as a
        // renderer.
        const PinQuery in{false, inputCount, inputTypes, mediumIn, pinCategoryIn, render != FALSE};
        const PinQuery out{true, outputCount, outputTypes, mediumOut, pinCategoryOut, false};
        std::vector<Candidate> found;
        for (const std::u16string& catText : Subkeys(CategoriesKey())) {
            GUID cat;
            // A subkey whose name isn't a GUID can't be a category and is skipped without failing
            // the whole query.
            if (FAILED(CLSIDFromString(catText.c_str(), &cat))) continue;
            for (const std::u16string& inst : Subkeys(InstancesKey(cat))) {
                DWORD type = 0;
                std::vector<BYTE> bytes;
                FilterData f;
                // A missing, wrongly typed or malformed block skips that filter only. f is
                // declared inside the loop, so nothing from a partly decoded block reaches the
                // next one.
                if (!ReadValue(InstanceKey(cat, inst), u"FilterData", &type, &bytes) ||
                    type != REG_BINARY || !DecodeFilterData(bytes.data(), bytes.size(), &f))
                    continue;
                // The minimum is inclusive: with merit = MERIT_NORMAL (0x600000), a filter of
                // exactly 0x600000 stays and one of MERIT_UNLIKELY (0x400000) is dropped.
                if (f.merit < merit) continue;
                // render alone also forces the input test, even when inputNeeded is FALSE.
                if ((inputNeeded || render) && !FilterMatches(f, in, exact != FALSE)) continue;
                if (outputNeeded && !FilterMatches(f, out, exact != FALSE)) continue;
                found.push_back({cat, inst, f.merit});
            }
        }
        // Highest merit first, since callers try filters in the order given. The stable sort keeps
        // equal merits in registry order: merits 4, 6, 4 come out as 6, then the first 4, then the
        // second.
        std::stable_sort(found.begin(), found.end(),
                         [](const Candidate& a, const Candidate& b) { return a.merit > b.merit; });
        std::vector<IMoniker*> monikers;
        for (const Candidate& c : found) {
            IMoniker* m = NewDeviceMoniker(c.category, c.instance);
            if (!m) break;
            monikers.push_back(m);
        }
        *ppEnum = NewMonikerEnum(std::move(monikers));
        // No match isn't an error here: the caller gets S_OK with an enumerator over nothing,
        // unlike CreateClassEnumerator below.
        return *ppEnum ? S_OK : E_OUTOFMEMORY;
    }
};

// Lists one category just as the registry holds it, without sorting by merit or looking at
// FilterData, so entries that EnumMatchingFilters skips can still appear.
class DeviceEnum final : public RefCounted<ICreateDevEnum> {
public:
    // Every device here is a filter registered through the mapper, so the
    // flags change nothing.
    STDMETHODIMP CreateClassEnumerator(REFCLSID category, IEnumMoniker** ppEnum, DWORD) override {
        if (!ppEnum) return E_POINTER;
        *ppEnum = nullptr;
        std::vector<IMoniker*> monikers;
        for (const std::u16string& inst : Subkeys(InstancesKey(category))) {
            IMoniker* m = NewDeviceMoniker(category, inst);
            if (!m) break;
            monikers.push_back(m);
        }
        // Tested before the enumerator is built, so that an empty or unknown category gives
        // S_FALSE and leaves *ppEnum null.
        if (monikers.empty()) return S_FALSE;
        *ppEnum = NewMonikerEnum(std::move(monikers));
        return *ppEnum ? S_OK : E_OUTOFMEMORY;
    }
};

}  // namespace

// With std::nothrow a failed allocation gives null instead of an exception, so callers must check
// the result.
IFilterMapper2* NewFilterMapper() { return new (std::nothrow) FilterMapper(); }
ICreateDevEnum* NewDeviceEnum() { return new (std::nothrow) DeviceEnum(); }

}  // namespace dshow_rt
