/*
 * Loads reference samples, runs whole streams through the exported decoder and measures how far
 * two results differ. DecodeAll moves through the data by the byte count each call reports, while
 * FrameOffsets works out frame starts from the headers alone, without the decoder.
 */
#include "media_util.h"

#include "testsupport/media.h"

#include <cstdio>
#include <cstdlib>
#include <cstdlib>

namespace soundcore_test {

std::string MediaPath(const std::string& name) { return testsupport::MediaPath("soundcore", name); }

// Samples are little-endian: bytes 34 12 become 0x1234. An odd last byte is dropped.
std::vector<int16_t> ReadPcm(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    std::vector<int16_t> pcm(bytes.size() / 2);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return pcm;
}

DecodedStream DecodeAll(LONG handle, const std::vector<uint8_t>& data) {
    DecodedStream out;
    SHORT pcm[SOUNDCORE_MAX_FRAME_SAMPLES];
    while (out.consumed < data.size()) {
        // Zeroed for each call, so outputs left untouched end the loop instead of repeating it
        // forever.
        LONG samples = 0, used = 0;
        const LONG rc = DecodeOneFrame(handle, data.data() + out.consumed,
                                       LONG(data.size() - out.consumed), pcm, &samples, &used);
        if (rc == SOUNDCORE_NO_FRAME || used <= 0) break;
        if (rc == SOUNDCORE_DECODED) ++out.frames;
        if (rc == SOUNDCORE_FRAME_DAMAGED) ++out.damaged;
        // Samples of damaged frames are kept too.
        out.pcm.insert(out.pcm.end(), pcm, pcm + samples);
        out.consumed += size_t(used);
    }
    return out;
}

DecodedStream DecodeAll(const std::vector<uint8_t>& data) {
    Handle handle;
    return DecodeAll(handle, data);
}

// Subtracts in int, so -32768 against 32767 gives 65535 without overflow.
int MaxDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    if (a.size() != b.size()) return -1;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

std::vector<size_t> FrameOffsets(const std::vector<uint8_t>& data) {
    // Only the size fields matter here: Layer I and II at fixed bit rates.
    static const int kMpeg1[2][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384}};
    static const int kLsf[2][15] = {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    static const int kRates[2][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}};
    std::vector<size_t> offsets;
    size_t at = 0;
    // Only the four header bytes must be present, so a last frame that is cut short is listed too.
    while (at + 4 <= data.size() && data[at] == 0xFF && (data[at + 1] & 0xF0) == 0xF0) {
        const bool lsf = !(data[at + 1] & 0x08);
        const int layer = 4 - ((data[at + 1] >> 1) & 3);
        const int index = data[at + 2] >> 4;
        const int rate = kRates[lsf][(data[at + 2] >> 2) & 3];
        const int padding = (data[at + 2] >> 1) & 1;
        // Index 0 is free format, whose size the header does not give, so the walk ends with the
        // offsets found so far.
        if (layer > 2 || index == 0 || index == 15) break;
        const int kbps = (lsf ? kLsf : kMpeg1)[layer - 1][index];
        const size_t size = layer == 1 ? size_t(12 * kbps * 1000 / rate + padding) * 4
                                       : size_t(144 * kbps * 1000 / rate + padding);
        offsets.push_back(at);
        at += size;
    }
    return offsets;
}

}  // namespace soundcore_test
