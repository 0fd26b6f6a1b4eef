/*
 * Turns an enumeration of monikers into ledger items. For each moniker the display name is parsed
 * for its kind and GUIDs, then the property bag supplies class, friendly name and filter data, and
 * the combined result is appended to the caller's list. The caller's merit has two uses: above
 * kDoNotUse it shuts out device categories, and it stands in for the merit when the filter data
 * holds none. A moniker that lacks a part is skipped, while a failed allocation ends the walk and
 * keeps the items already added.
 */
#include "moniker_items.h"

#include "com/propbag.h"
#include "display_name.h"
#include "dshow/mapper.h"

namespace hostbridge {
namespace {

// Compared with a strict greater-than: a minimum of 0x200000 still lets device categories in,
// 0x200001 does not.
constexpr DWORD kDoNotUse = 0x200000;

// Clears itself on scope exit, so strings and arrays read from the bag are freed on every path
// through AddMoniker.
struct Variant : VARIANT {
    Variant() { VariantInit(this); }
    ~Variant() { VariantClear(this); }
};

// The merit of the filter data variant (a byte array), else the fallback.
DWORD MeritOfVariant(const VARIANT& data, DWORD fallback) {
    if (data.vt != (VT_ARRAY | VT_UI1) || !data.parray) return fallback;
    void* bytes = nullptr;
    if (FAILED(SafeArrayAccessData(data.parray, &bytes))) return fallback;
    const DWORD merit =
        MeritOf(static_cast<const BYTE*>(bytes), data.parray->rgsabound[0].cElements, fallback);
    // The merit is copied out first because the data pointer is valid only while the array is
    // locked. The unlock also has to come before VariantClear, which cannot destroy a locked
    // array.
    SafeArrayUnaccessData(data.parray);
    return merit;
}

// display name + "\FriendlyName:" + friendly name, a Ravo_Malloc block.
WCHAR* Describe(const WCHAR* display, const WCHAR* friendly) {
    static const char16_t kMiddle[] = u"\\FriendlyName:";
    const size_t a = Ravo_StrlenW(display);
    // sizeof counts the terminating null, hence the minus 1: 14 characters are copied, and the
    // single null is written at the end.
    const size_t b = sizeof(kMiddle) / sizeof(WCHAR) - 1;
    const size_t c = Ravo_StrlenW(friendly);
    auto* text = static_cast<WCHAR*>(Ravo_Malloc((a + b + c + 1) * sizeof(WCHAR)));
    if (!text) return nullptr;
    Ravo_Memcpy(text, display, a * sizeof(WCHAR));
    Ravo_Memcpy(text + a, kMiddle, b * sizeof(WCHAR));
    if (c) Ravo_Memcpy(text + a + b, friendly, c * sizeof(WCHAR));
    text[a + b + c] = 0;
    return text;
}

enum class Outcome { Added, Skipped, NoMemory };

Outcome AddMoniker(IMoniker* moniker, DWORD merit, ledger::ResultList* items) {
    LPOLESTR display = nullptr;
    if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &display)) || !display)
        return Outcome::Skipped;
    const DisplayName parsed = ParseDisplayName(display);
    Outcome outcome = Outcome::Skipped;
    IPropertyBag* bag = nullptr;
    if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                         reinterpret_cast<void**>(&bag))) &&
        bag) {
        Variant name, data, clsidText;
        // A preset type asks the bag for a string. The other two variants stay empty and take the
        // type of the stored value, which is why their types are checked afterwards.
        clsidText.vt = VT_BSTR;
        GUID clsid{};
        bool haveClsid = SUCCEEDED(bag->Read(u"clsid", &clsidText, nullptr)) &&
                         clsidText.vt == VT_BSTR &&
                         SUCCEEDED(CLSIDFromString(clsidText.bstrVal, &clsid));
        // A DMO display name carries the class as its first GUID, so such a moniker stays usable
        // without a clsid value in its bag.
        if (!haveClsid && parsed.kind == MonikerKind::Dmo && parsed.hasFirst) {
            clsid = parsed.first;
            haveClsid = true;
        }
        GUID category{};
        const bool usable =
            haveClsid && SUCCEEDED(bag->Read(u"FriendlyName", &name, nullptr)) &&
            name.vt == VT_BSTR && SUCCEEDED(bag->Read(u"FilterData", &data, nullptr)) &&
            CategoryOf(parsed, &category) && !(merit > kDoNotUse && RavoIsDeviceCategory(category));
        if (usable) {
            WCHAR* description = Describe(display, name.bstrVal);
            if (!description)
                outcome = Outcome::NoMemory;
            else if (!items->Append(clsid, description, category, MeritOfVariant(data, merit)))
                outcome = Outcome::NoMemory;
            else
                outcome = Outcome::Added;
        }
        bag->Release();
    }
    // GetDisplayName allocates with the COM task allocator. Freeing waits until here because
    // Describe still reads the text above.
    CoTaskMemFree(display);
    return outcome;
}

}  // namespace

DWORD MeritOf(const BYTE* data, size_t size, DWORD fallback) {
    if (!data || size < 8) return fallback;
    // Built byte by byte as little-endian, so the block needs no alignment: 10 00 60 00 at offset
    // 4 gives 0x600010.
    return static_cast<DWORD>(data[4]) | (static_cast<DWORD>(data[5]) << 8) |
           (static_cast<DWORD>(data[6]) << 16) | (static_cast<DWORD>(data[7]) << 24);
}

void AppendMonikerItems(IEnumMoniker* monikers, DWORD merit, ledger::ResultList* items) {
    if (!monikers) return;
    for (;;) {
        IMoniker* moniker = nullptr;
        ULONG fetched = 0;
        // Next returns S_FALSE at the end of the enumeration, which is a success code, so the test
        // is against S_OK itself.
        if (monikers->Next(1, &moniker, &fetched) != S_OK || !moniker) break;
        const Outcome outcome = AddMoniker(moniker, merit, items);
        moniker->Release();
        if (outcome == Outcome::NoMemory) break;
    }
}

}  // namespace hostbridge
