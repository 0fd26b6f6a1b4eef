// Little-endian field reading with a running bound, and ASF object GUIDs in
// their stored byte order.
#pragma once

#include <cstdint>
#include <cstring>

namespace asf {

// Decodes stored ASF fields and recognises objects by their 16-byte identifiers. MakeGuid turns
// the printed form into stored bytes when the guid constants are compiled, so GuidIs is a plain
// byte compare against file data. Reader walks one bounded byte range it does not own; its numeric
// readers go through take, which holds the bound check. A failed take leaves ok cleared, so
// callers can read a run of fields and test ok once afterwards.
struct Guid {
    uint8_t b[16];
};

// The character must be a hex digit: whatever is not 0-9 or a-f is computed as A-F, so 'B' gives
// 11.
constexpr uint8_t HexNibble(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - 'A' + 10;
}

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" to the stored form: the first three
// groups little-endian, the rest as written.
constexpr Guid MakeGuid(const char (&s)[37]) {
    Guid g{};
    uint8_t v[16] = {};
    int n = 0;
    // Dashes advance one character and byte pairs two, so v collects the 16 bytes in printed
    // order.
    for (int i = 0; i < 36 && n < 16;) {
        if (s[i] == '-') {
            ++i;
            continue;
        }
        v[n++] = static_cast<uint8_t>(HexNibble(s[i]) << 4 | HexNibble(s[i + 1]));
        i += 2;
    }
    // Entry i names the printed byte that goes to stored position i: a text starting 75B22630 is
    // stored as 30 26 B2 75.
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 16; ++i) g.b[i] = v[order[i]];
    return g;
}

// p must have 16 readable bytes; no length is checked here.
inline bool GuidIs(const uint8_t* p, const Guid& g) { return std::memcmp(p, g.b, 16) == 0; }

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) {
    // Each byte is widened to unsigned before shifting, so a top byte of 0x80 or more never
    // reaches the sign bit of an int.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t Le64(const uint8_t* p) {
    return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32;
}

// Reads fields in order; a field that runs past the end clears ok and reads as 0.
struct Reader {
    const uint8_t* p;
    uint32_t size;
    uint32_t pos = 0;
    bool ok = true;

    Reader(const uint8_t* data, uint32_t n) : p(data), size(n) {}
    uint32_t left() const { return size - pos; }
    const uint8_t* take(uint32_t n) {
        // pos never exceeds size, so the subtraction cannot wrap, whereas pos + n could for a huge
        // n. With size 10 and pos 8, n = 2 passes and n = 3 fails without moving pos.
        if (!ok || n > size - pos) {
            ok = false;
            return nullptr;
        }
        const uint8_t* r = p + pos;
        pos += n;
        return r;
    }
    uint8_t u8() {
        auto q = take(1);
        return q ? q[0] : 0;
    }
    uint16_t u16() {
        auto q = take(2);
        return q ? Le16(q) : 0;
    }
    uint32_t u32() {
        auto q = take(4);
        return q ? Le32(q) : 0;
    }
    uint64_t u64() {
        auto q = take(8);
        return q ? Le64(q) : 0;
    }
    // 0, 1, 2 or 4 bytes by an ASF length type 0..3.
    uint32_t sized(unsigned type) {
        // Type 0 means the field is absent: nothing is consumed and ok is unchanged. Only the low
        // two bits count, so flags can be passed after a shift without masking.
        switch (type & 3) {
            case 1:
                return u8();
            case 2:
                return u16();
            case 3:
                return u32();
            default:
                return 0;
        }
    }
};

// Must keep the same widths as Reader::sized, so that a size computed here equals what sized
// consumes.
inline uint32_t FieldSize(unsigned lengthType) {
    static constexpr uint32_t sizes[4] = {0, 1, 2, 4};
    return sizes[lengthType & 3];
}

namespace guid {
constexpr Guid Header = MakeGuid("75B22630-668E-11CF-A6D9-00AA0062CE6C");
constexpr Guid FileProperties = MakeGuid("8CABDCA1-A947-11CF-8EE4-00C00C205365");
constexpr Guid StreamProperties = MakeGuid("B7DC0791-A9B7-11CF-8EE6-00C00C205365");
constexpr Guid ContentEncryption = MakeGuid("2211B3FB-BD23-11D2-B4B7-00A0C955FC6E");
constexpr Guid ExtContentEncryption = MakeGuid("298AE614-2622-4C17-B935-DAE07EE9289C");
constexpr Guid ContentDescription = MakeGuid("75B22633-668E-11CF-A6D9-00AA0062CE6C");
constexpr Guid Marker = MakeGuid("F487CD01-A951-11CF-8EE6-00C00C205365");
constexpr Guid ExtContentDescription = MakeGuid("D2D0A440-E307-11D2-97F0-00A0C95EA850");
constexpr Guid ScriptCommand = MakeGuid("1EFB1A30-0B62-11D0-A39B-00A0C90348F6");
constexpr Guid SkippedOnce = MakeGuid("8FA7857B-DDC0-11D3-B6BD-00C04F610D62");
constexpr Guid StreamBitrate = MakeGuid("7BF875CE-468D-11D1-8D82-006097C9A2B2");
constexpr Guid CodecList = MakeGuid("86D15240-311D-11D0-A3A4-00A0C90348F6");
constexpr Guid HeaderExtension = MakeGuid("5FBF03B5-A92E-11CF-8EE3-00C00C205365");
constexpr Guid ProtectionSystem = MakeGuid("9A04F079-9840-4286-AB92-E65BE0885F95");
constexpr Guid PlayReadySystem = MakeGuid("F4637010-03C3-42CD-B932-B48ADF3A6A54");
constexpr Guid Metadata = MakeGuid("C5F8CBEA-5BAF-4877-8467-AA8C44FA4CCA");
constexpr Guid ExtStreamProps = MakeGuid("14E6A5CB-C672-4332-8399-A96952065B5A");
constexpr Guid ProtectionMarker = MakeGuid("FF889EF1-ADEE-40DA-9E71-98704BB928CE");
constexpr Guid AudioMedia = MakeGuid("F8699E40-5B4D-11CF-A8FD-00805F5C442B");
constexpr Guid VideoMedia = MakeGuid("BC19EFC0-5B4D-11CF-A8FD-00805F5C442B");
constexpr Guid AudioSpread = MakeGuid("BFC3CD50-618F-11CF-8BB2-00AA00B4E220");
constexpr Guid NoErrorCorrection = MakeGuid("20FB5700-5B55-11CF-A8FD-00805F5C442B");
constexpr Guid OtherErrorCorrection = MakeGuid("49F1A440-4ECE-11D0-A3AC-00A0C90348F6");
constexpr Guid SampleIdExt = MakeGuid("6698B84E-0AFA-4330-AEB2-1C0A98D7A44D");
constexpr Guid PixelAspectExt = MakeGuid("1B1EE554-F9EA-4BC8-821A-376B74E4C4B8");
constexpr Guid SimpleIndex = MakeGuid("33000890-E5B1-11CF-89F4-00A0C90349CB");
constexpr Guid Index = MakeGuid("D6E229D3-35DA-11D1-9034-00A0C90349BE");
}  // namespace guid

}  // namespace asf
