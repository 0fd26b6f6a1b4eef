#include "layer1_writer.h"

#include <algorithm>
#include <random>

namespace soundcore_test {
namespace {

constexpr int kBitratesMpeg1[15] = {0,   32,  64,  96,  128, 160, 192, 224,
                                    256, 288, 320, 352, 384, 416, 448};
constexpr int kBitratesLsf[15] = {0,   32,  48,  56,  64,  80,  96, 112,
                                  128, 144, 160, 176, 192, 224, 256};

class BitWriter {
public:
    // Writes the low bits of value, highest first. A zero byte is appended at each byte boundary,
    // so back() is the byte being filled: Put(0xFFF, 12) leaves FF F0 and the next bit lands on
    // 0x08.
    void Put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (pos_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= uint8_t(0x80 >> (pos_ % 8));
            ++pos_;
        }
    }
    size_t Position() const { return pos_; }
    std::vector<uint8_t>& Bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t pos_ = 0;
};

// Positions count bits, end excluded. The running value is passed in and returned, so separate
// ranges can be chained.
uint16_t Crc(const std::vector<uint8_t>& bytes, size_t first, size_t end, uint16_t crc) {
    for (size_t i = first; i < end; ++i) {
        const int bit = (bytes[i / 8] >> (7 - i % 8)) & 1;
        const bool flip = ((crc >> 15) & 1) != bit;
        crc = uint16_t(crc << 1);
        if (flip) crc ^= 0x8005;
    }
    return crc;
}

}  // namespace

std::vector<uint8_t> WriteLayer1Stream(const Layer1Options& o) {
    const bool lsf = o.sampleRate < 32000;
    int rateIndex = 0;
    switch (o.sampleRate) {
        case 44100:
        case 22050:
            rateIndex = 0;
            break;
        case 48000:
        case 24000:
            rateIndex = 1;
            break;
        default:
            rateIndex = 2;
            break;
    }
    const int channels = o.mode == 3 ? 1 : 2;
    // Subbands from bound upwards share one allocation and one set of samples between both
    // channels. Extension 0 gives 4 and 3 gives 16; 32 means nothing is shared.
    const int bound = o.mode == 1 ? 4 * (o.modeExtension + 1) : 32;
    // Free-format frames get the size of a 256 kbit/s frame.
    const int kbps = o.bitrateIndex ? (lsf ? kBitratesLsf : kBitratesMpeg1)[o.bitrateIndex] : 256;
    std::mt19937 rng(o.seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    std::vector<uint8_t> stream;
    for (int frame = 0; frame < o.frames; ++frame) {
        const bool fractional = o.sampleRate % 1000 != 0;
        const int padding = o.bitrateIndex && fractional ? frame & 1 : 0;
        // The division drops the fraction before slots become bits: 448 kbit/s at 44100 Hz gives
        // 121 slots or 3872 bits, and 3904 on the odd, padded frames.
        const size_t frameBits = size_t(32) * (12 * kbps * 1000 / o.sampleRate + padding);

        BitWriter w;
        w.Put(0xFFF, 12);
        w.Put(lsf ? 0 : 1, 1);
        w.Put(3, 2);  // Layer I
        w.Put(o.crc ? 0 : 1, 1);
        w.Put(uint32_t(o.bitrateIndex), 4);
        w.Put(uint32_t(rateIndex), 2);
        w.Put(uint32_t(padding), 1);
        w.Put(0, 1);
        w.Put(uint32_t(o.mode), 2);
        w.Put(uint32_t(o.modeExtension), 2);
        w.Put(0, 1);
        w.Put(1, 1);
        w.Put(0, 2);
        if (o.crc) w.Put(0, 16);  // filled in below

        // Allocations within the budget left after the fixed fields.
        int alloc[2][32] = {};
        const size_t fixedBits = w.Position() + 4 * size_t(bound * channels + (32 - bound));
        size_t budget = frameBits - fixedBits;
        std::vector<int> order(32);
        for (int i = 0; i < 32; ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);
        for (int sb : order) {
            const int owners = sb < bound ? channels : 1;
            for (int ch = 0; ch < owners; ++ch) {
                if (uniform(0, 9) < 3) continue;
                const int a = uniform(1, 14);
                // Twelve samples of a + 1 bits plus scale factors. A shared subband still has a
                // scale factor per channel, so a = 14 costs 186 bits unshared and 192 shared.
                const size_t cost = size_t(12) * (a + 1) + (sb < bound ? 6 : 6 * channels);
                if (cost > budget) continue;
                budget -= cost;
                alloc[ch][sb] = a;
                // Mirrored so that the scale factor loop writes one for the second channel too.
                if (sb >= bound) alloc[1][sb] = a;
            }
        }

        for (int sb = 0; sb < 32; ++sb) {
            if (sb < bound) {
                for (int ch = 0; ch < channels; ++ch) w.Put(uint32_t(alloc[ch][sb]), 4);
            } else {
                w.Put(uint32_t(alloc[0][sb]), 4);
            }
        }
        const size_t allocationEnd = w.Position();
        for (int sb = 0; sb < 32; ++sb)
            for (int ch = 0; ch < channels; ++ch)
                if (alloc[ch][sb]) w.Put(uint32_t(uniform(6, 62)), 6);
        for (int slot = 0; slot < 12; ++slot) {
            for (int sb = 0; sb < 32; ++sb) {
                const int owners = sb < bound ? channels : 1;
                for (int ch = 0; ch < owners; ++ch) {
                    const int a = alloc[ch][sb];
                    if (a)
                        w.Put(uint32_t(uniform(0, (1 << (a + 1)) - 2)),
                              a + 1);  // all ones is forbidden
                }
            }
        }
        while (w.Position() < frameBits) w.Put(0, 1);  // free format too: its size stays the same
        std::vector<uint8_t>& bytes = w.Bytes();
        if (o.crc) {
            // Covers the second half of the header and the allocations, skipping bits 32 to 47,
            // which hold the checksum itself.
            uint16_t crc = Crc(bytes, 16, 32, 0xFFFF);
            crc = Crc(bytes, 48, allocationEnd, crc);
            bytes[4] = uint8_t(crc >> 8);
            bytes[5] = uint8_t(crc);
        }
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    return stream;
}

}  // namespace soundcore_test
