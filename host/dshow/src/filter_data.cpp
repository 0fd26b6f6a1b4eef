/*
 * Turns a filter's registration description into a flat byte block and reads such a block back.
 * EncodeFilterData appends fields to a vector through the Put helpers; DecodeFilterData walks the
 * same layout with the Get helpers, checking the remaining length before each read. The two must
 * change together, since the block has no field names and the size constants below describe what
 * the encoder writes. TypesMatch then compares type pairs in the form that decoding leaves them.
 */
#include "filter_data.h"

namespace dshow_rt {
namespace {

// The block's own version, written even for a version 1 description, because both kinds are
// converted to one layout.
constexpr DWORD kVersion = 2;
constexpr size_t kHeaderSize = 16;
// Four 32-bit words and the 16-byte category. With kHeaderSize this makes a filter with one pin,
// one type and no mediums 16 + 32 + 32 = 80 bytes.
constexpr size_t kPinHeaderSize = 32;
constexpr size_t kTypeSize = 32;
constexpr size_t kMediumSize = 24;

// Shifting fixes the byte order whatever the host's own: 0x600000 is written as 00 00 60 00.
void PutU32(std::vector<BYTE>* out, DWORD v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<BYTE>(v >> (8 * i)));
}

void PutGuid(std::vector<BYTE>* out, const GUID& g) {
    PutU32(out, g.Data1);
    out->push_back(static_cast<BYTE>(g.Data2));
    out->push_back(static_cast<BYTE>(g.Data2 >> 8));
    out->push_back(static_cast<BYTE>(g.Data3));
    out->push_back(static_cast<BYTE>(g.Data3 >> 8));
    out->insert(out->end(), g.Data4, g.Data4 + 8);
}

// The casts come before the shifts, because a byte promoted to int and shifted by 24 could reach
// the sign bit.
DWORD GetU32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
           (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

GUID GetGuid(const BYTE* p) {
    GUID g;
    g.Data1 = GetU32(p);
    g.Data2 = static_cast<WORD>(p[4] | (p[5] << 8));
    g.Data3 = static_cast<WORD>(p[6] | (p[7] << 8));
    for (int i = 0; i < 8; ++i) g.Data4[i] = p[8 + i];
    return g;
}

// A null GUID pointer still takes its 16 bytes, as GUID_NULL, so that each pair keeps its fixed
// 32-byte size.
void PutTypes(std::vector<BYTE>* out, UINT count, const REGPINTYPES* types) {
    for (UINT t = 0; t < count && types; ++t) {
        PutGuid(out, types[t].clsMajorType ? *types[t].clsMajorType : GUID_NULL);
        PutGuid(out, types[t].clsMinorType ? *types[t].clsMinorType : GUID_NULL);
    }
}

// The count stored has to equal the number of pairs PutTypes writes. A null array writes none, so
// a nonzero count beside it must become 0, or the decoder would read later pins as types.
UINT TypeCount(UINT count, const REGPINTYPES* types) { return types ? count : 0; }

}  // namespace

bool EncodeFilterData(const REGFILTER2& rf, std::vector<BYTE>* out) {
    if (rf.dwVersion != 1 && rf.dwVersion != 2) return false;
    out->clear();
    PutU32(out, kVersion);
    PutU32(out, rf.dwMerit);
    const ULONG pins =
        rf.dwVersion == 1 ? (rf.rgPins ? rf.cPins : 0) : (rf.rgPins2 ? rf.cPins2 : 0);
    PutU32(out, pins);
    PutU32(out, 0);
    for (ULONG i = 0; i < pins; ++i) {
        if (rf.dwVersion == 1) {
            const REGFILTERPINS& p = rf.rgPins[i];
            // Version 1 has separate BOOLs where the block has bits: bRendered and bZero together
            // give 0x2 | 0x1 = 0x3.
            DWORD flags =
                (p.bZero ? REG_PINFLAG_B_ZERO : 0) | (p.bRendered ? REG_PINFLAG_B_RENDERER : 0) |
                (p.bMany ? REG_PINFLAG_B_MANY : 0) | (p.bOutput ? REG_PINFLAG_B_OUTPUT : 0);
            const UINT types = TypeCount(p.nMediaTypes, p.lpMediaType);
            PutU32(out, flags);
            // Version 1 has no instance count, mediums or pin category, so zeros keep the pin
            // header at its 32 bytes.
            PutU32(out, 0);
            PutU32(out, types);
            PutU32(out, 0);
            PutGuid(out, GUID_NULL);
            PutTypes(out, types, p.lpMediaType);
        } else {
            const REGFILTERPINS2& p = rf.rgPins2[i];
            const UINT types = TypeCount(p.nMediaTypes, p.lpMediaType);
            const UINT mediums = p.lpMedium ? p.nMediums : 0;
            PutU32(out, p.dwFlags);
            PutU32(out, p.cInstances);
            PutU32(out, types);
            PutU32(out, mediums);
            PutGuid(out, p.clsPinCategory ? *p.clsPinCategory : GUID_NULL);
            PutTypes(out, types, p.lpMediaType);
            for (UINT m = 0; m < mediums; ++m) {
                PutGuid(out, p.lpMedium[m].clsMedium);
                PutU32(out, p.lpMedium[m].dw1);
                PutU32(out, p.lpMedium[m].dw2);
            }
        }
    }
    return true;
}

// On false, out may already hold a merit and some pins, so callers must use it only after true.
bool DecodeFilterData(const BYTE* data, size_t size, FilterData* out) {
    if (!data || size < kHeaderSize) return false;
    out->merit = GetU32(data + 4);
    const DWORD pins = GetU32(data + 8);
    size_t at = kHeaderSize;
    // Each pin takes at least its header, so a count past the end is refused before use.
    if (pins > (size - at) / kPinHeaderSize) return false;
    out->pins.clear();
    out->pins.resize(pins);
    for (DWORD i = 0; i < pins; ++i) {
        // The count check above covers headers alone. In an 80-byte block a count of 2 passes, as
        // 64 / 32 = 2, but if the first pin has one type, no bytes remain for the second header.
        if (size - at < kPinHeaderSize) return false;
        PinData& pin = out->pins[i];
        pin.flags = GetU32(data + at);
        pin.instances = GetU32(data + at + 4);
        const DWORD types = GetU32(data + at + 8);
        const DWORD mediums = GetU32(data + at + 12);
        pin.category = GetGuid(data + at + 16);
        at += kPinHeaderSize;
        // Dividing the remainder rather than multiplying the count keeps a huge count from
        // overflowing the comparison.
        if (types > (size - at) / kTypeSize) return false;
        for (DWORD t = 0; t < types; ++t, at += kTypeSize) {
            pin.types.push_back(GetGuid(data + at));
            pin.types.push_back(GetGuid(data + at + 16));
        }
        if (mediums > (size - at) / kMediumSize) return false;
        for (DWORD m = 0; m < mediums; ++m, at += kMediumSize)
            pin.mediums.push_back(
                {GetGuid(data + at), GetU32(data + at + 16), GetU32(data + at + 20)});
    }
    return true;
}

// A GUID_NULL in the request matches anything, even when exact is set; a registered GUID_NULL does
// so only when exact is not. Both fields must pass.
bool TypesMatch(const GUID* requested, const GUID* registered, bool exact) {
    for (int i = 0; i < 2; ++i) {
        if (IsEqualGUID(requested[i], GUID_NULL)) continue;
        if (!exact && IsEqualGUID(registered[i], GUID_NULL)) continue;
        if (!IsEqualGUID(requested[i], registered[i])) return false;
    }
    return true;
}

}  // namespace dshow_rt
