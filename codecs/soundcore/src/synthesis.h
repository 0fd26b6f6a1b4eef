// Polyphase synthesis of one channel: 32 subband samples in, 32 PCM samples out.
#pragma once

#include <cstdint>

namespace soundcore {

class SynthesisFilter {
public:
    SynthesisFilter() { Reset(); }
    void Reset();

    void Run(const float subbands[32], int16_t out[32]);

private:
    // The last 16 matrixed vectors V (64 values each), stored twice so that the
    // 16 newest are always contiguous from slot newest_.
    alignas(32) float history_[32][64];
    int newest_;
};

// out[2j] = left[j], out[2j + 1] = right[j] for 32 samples.
void Interleave(const int16_t* left, const int16_t* right, int16_t* out);

}  // namespace soundcore
