/*
 * Reads an H.264 sequence parameter set bit by bit to find the picture size, aspect ratio, frame
 * duration and the length consumed. ParseSps checks the NAL header, walks the fields in bitstream
 * order through a BitReader and hands the optional VUI part to ReadVui. Each field's position
 * depends on those before it, so even unwanted values must be read and no read may be reordered.
 * Running out of bits gives kMoreData, while values outside the accepted ranges give E_FAIL.
 */
#include "rtpengine/sps_reader.h"

namespace rtp {

namespace {

// This is a positive HRESULT, so SUCCEEDED() is true for it. Results must be compared with S_OK,
// as the code here does.
constexpr HRESULT kMoreData = 234;

// Bits of a NAL unit with its emulation-prevention bytes skipped.
class BitReader {
public:
    // Keeps only the pointer, so the bytes must outlive the reader.
    BitReader(const BYTE* data, DWORD length) : m_data(data), m_length(length) {}

    bool Bit(DWORD* out) {
        if (m_bit == 0) {
            if (m_pos >= m_length) return false;
            // Checked only at a byte boundary: 00 00 03 01 is delivered as 00 00 01. A 3 that is
            // the last byte counts as the end of the data.
            if (m_pos >= 2 && m_data[m_pos] == 3 && m_data[m_pos - 1] == 0 &&
                m_data[m_pos - 2] == 0 && !m_skipped) {
                m_skipped = true;
                ++m_pos;
                if (m_pos >= m_length) return false;
            } else {
                m_skipped = false;
            }
        }
        *out = (m_data[m_pos] >> (7 - m_bit)) & 1;
        if (++m_bit == 8) {
            m_bit = 0;
            ++m_pos;
        }
        ++m_read;
        return true;
    }
    // Most significant bit first, for n up to 32. On failure *out is untouched, but the bits
    // already read stay consumed.
    bool Bits(int n, DWORD* out) {
        DWORD v = 0, b = 0;
        for (int i = 0; i < n; ++i) {
            if (!Bit(&b)) return false;
            v = v << 1 | b;
        }
        *out = v;
        return true;
    }
    // Exp-Golomb code: n zeros, a one, then n more bits. 00101 has two zeros and the rest 01,
    // giving 3 + 1 = 4.
    bool Ue(DWORD* out) {
        int zeros = 0;
        DWORD b = 0;
        for (;;) {
            if (!Bit(&b)) return false;
            if (b) break;
            // With at most 31 zeros the largest result is 2^32 - 2, which still fits a DWORD. A
            // longer run returns false just as the end of data does.
            if (++zeros > 31) return false;
        }
        DWORD rest = 0;
        if (zeros && !Bits(zeros, &rest)) return false;
        *out = static_cast<DWORD>((1ULL << zeros) - 1 + rest);
        return true;
    }
    // Maps the unsigned codes 1, 2, 3, 4 to 1, -1, 2, -2; code 0 stays 0.
    bool Se(LONG* out) {
        DWORD v = 0;
        if (!Ue(&v)) return false;
        *out = (v & 1) ? static_cast<LONG>((v + 1) / 2) : -static_cast<LONG>(v / 2);
        return true;
    }
    DWORD BitsRead() const { return m_read; }

private:
    const BYTE* m_data;
    DWORD m_length;
    DWORD m_pos = 0;
    int m_bit = 0;
    bool m_skipped = false;
    // Counts delivered bits only; a skipped emulation-prevention byte adds nothing.
    DWORD m_read = 0;
};

// Returns from the enclosing function, which must therefore return HRESULT. It expands to a bare
// if, so an else placed after it would bind to that if.
#define READ(expr) \
    if (!(expr)) return kMoreData

HRESULT SkipScalingList(BitReader& r, int size) {
    LONG last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        // Once next becomes 0 the list holds no more deltas, and the loop runs out without
        // reading. A first delta of -8 does this at once: (8 - 8 + 256) % 256 = 0.
        if (next != 0) {
            LONG delta = 0;
            READ(r.Se(&delta));
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
    return S_OK;
}

HRESULT SkipHrd(BitReader& r) {
    DWORD cpbCount = 0, v = 0;
    READ(r.Ue(&cpbCount));
    if (cpbCount > 31) return E_FAIL;
    READ(r.Bits(8, &v));
    // The coded count is one less than the number of entries, hence <=; a coded 0 still has one
    // entry to skip.
    for (DWORD i = 0; i <= cpbCount; ++i) {
        READ(r.Ue(&v));
        READ(r.Ue(&v));
        READ(r.Bit(&v));
    }
    READ(r.Bits(20, &v));
    return S_OK;
}

// Values 2 to 13 use the table, and 255 uses the explicit pair if neither part is 0. Everything
// else gives 1:1.
void SampleAspect(DWORD idc, DWORD sarW, DWORD sarH, DWORD* w, DWORD* h) {
    static const DWORD kTable[14][2] = {{1, 1},   {1, 1},   {12, 11}, {10, 11}, {16, 11},
                                        {40, 33}, {24, 11}, {20, 11}, {32, 11}, {80, 33},
                                        {18, 11}, {15, 11}, {64, 33}, {160, 99}};
    *w = *h = 1;
    if (idc >= 2 && idc <= 13) {
        *w = kTable[idc][0];
        *h = kTable[idc][1];
    } else if (idc == 255 && sarW && sarH) {
        *w = sarW;
        *h = sarH;
    }
}

// Needs info->width and info->height to be set already. Aspect and frame duration are written only
// if their flags are present; otherwise they keep the caller's values.
HRESULT ReadVui(BitReader& r, SpsInfo* info) {
    DWORD flag = 0, v = 0;
    READ(r.Bit(&flag));
    if (flag) {
        DWORD idc = 0, sarW = 0, sarH = 0;
        READ(r.Bits(8, &idc));
        if (idc == 255) {
            READ(r.Bits(16, &sarW));
            READ(r.Bits(16, &sarH));
        }
        DWORD w = 1, h = 1;
        SampleAspect(idc, sarW, sarH, &w, &h);
        unsigned long long x = static_cast<unsigned long long>(info->width) * w;
        unsigned long long y = static_cast<unsigned long long>(info->height) * h;
        // Reduces the picture ratio to lowest terms. `d` stays the same after a hit so repeated
        // factors go too: 720x576 with 12:11 samples is 8640:6336, which becomes 15:11.
        for (unsigned long long d = 2; d <= x && d <= y;) {
            if (x % d == 0 && y % d == 0) {
                x /= d;
                y /= d;
            } else {
                ++d;
            }
        }
        info->aspectX = static_cast<LONG>(x);
        info->aspectY = static_cast<LONG>(y);
    }
    READ(r.Bit(&flag));  // overscan
    if (flag) READ(r.Bit(&v));
    READ(r.Bit(&flag));  // video signal type
    if (flag) {
        READ(r.Bits(4, &v));
        READ(r.Bit(&flag));
        if (flag) READ(r.Bits(24, &v));
    }
    READ(r.Bit(&flag));  // chroma location
    if (flag) {
        READ(r.Ue(&v));
        if (v > 5) return E_FAIL;
        READ(r.Ue(&v));
        if (v > 5) return E_FAIL;
    }
    READ(r.Bit(&flag));  // timing
    if (flag) {
        DWORD units = 0, scale = 0;
        READ(r.Bits(32, &units));
        READ(r.Bits(32, &scale));
        if (!units || !scale) return E_FAIL;
        // Two ticks make one frame, in units of 100 ns: units 1 and scale 50 give 400000, or 40
        // ms. The 64-bit cast keeps the product from wrapping.
        info->frameDuration =
            static_cast<LONGLONG>(static_cast<unsigned long long>(units) * 20000000ULL / scale);
        READ(r.Bit(&v));
    }
    DWORD nal = 0, vcl = 0;
    READ(r.Bit(&nal));
    if (nal) {
        HRESULT hr = SkipHrd(r);
        if (hr != S_OK) return hr;
    }
    READ(r.Bit(&vcl));
    if (vcl) {
        HRESULT hr = SkipHrd(r);
        if (hr != S_OK) return hr;
    }
    // This bit exists only if at least one of the two HRD blocks was present.
    if (nal || vcl) READ(r.Bit(&v));
    READ(r.Bit(&v));  // pic_struct_present
    READ(r.Bit(&flag));
    if (flag) {
        DWORD bytesDenom = 0, bitsDenom = 0, mvH = 0, mvV = 0, reorder = 0, buffering = 0;
        READ(r.Bit(&v));
        READ(r.Ue(&bytesDenom));
        READ(r.Ue(&bitsDenom));
        READ(r.Ue(&mvH));
        READ(r.Ue(&mvV));
        READ(r.Ue(&reorder));
        READ(r.Ue(&buffering));
        if (bytesDenom > 16 || bitsDenom > 16 || mvH > 16 || mvV > 16 || buffering < reorder)
            return E_FAIL;
    }
    return S_OK;
}

}  // namespace

// Expects the NAL unit without a start code. On failure `info` may be partly written: the size is
// stored before the VUI is read, and `end` only on success.
HRESULT ParseSps(const BYTE* data, DWORD length, SpsInfo* info) {
    if (!data || !info) return E_POINTER;
    if (length < 4) return kMoreData;
    const BYTE nal = data[0];
    // Requires a nonzero reference field and NAL type 7, so 0x67 passes and 0x07 does not.
    if ((nal & 0x60) == 0 || (nal & 0x1F) != 7) return E_FAIL;
    if (length < 5) return kMoreData;
    BitReader r(data + 1, length - 1);
    DWORD profile = 0, constraint = 0, level = 0, v = 0;
    READ(r.Bits(8, &profile));
    READ(r.Bits(8, &constraint));
    READ(r.Bits(8, &level));
    if ((constraint & 0x0F) != 0) return E_FAIL;
    if (profile != 66 && profile != 77 && profile != 88 && profile != 100 && profile != 110 &&
        profile != 122 && profile != 144)
        return E_FAIL;
    READ(r.Ue(&v));
    if (v > 31) return E_FAIL;
    // Profiles that carry no chroma field use 4:2:0, which the cropping units below depend on.
    DWORD chroma = 1;
    if (profile == 100 || profile == 110 || profile == 122 || profile == 144) {
        READ(r.Ue(&chroma));
        if (chroma > 3) return E_FAIL;
        if (chroma == 3) READ(r.Bit(&v));
        READ(r.Ue(&v));
        if (v > 4) return E_FAIL;
        READ(r.Ue(&v));
        if (v > 4) return E_FAIL;
        READ(r.Bit(&v));
        DWORD matrix = 0;
        READ(r.Bit(&matrix));
        if (matrix) {
            // The first six lists have 16 entries and the others 64; chroma 3 carries four
            // additional lists.
            for (int i = 0; i < (chroma == 3 ? 12 : 8); ++i) {
                DWORD present = 0;
                READ(r.Bit(&present));
                if (present && SkipScalingList(r, i < 6 ? 16 : 64) != S_OK) return kMoreData;
            }
        }
    }
    READ(r.Ue(&v));
    if (v > 12) return E_FAIL;
    DWORD pocType = 0;
    READ(r.Ue(&pocType));
    if (pocType > 2) return E_FAIL;
    // Type 2 has no fields of its own, so nothing is read for it.
    if (pocType == 0) {
        READ(r.Ue(&v));
        if (v > 12) return E_FAIL;
    } else if (pocType == 1) {
        LONG s = 0;
        DWORD cycle = 0;
        READ(r.Bit(&v));
        READ(r.Se(&s));
        READ(r.Se(&s));
        READ(r.Ue(&cycle));
        if (cycle > 255) return E_FAIL;
        for (DWORD i = 0; i < cycle; ++i) READ(r.Se(&s));
    }
    DWORD widthMbs = 0, heightUnits = 0, frameMbsOnly = 0;
    READ(r.Ue(&v));
    READ(r.Bit(&v));
    READ(r.Ue(&widthMbs));
    READ(r.Ue(&heightUnits));
    READ(r.Bit(&frameMbsOnly));
    if (!frameMbsOnly) READ(r.Bit(&v));
    READ(r.Bit(&v));
    if (widthMbs > 4096 || heightUnits > 4096) return E_FAIL;
    long long width = (static_cast<long long>(widthMbs) + 1) * 16;
    // Without frameMbsOnly the height units cover two macroblock rows: 33 gives 34 * 2 * 16 =
    // 1088, the same as 67 with the flag set.
    long long height = (static_cast<long long>(heightUnits) + 1) * (2 - frameMbsOnly) * 16;
    DWORD cropping = 0;
    READ(r.Bit(&cropping));
    if (cropping) {
        DWORD left = 0, right = 0, top = 0, bottom = 0;
        READ(r.Ue(&left));
        READ(r.Ue(&right));
        READ(r.Ue(&top));
        READ(r.Ue(&bottom));
        const long long unitX = (chroma == 1 || chroma == 2) ? 2 : 1;
        const long long unitY = chroma == 1 ? (2 - frameMbsOnly) * 2 : (2 - frameMbsOnly);
        // At least one cropping unit must remain in each direction, so width and height stay
        // positive. The 64-bit arithmetic keeps large crop values from wrapping.
        if (width / unitX - right - 1 < static_cast<long long>(left) ||
            height / unitY - bottom - 1 < static_cast<long long>(top))
            return E_FAIL;
        width -= (static_cast<long long>(left) + right) * unitX;
        // A height of 1088 with chroma 1, frameMbsOnly 1 and bottom 4 loses 4 * 2 rows, giving
        // 1080.
        height -= (static_cast<long long>(top) + bottom) * unitY;
    }
    info->width = static_cast<LONG>(width);
    info->height = static_cast<LONG>(height);
    DWORD vui = 0;
    READ(r.Bit(&vui));
    if (vui) {
        HRESULT hr = ReadVui(r, info);
        if (hr != S_OK) return hr;
    }
    // The header byte plus the delivered bits rounded up to whole bytes: 81 bits give 1 + 11 = 12.
    info->end = 1 + (r.BitsRead() + 7) / 8;
    return S_OK;
}

}  // namespace rtp
