#include "soundcore_context.h"

#include <algorithm>
#include <cstring>

#include "bit_reader.h"
#include "crc16.h"

namespace soundcore {
namespace {
constexpr size_t kHeaderBytes = 4;
// Free-format frames longer than this are not looked for (a 640 kbit/s
// Layer II frame at 32 kHz has 2,880 bytes).
constexpr size_t kMaxFreeFormatBytes = 4096;
constexpr size_t kTagHeaderBytes = 10;

// Bytes of the ID3v2 tag at p (header, body and footer), or 0 when none
// starts there.
size_t TagSize(const uint8_t* p, size_t available) {
    if (available < kTagHeaderBytes || p[0] != 'I' || p[1] != 'D' || p[2] != '3') return 0;
    if (p[3] == 0xFF || p[4] == 0xFF) return 0;
    size_t body = 0;
    for (int i = 6; i < 10; ++i) {
        if (p[i] & 0x80) return 0;
        body = (body << 7) | p[i];
    }
    return kTagHeaderBytes + body + ((p[5] & 0x10) ? kTagHeaderBytes : 0);
}

// A header that can follow h in the same stream.
bool Continues(const FrameHeader& h, const FrameHeader& next) {
    return next.lsf == h.lsf && next.layer == h.layer && next.sampleRate == h.sampleRate &&
           (next.bitrateIndex == 0) == (h.bitrateIndex == 0);
}

uint32_t FreeFormatKey(const uint8_t* frame) {
    return (uint32_t(frame[1]) << 8) | (frame[2] & 0xFC);
}

int JointBound(const FrameHeader& h, int subbands) {
    if (h.mode != kJointStereo) return subbands;
    return std::min(4 * (h.modeExtension + 1), subbands);
}

}  // namespace

struct CSoundcore::Frame {
    FrameHeader header;
    BitReader* reader;
    const uint8_t* start;  // the sync word
    int bound;             // first subband whose samples both channels share
    int subbands;          // subband limit
    size_t sideInfoEnd;    // bit position where the CRC's coverage ends
    size_t dataBits;       // header to the end of the audio samples
};

// Twelve one bits are common in audio data, tags and junk: a header counts
// as a frame start by what follows it.
enum class CSoundcore::Successor {
    kConfirmed,     // the stream's next header follows, or the data ends with the frame
    kUnseen,        // the input ends before the next header could show
    kContradicted,  // something else follows, or nothing gives the frame's size
};

struct CSoundcore::Candidate {
    FrameHeader header;
    size_t measuredSlots = 0;  // free format: measured by the next header
};

void CSoundcore::Reset() {
    synthesis_[0].Reset();
    synthesis_[1].Reset();
    allocation_ = nullptr;
    layerValue_ = 0;
    freeFormatSlots_ = 0;
    freeFormatKey_ = 0;
    tagBytesLeft_ = 0;
}

// A free-format header gives no size; the distance to the next header of the
// same stream does. Whole slots without padding, or 0 when no next header is
// in sight.
size_t CSoundcore::MeasureFreeFormat(const uint8_t* frame, size_t available,
                                     const FrameHeader& h) const {
    const uint32_t key = FreeFormatKey(frame);
    const size_t slotBytes = h.layer == 1 ? 4 : 1;
    const size_t searched = std::min(available, kMaxFreeFormatBytes + kHeaderBytes);
    for (size_t p = kHeaderBytes + 2; p + kHeaderBytes <= searched; ++p) {
        if (frame[p] == 0xFF && frame[p + 1] == frame[1] && (frame[p + 2] & 0xFC) == (key & 0xFC)) {
            const size_t slots = p / slotBytes;
            if (slots <= size_t(h.padding) || p % slotBytes) return 0;
            return slots - h.padding;
        }
    }
    return 0;
}

// Sizes a free-format candidate (by the next header, or by the size measured
// last in the same stream) and looks at what follows the candidate.
CSoundcore::Successor CSoundcore::Examine(const uint8_t* in, size_t length, size_t at,
                                          Candidate* c) const {
    FrameHeader& h = c->header;
    c->measuredSlots = 0;
    if (h.bitrateIndex == 0 && h.layer != 3) {
        size_t slots = MeasureFreeFormat(in + at, length - at, h);
        c->measuredSlots = slots;
        if (!slots && freeFormatSlots_ && freeFormatKey_ == FreeFormatKey(in + at))
            slots = freeFormatSlots_;
        if (slots) {
            const size_t slotBytes = h.layer == 1 ? 4 : 1;
            h.frameBytes = (slots + h.padding) * slotBytes;
            h.bitrateKbps = int(uint64_t(slots) * slotBytes * 8 * h.sampleRate /
                                (uint64_t(h.samplesPerChannel) * 1000));
        }
    }
    if (!h.frameBytes) return Successor::kContradicted;
    if (c->measuredSlots) return Successor::kConfirmed;
    const size_t next = at + h.frameBytes;
    if (next == length) return Successor::kConfirmed;
    if (next > length || length - next < kHeaderBytes) return Successor::kUnseen;
    FrameHeader following;
    if (ParseFrameHeader(in + next, &following) && Continues(h, following))
        return Successor::kConfirmed;
    if (TagSize(in + next, length - next)) return Successor::kConfirmed;
    return Successor::kContradicted;
}

size_t CSoundcore::NextStrongStart(const uint8_t* in, size_t length, size_t from, size_t to) const {
    Candidate c;
    for (size_t j = from; j < to && length - j >= kHeaderBytes; ++j) {
        if (TagSize(in + j, length - j)) return j;
        if (ParseFrameHeader(in + j, &c.header) &&
            Examine(in, length, j, &c) == Successor::kConfirmed)
            return j;
    }
    return to;
}

size_t CSoundcore::Locate(const uint8_t* in, size_t length, size_t from, Candidate* c,
                          size_t* droppable) {
    size_t i = from;
    while (length - i >= kHeaderBytes) {
        if (const size_t tag = TagSize(in + i, length - i)) {
            if (tag > length - i) {
                // The rest of the tag comes with the caller's next inputs.
                tagBytesLeft_ = tag - (length - i);
                *droppable = length;
                return length;
            }
            i += tag;
            continue;
        }
        // A tag header cut by the end of the input waits for the rest.
        if (length - i < kTagHeaderBytes && std::memcmp(in + i, "ID3", 3) == 0) break;
        if (!ParseFrameHeader(in + i, &c->header)) {
            ++i;
            continue;
        }
        if (Examine(in, length, i, c) != Successor::kContradicted) return i;
        // Prefer a tag or a confirmed frame that starts inside this one; without
        // one, this is the best there is.
        const size_t span = c->header.frameBytes ? c->header.frameBytes : kMaxFreeFormatBytes;
        const size_t end = i + std::min(span, length - i);
        const size_t better = NextStrongStart(in, length, i + 1, end);
        if (better == end) return i;
        i = better;
    }
    *droppable = i;
    return length;
}

DecodeOutcome CSoundcore::Decode(const uint8_t* input, size_t length, int16_t* pcm) {
    DecodeOutcome out;
    if (length < 8) return out;

    const size_t from = std::min(tagBytesLeft_, length);
    tagBytesLeft_ -= from;
    Candidate c;
    size_t droppable = 0;
    const size_t at = Locate(input, length, from, &c, &droppable);
    if (at == length) {
        out.consumed = droppable;
        return out;
    }
    out.consumed = at;
    if (c.measuredSlots) {
        freeFormatSlots_ = c.measuredSlots;
        freeFormatKey_ = FreeFormatKey(input + at);
    }
    Frame f;
    f.header = c.header;
    const size_t available = length - at;
    const FrameHeader& h = f.header;
    if (h.frameBytes && h.frameBytes > available) return out;

    if (h.layer == 3) {
        // Recognised, not decoded: step over it without output. A free-format
        // frame gives no length, so only its header is passed.
        out.status = kDecoded;
        out.consumed = at + (h.frameBytes ? h.frameBytes : kHeaderBytes);
        return out;
    }

    const size_t limit = h.frameBytes ? h.frameBytes : available;
    BitReader reader(input + at, limit);
    f.reader = &reader;
    f.start = input + at;
    reader.Skip(32);
    uint32_t transmittedCrc = 0;
    if (h.protectedByCrc) transmittedCrc = reader.Read(16);

    if (h.layer == 1)
        ReadLayer1SideInfo(f);
    else
        ReadLayer2SideInfo(f);
    const bool complete = !reader.Overrun() && f.dataBits <= limit * 8;
    if (!complete && !h.frameBytes) return out;  // free format: wait for more data

    const int samples = h.channels * h.samplesPerChannel;
    bool intact = complete;
    if (intact && h.protectedByCrc) {
        uint16_t crc = Crc16Bits(0xFFFF, f.start, 16, 16);
        crc = Crc16Bits(crc, f.start, 48, f.sideInfoEnd - 48);
        intact = crc == transmittedCrc;
    }

    out.samples = samples;
    out.consumed = at + (h.frameBytes ? h.frameBytes : (f.dataBits + 7) / 8);
    if (!intact) {
        // Nothing of a damaged frame reaches the output or the history: the
        // frames after it decode as if it were absent.
        std::memset(pcm, 0, size_t(samples) * sizeof(int16_t));
        out.status = kDamaged;
        return out;
    }

    if (h.layer == 1)
        DecodeLayer1Samples(f, pcm);
    else
        DecodeLayer2Samples(f, pcm);
    out.status = kDecoded;
    return out;
}

void CSoundcore::ReadLayer1SideInfo(Frame& f) {
    BitReader& r = *f.reader;
    const int channels = f.header.channels;
    f.subbands = 32;
    f.bound = JointBound(f.header, 32);

    size_t sampleBits = 0;
    for (int sb = 0; sb < 32; ++sb) {
        if (sb < f.bound) {
            for (int ch = 0; ch < channels; ++ch) {
                layer1Allocation_[ch][sb] = uint8_t(r.Read(4));
                sampleBits += layer1Allocation_[ch][sb] ? layer1Allocation_[ch][sb] + 1 : 0;
            }
        } else {
            const uint8_t a = uint8_t(r.Read(4));
            layer1Allocation_[0][sb] = layer1Allocation_[1][sb] = a;
            sampleBits += a ? a + 1 : 0;
        }
    }
    f.sideInfoEnd = r.Position();
    for (int sb = 0; sb < 32; ++sb)
        for (int ch = 0; ch < channels; ++ch)
            scaleIndex_[ch][0][sb] = layer1Allocation_[ch][sb] ? uint8_t(r.Read(6)) : 63;
    f.dataBits = r.Position() + 12 * sampleBits;
}

void CSoundcore::ReadLayer2SideInfo(Frame& f) {
    BitReader& r = *f.reader;
    const FrameHeader& h = f.header;
    const int channels = h.channels;
    const Tables& t = GetTables();
    const AllocationTable* table =
        &t.allocation[SelectAllocationTable(h.lsf, h.bitrateKbps, channels, h.sampleRate)];
    if (table != allocation_) allocation_ = table;
    f.subbands = table->subbands;
    f.bound = JointBound(h, f.subbands);

    size_t sampleBits = 0;
    for (int sb = 0; sb < f.subbands; ++sb) {
        const AllocationRow& row = table->rows[sb];
        if (sb < f.bound) {
            for (int ch = 0; ch < channels; ++ch) {
                const QuantClass* q = row.classes[r.Read(row.allocationBits)];
                classes_[ch][sb] = q;
                if (q) sampleBits += q->grouped ? q->bits : 3 * q->bits;
            }
        } else {
            const QuantClass* q = row.classes[r.Read(row.allocationBits)];
            classes_[0][sb] = classes_[1][sb] = q;
            if (q) sampleBits += q->grouped ? q->bits : 3 * q->bits;
        }
    }
    for (int sb = 0; sb < f.subbands; ++sb)
        for (int ch = 0; ch < channels; ++ch)
            scfsi_[ch][sb] = classes_[ch][sb] ? uint8_t(r.Read(2)) : 0;
    f.sideInfoEnd = r.Position();

    for (int sb = 0; sb < f.subbands; ++sb) {
        for (int ch = 0; ch < channels; ++ch) {
            uint8_t* s = &scaleIndex_[ch][0][sb];
            constexpr int kPart = 32;  // stride between the three parts
            if (!classes_[ch][sb]) {
                s[0] = s[kPart] = s[2 * kPart] = 63;
                continue;
            }
            switch (scfsi_[ch][sb]) {
                case 0:
                    s[0] = uint8_t(r.Read(6));
                    s[kPart] = uint8_t(r.Read(6));
                    s[2 * kPart] = uint8_t(r.Read(6));
                    break;
                case 1:
                    s[0] = s[kPart] = uint8_t(r.Read(6));
                    s[2 * kPart] = uint8_t(r.Read(6));
                    break;
                case 2:
                    s[0] = s[kPart] = s[2 * kPart] = uint8_t(r.Read(6));
                    break;
                default:
                    s[0] = uint8_t(r.Read(6));
                    s[kPart] = s[2 * kPart] = uint8_t(r.Read(6));
                    break;
            }
        }
    }
    f.dataBits = r.Position() + 12 * sampleBits;
}

void CSoundcore::Synthesize(int part, int16_t* out, int channels) {
    if (channels == 1) {
        synthesis_[0].Run(subbands_[0][part], out);
        return;
    }
    alignas(16) int16_t left[32], right[32];
    synthesis_[0].Run(subbands_[0][part], left);
    synthesis_[1].Run(subbands_[1][part], right);
    Interleave(left, right, out);
}

// The subbands that carry samples, in bitstream order; one entry serves both
// channels above the joint-stereo bound.
struct ActiveSubband {
    const QuantClass* quant;  // Layer II
    int bits;                 // Layer I
    int outputs;
    float* out[2];  // first of the three parts (Layer I: the only one)
    float scale[2][3];
    float offset[2];  // Layer I
};

void CSoundcore::DecodeLayer1Samples(Frame& f, int16_t* pcm) {
    BitReader& r = *f.reader;
    const Tables& t = GetTables();
    const int channels = f.header.channels;

    ActiveSubband active[64];
    int count = 0;
    std::memset(subbands_, 0, sizeof(subbands_));
    for (int sb = 0; sb < 32; ++sb) {
        const int readers = sb < f.bound ? channels : 1;
        for (int ch = 0; ch < readers; ++ch) {
            const int a = layer1Allocation_[ch][sb];
            if (!a) continue;
            ActiveSubband& e = active[count++];
            e.bits = a + 1;
            e.outputs = readers == 1 ? channels : 1;
            for (int o = 0; o < e.outputs; ++o) {
                const int target = ch + o;
                const float sf = t.scaleFactors[scaleIndex_[target][0][sb]];
                e.out[o] = &subbands_[target][0][sb];
                e.scale[o][0] = t.layer1Scale[a] * sf;
                e.offset[o] = t.layer1Offset[a] * sf;
            }
        }
    }

    for (int slot = 0; slot < 12; ++slot) {
        for (int i = 0; i < count; ++i) {
            const ActiveSubband& e = active[i];
            const float v = float(r.Read(e.bits));
            for (int o = 0; o < e.outputs; ++o) *e.out[o] = v * e.scale[o][0] + e.offset[o];
        }
        Synthesize(0, pcm + slot * 32 * channels, channels);
    }
}

void CSoundcore::DecodeLayer2Samples(Frame& f, int16_t* pcm) {
    BitReader& r = *f.reader;
    const Tables& t = GetTables();
    const int channels = f.header.channels;

    ActiveSubband active[64];
    int count = 0;
    std::memset(subbands_, 0, sizeof(subbands_));
    for (int sb = 0; sb < f.subbands; ++sb) {
        const int readers = sb < f.bound ? channels : 1;
        for (int ch = 0; ch < readers; ++ch) {
            const QuantClass* q = classes_[ch][sb];
            if (!q) continue;
            ActiveSubband& e = active[count++];
            e.quant = q;
            e.outputs = readers == 1 ? channels : 1;
            for (int o = 0; o < e.outputs; ++o) {
                const int target = ch + o;
                e.out[o] = &subbands_[target][0][sb];
                for (int part = 0; part < 3; ++part)
                    e.scale[o][part] = t.scaleFactors[scaleIndex_[target][part][sb]];
            }
        }
    }

    constexpr int kPart = 32;  // stride between the three samples of a subband
    for (int slot = 0; slot < 12; ++slot) {
        const int part = slot >> 2;
        for (int i = 0; i < count; ++i) {
            const ActiveSubband& e = active[i];
            const QuantClass* q = e.quant;
            float v0, v1, v2;
            if (q->grouped) {
                const float* g = q->groups + 3 * r.Read(q->bits);
                v0 = g[0];
                v1 = g[1];
                v2 = g[2];
            } else {
                const unsigned bits = unsigned(q->bits);
                const uint64_t codes = r.ReadLong(3 * bits);
                const uint32_t mask = (1u << bits) - 1;
                v0 = float(uint32_t(codes >> (2 * bits)) & mask) * q->scale + q->offset;
                v1 = float(uint32_t(codes >> bits) & mask) * q->scale + q->offset;
                v2 = float(uint32_t(codes) & mask) * q->scale + q->offset;
            }
            for (int o = 0; o < e.outputs; ++o) {
                const float sf = e.scale[o][part];
                e.out[o][0] = v0 * sf;
                e.out[o][kPart] = v1 * sf;
                e.out[o][2 * kPart] = v2 * sf;
            }
        }
        for (int k = 0; k < 3; ++k) Synthesize(k, pcm + (slot * 3 + k) * 32 * channels, channels);
    }
}

}  // namespace soundcore
