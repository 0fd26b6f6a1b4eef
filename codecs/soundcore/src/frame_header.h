// The 32-bit MPEG audio frame header and the frame geometry derived from it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace soundcore {

enum ChannelMode { kStereo = 0, kJointStereo = 1, kDualChannel = 2, kSingleChannel = 3 };

struct FrameHeader {
    bool lsf;             // MPEG-2 low sampling frequency
    int layer;            // 1, 2 or 3
    bool protectedByCrc;  // a 16-bit CRC follows the header
    int bitrateIndex;     // 0 = free format
    int bitrateKbps;
    int sampleRate;  // Hz
    int padding;
    int mode;  // ChannelMode
    int modeExtension;
    int emphasis;
    int channels;
    int samplesPerChannel;
    size_t frameBytes;  // 0 for free format: the data decides
};

// Fills h from the four header bytes at p (sync word included). False for a
// header no frame can have: no sync, reserved layer, bit-rate index 15 or the
// reserved sampling-frequency index.
bool ParseFrameHeader(const uint8_t* p, FrameHeader* h);

}  // namespace soundcore
