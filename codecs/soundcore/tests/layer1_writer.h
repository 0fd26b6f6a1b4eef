// Writes syntactically valid Layer I streams with random, seeded content:
// random allocations within the frame's budget, scale factors and samples.
// Lets the tests cover every rate, mode and CRC setting of Layer I, which no
// Debian encoder writes.
#pragma once

#include <cstdint>
#include <vector>

namespace soundcore_test {

struct Layer1Options {
    int sampleRate = 48000;  // one of the six MPEG-1 and LSF rates
    int mode = 0;            // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int modeExtension = 0;   // joint stereo bound 4, 8, 12 or 16
    bool crc = false;
    int bitrateIndex = 14;  // 0 = free format, sized like 256 kbit/s
    int frames = 10;
    uint32_t seed = 1;
};

std::vector<uint8_t> WriteLayer1Stream(const Layer1Options& options);

}  // namespace soundcore_test
