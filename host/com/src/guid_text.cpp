// GUID text: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case out,
// either case in, braces optional for the com:: parsers.
#include <cstdio>

#include "com/com.h"

namespace {

// 32 hex digits and 4 hyphens; the braced form is two longer, 38.
constexpr int kBareLength = 36;

// Value of one hex digit, 0 to 15, or -1 for any other unit, a terminating zero included.
int HexValue(WCHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Parses exactly 36 units of the bare form; the caller checks what follows.
template <class C>
bool ParseBare(const C* t, GUID* out) {
    // Digits per group; a hyphen is expected before each group but the first.
    static constexpr int kGroups[] = {8, 4, 4, 4, 12};
    uint8_t bytes[16];
    int nibble = 0;
    int pos = 0;
    for (int g = 0; g < 5; ++g) {
        if (g > 0) {
            if (t[pos] != C('-')) return false;
            ++pos;
        }
        for (int k = 0; k < kGroups[g]; ++k, ++pos) {
            // Going through the unsigned type keeps a char byte such as 0xE9 at 0x00E9 instead of
            // sign-extending it to 0xFFE9.
            const int v =
                HexValue(static_cast<WCHAR>(static_cast<std::make_unsigned_t<C>>(t[pos])));
            if (v < 0) return false;
            // The first digit of a pair assigns the whole byte and the second fills its low half,
            // so the array needs no clearing: "3F" gives 0x30, then 0x3F.
            if (nibble % 2 == 0)
                bytes[nibble / 2] = static_cast<uint8_t>(v << 4);
            else
                bytes[nibble / 2] |= static_cast<uint8_t>(v);
            ++nibble;
        }
    }
    // The text has the most significant digits first. Building the fields by shifts gives the same
    // value on any host byte order: "00020400" becomes bytes 00 02 04 00 and Data1 = 0x00020400.
    out->Data1 = (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
                 (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
    out->Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    out->Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    // The last two groups are plain bytes in text order, so no swapping is involved.
    for (int i = 0; i < 8; ++i) out->Data4[i] = bytes[8 + i];
    return true;
}

template <class C>
size_t BoundedLength(const C* t, size_t max) {
    // Stops at max, so an overlong text is never scanned to its end.
    size_t n = 0;
    while (n < max && t[n]) ++n;
    return n;
}

// Braced form, or the bare form when braces are optional.
template <class C>
bool Parse(const C* text, GUID* out, bool bracesRequired) {
    if (!text || !out) return false;
    // The limit of 39 is one more than the longest accepted form. A longer text therefore reports
    // 39 and matches neither 38 nor 36.
    const size_t n = BoundedLength(text, kBareLength + 3);
    // Parsed into a local first, so a malformed text leaves *out unchanged.
    GUID g;
    if (n == kBareLength + 2 && text[0] == C('{') && text[kBareLength + 1] == C('}')) {
        if (!ParseBare(text + 1, &g)) return false;
    } else if (!bracesRequired && n == kBareLength) {
        if (!ParseBare(text, &g)) return false;
    } else {
        return false;
    }
    *out = g;
    return true;
}

HRESULT FromString(LPCOLESTR text, GUID* out) {
    if (!out) return E_INVALIDARG;
    // A null text is not an error here: it yields GUID_NULL with S_OK. The com:: parsers return
    // false for it instead.
    if (!text) {
        *out = GUID_NULL;
        return S_OK;
    }
    return Parse(text, out, true) ? S_OK : CO_E_CLASSSTRING;
}

}  // namespace

namespace com {

bool ParseGuid(const char* text, GUID* out) { return Parse(text, out, false); }
bool ParseGuidW(const WCHAR* text, GUID* out) { return Parse(text, out, false); }

void GuidToText(REFGUID g, char out[39]) {
    // 38 characters and the terminating zero fill the 39 bytes exactly.
    std::snprintf(out, 39, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
                  g.Data4[6], g.Data4[7]);
}

}  // namespace com

extern "C" {

// size counts OLECHARs, not bytes. Returns 39, the terminator included, or 0 with nothing written
// when the buffer is missing or too small.
int StringFromGUID2(REFGUID guid, LPOLESTR out, int size) {
    if (!out || size < 39) return 0;
    char text[39];
    com::GuidToText(guid, text);
    // The text is plain ASCII, so widening each char is a full conversion; the loop copies the
    // zero too.
    for (int i = 0; i < 39; ++i) out[i] = static_cast<OLECHAR>(text[i]);
    return 39;
}

// On success the caller owns the block and releases it with CoTaskMemFree.
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* out) {
    if (!out) return E_INVALIDARG;
    *out = static_cast<LPOLESTR>(CoTaskMemAlloc(39 * sizeof(OLECHAR)));
    if (!*out) return E_OUTOFMEMORY;
    StringFromGUID2(clsid, *out, 39);
    return S_OK;
}

HRESULT StringFromIID(REFIID iid, LPOLESTR* out) { return StringFromCLSID(iid, out); }

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID out) { return FromString(text, out); }
HRESULT IIDFromString(LPCOLESTR text, LPIID out) { return FromString(text, out); }

}  // extern "C"
