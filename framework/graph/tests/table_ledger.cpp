/*
 * Filters a table of registered kinds into candidate lists and creates the kinds on request. Both
 * enumeration methods collect pointers into the table and pass them to a shared publishing step,
 * which sorts by merit and wraps snapshots in an enumerator. A CLSID listed there can then be
 * given back for creation, where the table is searched first and the fallback gets what it lacks.
 */
#include <algorithm>
#include <cstring>

#include "list_enum.h"
#include "ravobase/ravobase.h"
#include "typed_filter.h"

STDMETHODIMP TableLedger::QueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_IRavoledger) {
        *ppv = static_cast<IRavoledger*>(this);
        // No reference is added here because AddRef and Release return constants and count
        // nothing.
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP TableLedger::CreateInstance(CLSID clsid, LPCWSTR displayName, IUnknown* outer,
                                         DWORD context, REFIID riid, void** ppv) {
    for (const Kind& k : kinds) {
        if (k.clsid != clsid) continue;
        TypedFilter* f = k.make();
        // QueryInterface takes the caller's reference, and the Release below drops the one from
        // make(). If the interface is refused, that Release destroys the filter, yet the attempt
        // still counts in created.
        HRESULT hr = f->QueryInterface(riid, ppv);
        f->Release();
        created++;
        return hr;
    }
    return m_fallback->CreateInstance(clsid, displayName, outer, context, riid, ppv);
}

HRESULT TableLedger::Publish(std::vector<const Kind*> chosen, IRavoEnumComponent** ppEnum) {
    // Stable, so equal merits keep table order: merits 5, 9, 5 come out as 9, the first 5, the
    // second 5.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const Kind* a, const Kind* b) { return a->merit > b->merit; });
    std::vector<Kind> copy;
    // The enumerator callback holds its own copies, so later changes to kinds can neither alter
    // the list nor leave it with dangling pointers.
    for (const Kind* k : chosen) copy.push_back(*k);
    *ppEnum = new ListEnum<IRavoEnumComponent, RavoComponentItem*>(copy.size(), [copy](size_t i) {
        auto* item = static_cast<RavoComponentItem*>(Ravo_Calloc(1, sizeof(RavoComponentItem)));
        item->clsid = copy[i].clsid;
        item->merit = copy[i].merit;
        // One extra character makes room for the terminator, which copy_n copies along with the
        // text.
        size_t n = copy[i].description.size() + 1;
        item->description = static_cast<WCHAR*>(Ravo_Malloc(n * sizeof(WCHAR)));
        std::copy_n(copy[i].description.c_str(), n, item->description);
        return item;
    });
    return S_OK;
}

STDMETHODIMP TableLedger::EnumMatchingComponents(DWORD, BOOL, DWORD minMerit, BOOL,
                                                 DWORD inputTypeCount, const GUID* inputTypes,
                                                 BOOL outputNeeded, DWORD, const GUID*,
                                                 IRavoEnumComponent** ppEnum) {
    lastMinMerit = minMerit;
    std::vector<const Kind*> chosen;
    for (const Kind& k : kinds) {
        // A merit equal to minMerit passes. Kinds marked GUID_NULL are sources and are left to
        // EnumSourceComponents.
        if (k.merit < minMerit || k.inputSubtype == GUID_NULL || (outputNeeded && !k.hasOutputs))
            continue;
        // Types come as major and subtype pairs, so index 1 is the subtype of the first pair.
        // Later pairs are not looked at, and a count of 0 lets any input subtype through.
        if (inputTypeCount >= 1 && inputTypes[1] != k.inputSubtype) continue;
        chosen.push_back(&k);
    }
    return Publish(chosen, ppEnum);
}

STDMETHODIMP TableLedger::EnumSourceComponents(LPCWSTR url, IRavoEnumComponent** ppEnum, GUID*,
                                               GUID*, DWORD*) {
    std::u16string file(url);
    std::vector<const Kind*> chosen;
    for (const Kind& k : kinds) {
        if (!k.extension) continue;
        std::u16string ext(k.extension, k.extension + std::strlen(k.extension));
        // Case-sensitive suffix test; the size check keeps the subtraction from wrapping. For
        // "clip.avi" and ".avi" the comparison starts at 8 - 4 = 4.
        if (file.size() >= ext.size() &&
            file.compare(file.size() - ext.size(), ext.size(), ext) == 0)
            chosen.push_back(&k);
    }
    return Publish(chosen, ppEnum);
}
