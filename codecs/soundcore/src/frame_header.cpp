/*
 * Unpacks the four header bytes as one big-endian word, rejects impossible values, then derives
 * the frame's rates and size from tables.
 */
#include "frame_header.h"

namespace soundcore {
namespace {

// kbit/s by [lsf][layer - 1][index].
constexpr uint16_t kBitrates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};

constexpr int kSampleRates[2][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}};

}  // namespace

bool ParseFrameHeader(const uint8_t* p, FrameHeader* h) {
    const uint32_t w =
        (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    // All twelve bits must be set, so MPEG-2.5 headers, which clear the last of them, are refused.
    if ((w >> 20) != 0xFFF) return false;
    const int layerBits = (w >> 17) & 3;
    const int bitrateIndex = (w >> 12) & 15;
    const int rateIndex = (w >> 10) & 3;
    // Runs before h is written and keeps the table indexes below in range.
    if (layerBits == 0 || bitrateIndex == 15 || rateIndex == 3) return false;

    h->lsf = ((w >> 19) & 1) == 0;
    // The field counts backwards: 3 is Layer I, 1 is Layer III.
    h->layer = 4 - layerBits;
    h->protectedByCrc = ((w >> 16) & 1) == 0;
    h->bitrateIndex = bitrateIndex;
    h->bitrateKbps = kBitrates[h->lsf][h->layer - 1][bitrateIndex];
    h->sampleRate = kSampleRates[h->lsf][rateIndex];
    h->padding = (w >> 9) & 1;
    h->mode = (w >> 6) & 3;
    h->modeExtension = (w >> 4) & 3;
    h->emphasis = w & 3;
    h->channels = h->mode == kSingleChannel ? 1 : 2;
    h->samplesPerChannel = h->layer == 1 ? 384 : (h->layer == 3 && h->lsf) ? 576 : 1152;

    // Whole slots of 4 bytes (Layer I) or 1 byte, in integers so that no
    // rounding of a double can shift a frame boundary.
    const int slotBytes = h->layer == 1 ? 4 : 1;
    // Layer II at 128 kbit/s and 44100 Hz: 147456000 / 352800 gives 417 slots, 418 bytes with
    // padding.
    const uint64_t slots = uint64_t(h->samplesPerChannel) * h->bitrateKbps * 1000 /
                           (uint64_t(h->sampleRate) * slotBytes * 8);
    // Without the test for index 0, a padded free-format header would get the size of its padding
    // slot alone.
    h->frameBytes = bitrateIndex == 0 ? 0 : size_t(slotBytes) * (slots + h->padding);
    return true;
}

}  // namespace soundcore
