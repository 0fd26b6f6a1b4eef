// Start-code scanners per coding type. No state is kept between calls, so a
// start code split across two packets is not seen.
#include "bddata/es_probe.h"

#include "bddata/ext_data.h"

namespace {

// MPEG-2 and VC-1 share the prefix states: 0 idle, 1 one zero, 2 two or more, 3 prefix seen.
// Returns the code byte after a prefix and moves pos past it; -1 at the end.
int NextStartCode(const uint8_t* b, uint32_t n, uint32_t& pos, bool vc1) {
    // Steps one byte at a time: 00 00 01 B3 takes the state through 1, 2 and 3, then returns B3
    // with pos at 4, so callers read the header straight from b[pos].
    int state = 0;
    while (pos < n) {
        uint8_t v = b[pos++];
        if (state == 3) {
            if (v == 0x00 && !vc1) return 0x00;
            if (vc1 && (v == 0x0F || v == 0x0E || v == 0x0D || v == 0x0C || v == 0x0A)) return v;
            // Codes outside these lists, such as MPEG-2 slice codes, only reset the state and the
            // search goes on.
            if (!vc1 && (v == 0xB3 || v == 0xB8 || v == 0xB7 || v == 0xB5)) return v;
            state = v == 0x00 ? 1 : 0;  // VC-1 counts a zero after the prefix as a new run
            continue;
        }
        if (v == 0x00)
            state = state == 0 ? 1 : 2;
        else if (v == 0x01 && state == 2)
            state = 3;
        else
            state = 0;
    }
    return -1;
}

uint32_t ProbeMpeg2(const uint8_t* b, uint32_t n, uint32_t* code) {
    uint32_t pos = 0, result = kPictureNone;
    for (int sc; (sc = NextStartCode(b, n, pos, false)) >= 0;) {
        if (sc == 0xB3) {
            result = kPictureRandomAccess;
            break;
        }
        if (sc != 0x00) continue;
        // The type follows a 10-bit temporal reference, so two bytes are needed. A picture code
        // too close to the end fails the call and leaves *code unwritten, even if an earlier
        // picture was typed.
        if (n - pos < 2) return kEsFail;
        // The top two bits of this byte still belong to the temporal reference; 0x10 gives type 2.
        uint32_t type = (b[pos + 1] >> 3) & 7;
        if (type == 1) {
            result = kPictureRandomAccess;
            break;
        }
        result = type;
    }
    *code = result;
    return 0;
}

// Exp-Golomb reading over NAL bytes, skipping emulation-prevention bytes.
class NalBits {
public:
    NalBits(const uint8_t* b, uint32_t n, uint32_t pos) : b_(b), n_(n), pos_(pos) {}
    // Counts the leading zeros, then reads that many bits after the 1. For 00101, zeros is 2 and
    // rest is 1, so the value is 3 + 1 = 4.
    bool Ue(uint32_t* value) {
        int zeros = 0;
        int bit;
        // Ends on a 1 bit or on the -1 that marks the end of data. The limit of 31 zeros keeps the
        // shift of 1u below its 32-bit width.
        while ((bit = Bit()) == 0)
            if (++zeros > 31) return false;
        if (bit < 0) return false;
        uint32_t rest = 0;
        for (int i = 0; i < zeros; ++i) {
            if ((bit = Bit()) < 0) return false;
            rest = rest << 1 | static_cast<uint32_t>(bit);
        }
        *value = ((1u << zeros) - 1) + rest;
        return true;
    }

private:
    int Bit() {
        if (bitsLeft_ == 0) {
            if (pos_ >= n_) return -1;
            // In 00 00 03 01 the 03 is dropped and 01 is handed out. The zero count restarts here,
            // so the byte after the 03 is taken as data whatever it is.
            if (b_[pos_] == 0x03 && zeros_ >= 2) {
                zeros_ = 0;
                if (++pos_ >= n_) return -1;
            }
            byte_ = b_[pos_++];
            zeros_ = byte_ == 0 ? zeros_ + 1 : 0;
            bitsLeft_ = 8;
        }
        --bitsLeft_;
        return (byte_ >> bitsLeft_) & 1;
    }
    const uint8_t* b_;
    uint32_t n_, pos_;
    uint8_t byte_ = 0;
    int bitsLeft_ = 0;
    int zeros_ = 0;
};

// AVC scanner states: 0 idle, 1 one zero, 2 two zeros, 3 "00 00 03", 4 three or more zeros,
// 5 prefix complete. Returns the NAL type with pos at the NAL header; -1 at the end.
int NextNal(const uint8_t* b, uint32_t n, uint32_t& pos) {
    int state = 0;
    while (pos < n) {
        uint8_t v = b[pos];
        if (state == 5) {
            int type = v & 0x1F;
            // pos stays on the header for the caller. With any other type the byte is then handled
            // as ordinary data from state 0, so a 00 here can open a new run.
            if ((type >= 1 && type <= 13) || type == 19) return type;
            state = 0;
        }
        ++pos;
        if (v == 0x00)
            state = state == 0 ? 1 : state == 1 ? 2 : 4;
        else if (v == 0x01)
            state = state >= 2 && state <= 4 ? 5 : 0;
        else if (v == 0x03)
            state = state == 2 ? 3 : 0;
        else
            state = 0;
    }
    return -1;
}

uint32_t ProbeAvc(const uint8_t* b, uint32_t n, uint32_t* code) {
    enum Marker { kNone, kPlain, kParameterSet } marker = kNone;
    uint32_t pos = 0, result = kPictureNone;
    for (int type; (type = NextNal(b, n, pos)) >= 0;) {
        ++pos;  // the NAL header
        if (type == 5) {
            *code = kPictureRandomAccess;
            return 0;
        }
        if (type == 1 || type == 2) {
            NalBits bits(b, n, pos);
            uint32_t firstMb = 0, sliceType = 0;
            // The first macroblock number is read only to reach the slice type behind it.
            if (!bits.Ue(&firstMb) || !bits.Ue(&sliceType)) return kEsFail;
            // Values 5 to 9 repeat 0 to 4 for pictures whose slices share one type. SP (3, 8)
            // counts as P and SI (4, 9) as I.
            switch (sliceType) {
                case 0:
                case 3:
                case 5:
                case 8:
                    result = kPictureP;
                    break;
                case 1:
                case 6:
                    result = kPictureB;
                    break;
                case 2:
                case 4:
                case 7:
                case 9:
                    if (marker == kParameterSet) {
                        *code = kPictureRandomAccess;
                        return 0;
                    }
                    result = kPictureAvcIntraSlice;
                    break;
                default:
                    result = kPictureNone;
            }
            marker = kNone;
        } else if (type == 7 || type == 8) {
            // If no slice follows, the pending marker makes the final result random access,
            // whatever slices came earlier in the buffer.
            marker = kParameterSet;
        } else if (type == 9 || (type == 6 && marker == kNone)) {
            marker = kPlain;
        }
    }
    *code = marker == kParameterSet ? kPictureRandomAccess : result;
    return 0;
}

// VC-1 picture type from the bits at the top of b: 0 P, 10 B, 110 I, 1110 BI, 1111 skipped.
uint32_t Vc1Type(uint8_t b) {
    if (!(b & 0x80)) return kPictureP;
    if (!(b & 0x40)) return kPictureB;
    if (!(b & 0x20)) return kPictureAvcIntraSlice;
    return (b & 0x10) ? kPictureVc1Skipped : kPictureVc1Bi;
}

uint32_t ProbeVc1(const uint8_t* b, uint32_t n, uint32_t* code) {
    // Set by a sequence header in this buffer; frames with none ahead of them are read in the
    // progressive layout.
    bool interlace = false;
    uint32_t pos = 0, result = kPictureNone;
    for (int sc; (sc = NextStartCode(b, n, pos, true)) >= 0;) {
        if (sc == 0x0F) {
            if (n - pos < 6) return kEsFail;
            interlace = (b[pos + 5] & 0x40) != 0;
        } else if (sc == 0x0D) {
            if (n - pos < 1) return kEsFail;
            uint8_t v = b[pos];
            uint32_t type;
            if (!interlace) {
                type = Vc1Type(v);
            } else if (v < 0x80) {
                type = Vc1Type(static_cast<uint8_t>(v << 1));
            } else if ((v & 0xC0) == 0x80) {
                type = Vc1Type(static_cast<uint8_t>(v << 2));
            } else {
                static const uint32_t kFieldPair[8] = {1, 1, 2, 2, 3, 3, 7, 7};
                // Mode 11 carries a three-bit field pair instead. 0xD0 shifts to 0x40, which is
                // index 2 and value 2; the cast drops the mode bits before the right shift.
                type = kFieldPair[(static_cast<uint8_t>(v << 2) >> 5) & 7];
            }
            if (type == kPictureAvcIntraSlice) {
                result = kPictureRandomAccess;
                break;
            }
            result = type;
        }
    }
    *code = result;
    return 0;
}

}  // namespace

// Picks the scanner by coding type. *code is written only when the result is 0, so callers must
// check the return value first; an empty buffer of a known type succeeds with kPictureNone.
uint32_t ES_GetPictureType(const uint8_t* buffer, uint32_t length, uint8_t codingType,
                           uint32_t* code) {
    if (!buffer || !code) return kEsFail;
    switch (codingType) {
        case kCodingMpeg2Video:
            return ProbeMpeg2(buffer, length, code);
        case kCodingAvc:
        case kCodingMvc:
            return ProbeAvc(buffer, length, code);
        case kCodingVc1:
            return ProbeVc1(buffer, length, code);
        default:
            return kEsFail;
    }
}
