#include "soundcore_context.h"

#include <algorithm>
#include <cstring>

#include "bit_reader.h"
#include "crc16.h"

namespace soundcore {
namespace {
constexpr size_t kHeaderBytes = 4;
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

namespace {

// Offset of the first byte-aligned twelve one bits that start a usable
// header, or length when there is none.
size_t FindFrame(const uint8_t* in, size_t length, FrameHeader* h) {
  for (size_t i = 0; i + kHeaderBytes <= length; ++i) {
    if (in[i] == 0xFF && (in[i + 1] & 0xF0) == 0xF0 && ParseFrameHeader(in + i, h)) return i;
  }
  return length;
}

int JointBound(const FrameHeader& h, int subbands) {
  if (h.mode != kJointStereo) return subbands;
  return std::min(4 * (h.modeExtension + 1), subbands);
}

}  // namespace

void CSoundcore::Reset() {
  synthesis_[0].Reset();
  synthesis_[1].Reset();
  allocation_ = nullptr;
  layerValue_ = 0;
  freeFormatSlots_ = 0;
  freeFormatKey_ = 0;
}

// A free-format header gives no size; the distance to the next header of the
// same stream does, and with it the bit rate that picks the Layer II
// allocation table. Without a next header in the input, the size measured
// last in the same stream stands.
void CSoundcore::SizeFreeFormatFrame(const uint8_t* frame, size_t available, FrameHeader* h) {
  const uint32_t key = (uint32_t(frame[1]) << 8) | (frame[2] & 0xFC);
  const size_t slotBytes = h->layer == 1 ? 4 : 1;
  size_t size = 0;
  for (size_t p = kHeaderBytes + 2; p + kHeaderBytes <= available; ++p) {
    if (frame[p] == 0xFF && frame[p + 1] == frame[1] && (frame[p + 2] & 0xFC) == (key & 0xFC)) {
      size = p;
      break;
    }
  }
  if (size) {
    const size_t slots = size / slotBytes;
    if (slots <= size_t(h->padding) || size % slotBytes) return;
    freeFormatSlots_ = slots - h->padding;
    freeFormatKey_ = key;
  } else if (!freeFormatSlots_ || freeFormatKey_ != key) {
    return;
  }
  h->frameBytes = (freeFormatSlots_ + h->padding) * slotBytes;
  h->bitrateKbps = int(uint64_t(freeFormatSlots_) * slotBytes * 8 * h->sampleRate /
                       (uint64_t(h->samplesPerChannel) * 1000));
}

DecodeOutcome CSoundcore::Decode(const uint8_t* input, size_t length, int16_t* pcm) {
  DecodeOutcome out;
  if (length < 8) return out;

  Frame f;
  const size_t at = FindFrame(input, length, &f.header);
  if (at == length) {
    // A header may still begin in the last three bytes.
    out.consumed = length - (kHeaderBytes - 1);
    return out;
  }
  out.consumed = at;
  const size_t available = length - at;
  if (f.header.bitrateIndex == 0 && f.header.layer != 3)
    SizeFreeFormatFrame(input + at, available, &f.header);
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

  const bool sideInfoRead = h.layer == 1 ? ReadLayer1SideInfo(f) : ReadLayer2SideInfo(f);
  const bool complete = sideInfoRead && !reader.Overrun() && f.dataBits <= limit * 8;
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
    // Nothing of a damaged frame reaches the output, and the history it
    // would have continued is gone with it.
    std::memset(pcm, 0, size_t(samples) * sizeof(int16_t));
    synthesis_[0].Reset();
    synthesis_[1].Reset();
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

bool CSoundcore::ReadLayer1SideInfo(Frame& f) {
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
  return true;
}

bool CSoundcore::ReadLayer2SideInfo(Frame& f) {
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
  return true;
}

void CSoundcore::DecodeLayer1Samples(Frame& f, int16_t* pcm) {
  BitReader& r = *f.reader;
  const Tables& t = GetTables();
  const int channels = f.header.channels;

  float scale[2][32], offset[2][32];
  for (int ch = 0; ch < channels; ++ch) {
    for (int sb = 0; sb < 32; ++sb) {
      const int a = layer1Allocation_[ch][sb];
      const float sf = t.scaleFactors[scaleIndex_[ch][0][sb]];
      scale[ch][sb] = t.layer1Scale[a] * sf;
      offset[ch][sb] = t.layer1Offset[a] * sf;
    }
  }

  for (int slot = 0; slot < 12; ++slot) {
    for (int sb = 0; sb < 32; ++sb) {
      if (sb < f.bound) {
        for (int ch = 0; ch < channels; ++ch) {
          const int a = layer1Allocation_[ch][sb];
          subbands_[ch][0][sb] = a ? float(r.Read(a + 1)) * scale[ch][sb] + offset[ch][sb] : 0.0f;
        }
      } else {
        const int a = layer1Allocation_[0][sb];
        const float v = a ? float(r.Read(a + 1)) : 0.0f;
        subbands_[0][0][sb] = v * scale[0][sb] + offset[0][sb];
        subbands_[1][0][sb] = v * scale[1][sb] + offset[1][sb];
      }
    }
    int16_t* out = pcm + slot * 32 * channels;
    for (int ch = 0; ch < channels; ++ch) synthesis_[ch].Run(subbands_[ch][0], out + ch, channels);
  }
}

void CSoundcore::DecodeLayer2Samples(Frame& f, int16_t* pcm) {
  BitReader& r = *f.reader;
  const Tables& t = GetTables();
  const int channels = f.header.channels;

  float factor[2][3][32];
  for (int ch = 0; ch < channels; ++ch)
    for (int part = 0; part < 3; ++part)
      for (int sb = 0; sb < 32; ++sb)
        factor[ch][part][sb] = t.scaleFactors[scaleIndex_[ch][part][sb]];

  for (int ch = 0; ch < channels; ++ch)
    for (int k = 0; k < 3; ++k)
      for (int sb = f.subbands; sb < 32; ++sb) subbands_[ch][k][sb] = 0.0f;

  for (int slot = 0; slot < 12; ++slot) {
    const int part = slot >> 2;
    for (int sb = 0; sb < f.subbands; ++sb) {
      const int readers = sb < f.bound ? channels : 1;
      for (int ch = 0; ch < readers; ++ch) {
        const QuantClass* q = classes_[ch][sb];
        float v0 = 0.0f, v1 = 0.0f, v2 = 0.0f;
        if (q) {
          if (q->grouped) {
            const float* g = q->groups + 3 * r.Read(q->bits);
            v0 = g[0];
            v1 = g[1];
            v2 = g[2];
          } else {
            v0 = float(r.Read(q->bits)) * q->scale + q->offset;
            v1 = float(r.Read(q->bits)) * q->scale + q->offset;
            v2 = float(r.Read(q->bits)) * q->scale + q->offset;
          }
        }
        const int last = readers == 1 ? channels : ch + 1;
        for (int out = ch; out < last; ++out) {
          const float sf = factor[out][part][sb];
          subbands_[out][0][sb] = v0 * sf;
          subbands_[out][1][sb] = v1 * sf;
          subbands_[out][2][sb] = v2 * sf;
        }
      }
    }
    for (int k = 0; k < 3; ++k) {
      int16_t* out = pcm + (slot * 3 + k) * 32 * channels;
      for (int ch = 0; ch < channels; ++ch) synthesis_[ch].Run(subbands_[ch][k], out + ch, channels);
    }
  }
}

}  // namespace soundcore
