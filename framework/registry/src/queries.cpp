// The merit-ordered queries over the records and the sub-managers.
#include "interfaces/ledger_ids.h"
#include "ledger.h"
#include "ravoledger/result_list.h"
#include "text.h"

namespace ledger {
namespace {

// DirectShow device categories: left out when the minimum merit is above
// MERIT_DO_NOT_USE.
const GUID kDeviceCategories[] = {
    {0x33D9A762, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}},
    {0x33D9A761, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}},
    {0xCC7BFB46, 0xF175, 0x11D1, {0xA3, 0x92, 0x00, 0xE0, 0x29, 0x1F, 0x39, 0x59}},
    {0xCC7BFB41, 0xF175, 0x11D1, {0xA3, 0x92, 0x00, 0xE0, 0x29, 0x1F, 0x39, 0x59}},
    {0x860BB310, 0x5D01, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}},
    {0x33D9A760, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}},
    {0xCC7BFB42, 0xF175, 0x11D1, {0xA3, 0x92, 0x00, 0xE0, 0x29, 0x1F, 0x39, 0x59}},
    {0xCC7BFB43, 0xF175, 0x11D1, {0xA3, 0x92, 0x00, 0xE0, 0x29, 0x1F, 0x39, 0x59}},
    {0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}},
    {0xA799A801, 0xA46D, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0x24, 0x01, 0xDC, 0xD4}},
    {0x65E8773E, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}},
    {0x0A4252A0, 0x7E70, 0x11D0, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}},
    {0xA799A802, 0xA46D, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0x24, 0x01, 0xDC, 0xD4}},
    {0xA799A800, 0xA46D, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0x24, 0x01, 0xDC, 0xD4}},
    {0x07DAD660, 0x22F1, 0x11D1, {0xA9, 0xF4, 0x00, 0xC0, 0x4F, 0xBB, 0xDE, 0x8F}},
    {0xCF1DDA2C, 0x9743, 0x11D0, {0xA3, 0xEE, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}},
    {0x2EB07EA0, 0x7E70, 0x11D0, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}},
    {0xCF1DDA2D, 0x9743, 0x11D0, {0xA3, 0xEE, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}},
    {0xAD809C00, 0x7B88, 0x11D0, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}},
    {0xFBF6F530, 0x07B9, 0x11D2, {0xA7, 0x1E, 0x00, 0x00, 0xF8, 0x00, 0x47, 0x88}},
    {0x71985F4A, 0x1CA1, 0x11D3, {0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}},
    {0x71985F48, 0x1CA1, 0x11D3, {0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}},
};

bool IsDeviceCategory(REFGUID g) {
    for (const GUID& d : kDeviceCategories)
        if (d == g) return true;
    return false;
}

// Each argument is a pair: major type, then subtype. A pair of two GUID_NULLs on either side
// matches everything, even in exact mode. Otherwise exact mode wants both halves equal, while
// loose mode lets a GUID_NULL half match: {A, GUID_NULL} against {A, B} passes only when loose.
bool TypesMatch(const GUID* t, const GUID* r, BOOL exact) {
    if ((r[0] == GUID_NULL && r[1] == GUID_NULL) || (t[0] == GUID_NULL && t[1] == GUID_NULL))
        return true;
    if (exact) return t[0] == r[0] && t[1] == r[1];
    if (t[0] != GUID_NULL && r[0] != GUID_NULL && t[0] != r[0]) return false;
    if (t[1] != GUID_NULL && r[1] != GUID_NULL && t[1] != r[1]) return false;
    return true;
}

// Pins [first, first + count) against the requested types.
bool PinsTake(const RegRecord* r, DWORD first, DWORD count, DWORD typeCount, const GUID* types,
              BOOL exact) {
    // No requested types or no pins in the range means no match, so a caller that needs an input
    // but names no types gets none of this manager's own components.
    if (typeCount == 0 || count == 0 || !types) return false;
    // One matching pair on one pin is enough. Type lists are flat arrays of pairs, so type 3 sits
    // at indexes 6 and 7. The check against pinCount keeps the range inside the array.
    for (DWORD p = first; p < first + count && p < r->pinCount; ++p)
        for (DWORD k = 0; k < r->pins[p].typeCount; ++k)
            for (DWORD t = 0; t < typeCount; ++t)
                if (TypesMatch(&types[2 * t], &r->pins[p].types[2 * k], exact)) return true;
    return false;
}

