// Fixed decoding tables, built once on first use.
#pragma once

#include <cstdint>

namespace soundcore {

// A Layer II quantisation class. A sample code v dequantises to
// v * scale + offset (the ISO C * (fraction + D) with the MSB-inverted fraction, folded).
struct QuantClass {
    int steps;
    int bits;  // bits of one code (three samples when grouped)
    bool grouped;
    float scale;
    float offset;
    const float* groups;  // grouped: three fractions per code word
};

// One subband of a Layer II allocation table.
struct AllocationRow {
    int allocationBits;
    const QuantClass* classes[16];  // by allocation value; [0] is null
};

struct AllocationTable {
    int subbands;  // the subband limit
    AllocationRow rows[32];
};

struct Tables {
    float scaleFactors[64];  // 2^(1 - i/3)
    float layer1Scale[16];   // by allocation: 2 / (2^nb - 1)
    float layer1Offset[16];
    QuantClass classes[17];
    float groups3[32 * 3];
    float groups5[128 * 3];
    float groups9[1024 * 3];
    AllocationTable allocation[5];  // four MPEG-1 tables, then LSF
    float window[512];              // synthesis window D
    float dctFactors[32];           // 1 / (2 cos((2k+1) pi / 2N)) for N = 32, 16, 8, 4, 2
    alignas(16) float dct8[8][8];   // [k][m] = cos(pi m (2k+1) / 16): the 8-point DCT by columns
};

const Tables& GetTables();

// Allocation table number (0..4) for a Layer II frame.
int SelectAllocationTable(bool lsf, int bitrateKbps, int channels, int sampleRate);

}  // namespace soundcore