// The callers take false to mean out of memory and give up the whole query.
bool AddComponent(ResultList* list, const RegRecord* r, REFGUID category) {
    WCHAR* description = ComponentDescription(r->name);
    return description && list->Insert(r->clsid, description, category, r->merit);
}

bool IsAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
// Changes ASCII letters only, whatever the locale, and accepts null.
void Lower(char* s) {
    for (; s && *s; ++s)
        if (IsAsciiUpper(*s)) *s = static_cast<char>(*s - 'A' + 'a');
}

// The URL's protocol (before "://" or ":\\") and extension (from its last
// dot, ending before any query string); heap copies or null.
void SplitUrl(const char* url, char** protocol, char** extension) {
    *protocol = *extension = nullptr;
    const char* colon = nullptr;
    for (const char* p = url; *p; ++p)
        if (*p == ':') {
            colon = p;
            break;
        }
    // Only the first colon is tested, so a drive path such as "C:\a.mp4" has no protocol: one
    // backslash is not enough. If the text ends after the colon, the first comparison fails and
    // nothing beyond the terminator is read.
    if (colon && ((colon[1] == '\\' && colon[2] == '\\') || (colon[1] == '/' && colon[2] == '/'))) {
        size_t n = static_cast<size_t>(colon - url);
        *protocol = static_cast<char*>(Ravo_Malloc(n + 1));
        if (*protocol) {
            Ravo_Memcpy(*protocol, url, n);
            (*protocol)[n] = 0;
        }
    }
    size_t end = Ravo_Strlen(url);
    for (size_t i = 0; i < end; ++i)
        if (url[i] == '?') {
            end = i;
            break;
        }
    // Testing before decrementing lets the unsigned index stop at 0 and copes with an empty range.
    for (size_t i = end; i-- > 0;) {
        if (url[i] != '.') continue;
        *extension = static_cast<char*>(Ravo_Malloc(end - i + 1));
        if (*extension) {
            Ravo_Memcpy(*extension, url + i, end - i);
            (*extension)[end - i] = 0;
            Lower(*extension);
        }
        break;
    }
}

}  // namespace

// Collects this manager's own matching components and those of its sub-managers in one list. When
// the list stays empty, the result is E_FAIL or whatever the last sub-manager answered, and
// *ppEnum is null.
STDMETHODIMP CRavoledger::EnumMatchingComponents(DWORD flags, BOOL exactMatch, DWORD minMerit,
                                                 BOOL inputNeeded, DWORD inputTypeCount,
                                                 const GUID* inputTypes, BOOL outputNeeded,
                                                 DWORD outputTypeCount, const GUID* outputTypes,
                                                 IRavoEnumComponent** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = nullptr;
    HRESULT hr = E_FAIL;
    ResultList list;
    for (RegCategory* c = m_store.first; c; c = NextCategory(c)) {
        if (c->guid == CATID_RavoSubManager) {
            // This one call covers all sub-managers, so their category is not walked again below.
            // One that lacks the interface is passed over; only running out of memory ends the
            // walk.
            ForEachSubManager(m_store, IID_IRavoledger, [&](IUnknown* itf, HRESULT qhr) {
                if (!itf) {
                    hr = qhr;
                    return true;
                }
                IRavoEnumComponent* e = nullptr;
                // The cast is valid because ForEachSubManager queried the object for
                // IID_IRavoledger.
                hr = static_cast<IRavoledger*>(itf)->EnumMatchingComponents(
                    flags, exactMatch, minMerit, inputNeeded, inputTypeCount, inputTypes,
                    outputNeeded, outputTypeCount, outputTypes, &e);
                // The merge result replaces the sub-manager's own, so a failed merge is not hidden
                // by an earlier success.
                if (e) {
                    hr = list.Merge(e);
                    e->Release();
                }
                return hr != E_OUTOFMEMORY;
            });
            if (hr == E_OUTOFMEMORY) return hr;
            continue;
        }
        // Merit and pins are filled in for component records only, so the other kinds must not
        // reach the tests below.
        if (!HoldsComponents(c)) continue;
        // The comparison is strict: a minimum equal to MERIT_DO_NOT_USE still includes the device
        // categories, one higher leaves them out.
        if (minMerit > MERIT_DO_NOT_USE && IsDeviceCategory(c->guid)) continue;
        for (RegRecord* r = c->first; r; r = NextRecord(r)) {
            if (r->merit < minMerit) continue;
            // With flags equal to 1, only components without input pins are kept.
            if (flags == 1 && r->inputPins > 0) continue;
            if (inputNeeded &&
                !PinsTake(r, 0, r->inputPins, inputTypeCount, inputTypes, exactMatch))
                continue;
            // The ranges rely on input pins coming first in the record: with 1 input and 2
            // outputs, this looks at pins 1 and 2.
            if (outputNeeded &&
                !PinsTake(r, r->inputPins, r->outputPins, outputTypeCount, outputTypes, exactMatch))
                continue;
            if (!AddComponent(&list, r, c->guid)) return E_OUTOFMEMORY;
        }
    }
    if (list.Empty()) return hr;
    return list.Publish(ppEnum);
}

// Finds source components for a URL in a fixed order: protocol records, then extension records,
// then sub-managers, with fallbacks at the end. Without an extension only the default source is
// considered. When nothing is found the result is S_OK with *ppEnum null, so callers must test the
// pointer.
STDMETHODIMP CRavoledger::EnumSourceComponents(LPCWSTR url, IRavoEnumComponent** ppEnum,
                                               GUID* majorType, GUID* subtype, DWORD* /*flags*/) {
    if (!url || !ppEnum || !majorType || !subtype) return E_POINTER;
    *ppEnum = nullptr;
    char* ansi = ToAnsi(url);
    if (!ansi) return E_OUTOFMEMORY;
    char *protocol, *extension;
    SplitUrl(ansi, &protocol, &extension);
    Ravo_Free(ansi);

    ResultList list, deferred;
    bool gaveDefault = false, outOfMemory = false;
    // Adds the component registered under a source CLSID. False means there is none, which lets
    // the protocol search go on. True is returned even when adding failed, so outOfMemory has to
    // be checked separately.
    auto give = [&](REFCLSID source) {
        RegRecord* r = m_store.FindComponent(source);
        if (!r) return false;
        if (source == CLSID_RavoDefaultSource) gaveDefault = true;
        if (!AddComponent(&list, r, GUID_NULL)) outOfMemory = true;
        return true;
    };

    if (extension) {
        bool lastAnswered = false;
        // A "file" protocol skips the protocol records and is settled by extension alone.
        if (protocol && Ravo_Strcmp(protocol, "file") != 0) {
            Lower(protocol);
            for (RegCategory* c = m_store.first; c && !outOfMemory; c = NextCategory(c)) {
                // The first record stands for its whole category, so one look decides whether to
                // walk it.
                if (!c->first || c->first->kind != RecordKind::Protocol) continue;
                bool found = false;
                for (RegRecord* r = c->first; r; r = NextRecord(r)) {
                    lastAnswered = false;
                    if (Ravo_Strcmp(r->protocol, protocol) != 0) continue;
                    for (DWORD i = 0; i < r->stringCount && !lastAnswered; ++i)
                        lastAnswered = Ravo_Strcmp(r->strings[i], extension) == 0;
                    // A match counts only if its source is registered here. It then ends both
                    // loops with lastAnswered still true, which makes the extension records below
                    // be skipped.
                    if (lastAnswered && give(r->source)) {
                        found = true;
                        break;
                    }
                }
                if (found) break;
            }
        }
        if (!lastAnswered) {
            for (RegCategory* c = m_store.first; c && !outOfMemory; c = NextCategory(c)) {
                if (!c->first || c->first->kind != RecordKind::FileExpMap) continue;
                for (RegRecord* r = c->first; r; r = NextRecord(r)) {
                    // In this kind of record the protocol field holds the extension. The walk does
                    // not stop at a match: every registered source is added, and the types
                    // reported are those of the last matching record.
                    if (Ravo_Strcmp(r->protocol, extension) != 0) continue;
                    *majorType = r->majorType;
                    *subtype = r->subtype;
                    give(r->source);
                }
            }
        }
        ForEachSubManager(m_store, IID_IRavoledger, [&](IUnknown* itf, HRESULT) {
            if (!itf) return true;
            IRavoEnumComponent* e = nullptr;
            DWORD flag = 0;
            ResultNode* last = nullptr;
            // The sub-manager gets the original URL and splits it for itself. It may also
            // overwrite the caller's majorType and subtype.
            static_cast<IRavoledger*>(itf)->EnumSourceComponents(url, &e, majorType, subtype,
                                                                 &flag);
            if (e) {
                if (list.Merge(e, &last) == E_OUTOFMEMORY) outOfMemory = true;
                e->Release();
            }
            // The flag defers that sub-manager's own last item (its fallback),
            // wherever its merit placed it.
            if (flag && last) {
                list.Remove(last);
                deferred.AppendNode(last);
            }
            return !outOfMemory;
        });
    }
    // Freed before the early returns below; the sub-managers were the last step that depended on
    // the extension.
    Ravo_Free(protocol);
    Ravo_Free(extension);
    if (outOfMemory) return E_OUTOFMEMORY;
    // The default source is added only if no record above already gave it, so this manager does
    // not list it twice. Going into deferred after the sub-managers' fallbacks, it becomes the
    // very last choice.
    if (!gaveDefault) {
        if (RegRecord* r = m_store.FindComponent(CLSID_RavoDefaultSource)) {
            WCHAR* description = ComponentDescription(r->name);
            if (!description || !deferred.Append(r->clsid, description, GUID_NULL, r->merit))
                return E_OUTOFMEMORY;
        }
    }
    // Appending the fallbacks only now keeps them behind every regular result.
    list.Splice(&deferred);
    if (list.Empty()) return S_OK;
    return list.Publish(ppEnum);
}

// The value is not applied to this manager's own records; it is only passed on to the
// sub-managers. An empty category without sub-managers gives S_OK and a null *ppEnum.
STDMETHODIMP CRavoledger::EnumCategoryComponents(GUID category, DWORD value,
                                                 IRavoEnumComponent** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = nullptr;
    HRESULT hr = S_OK;
    ResultList list;
    RegCategory* c = m_store.Find(category);
    if (c && HoldsComponents(c))
        for (RegRecord* r = c->first; r; r = NextRecord(r))
            if (!AddComponent(&list, r, c->guid)) return E_OUTOFMEMORY;
    // Sub-managers are asked even when the category is unknown here, since they keep records of
    // their own.
    ForEachSubManager(m_store, IID_IRavoledger, [&](IUnknown* itf, HRESULT qhr) {
        if (!itf) {
            hr = qhr;
            return true;
        }
        IRavoEnumComponent* e = nullptr;
        hr = static_cast<IRavoledger*>(itf)->EnumCategoryComponents(category, value, &e);
        if (e) {
            hr = list.Merge(e);
            e->Release();
        }
        return hr != E_OUTOFMEMORY;
    });
    if (hr == E_OUTOFMEMORY) return hr;
    if (list.Empty()) return hr;
    return list.Publish(ppEnum);
}

// Lists components without merit or type tests. A record with a live sub-manager is replaced by
// what that sub-manager lists, and an empty result returns the last hr, E_FAIL at first.
STDMETHODIMP CRavoledger::EnumAllComponents(IRavoEnumComponent** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = nullptr;
    HRESULT hr = E_FAIL;
    ResultList list;
    for (RegCategory* c = m_store.first; c; c = NextCategory(c)) {
        if (!HoldsComponents(c)) continue;
        for (RegRecord* r = c->first; r; r = NextRecord(r)) {
            if (r->subManager) {
                IRavoCOMReader* reader = nullptr;
                hr = r->subManager->QueryInterface(IID_IRavoCOMReader,
                                                   reinterpret_cast<void**>(&reader));
                if (SUCCEEDED(hr) && reader) {
                    IRavoEnumComponent* e = nullptr;
                    hr = reader->EnumAllComponents(&e);
                    if (e) {
                        hr = list.Merge(e);
                        e->Release();
                    }
                    reader->Release();
                    // Checked after the release, so that the interface is not leaked on the way
                    // out.
                    if (hr == E_OUTOFMEMORY) return hr;
                }
                continue;
            }
            // Records whose filterDataFlag is zero are left out. A sub-manager record whose DLL
            // did not load is tested here like any other.
            if (r->filterDataFlag != 0 && !AddComponent(&list, r, c->guid)) return E_OUTOFMEMORY;
        }
    }
    if (list.Empty()) return hr;
    return list.Publish(ppEnum);
}

}  // namespace ledger
