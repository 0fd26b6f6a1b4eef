// Frames of the toy stream: a 14-byte header ("DT", frame number, payload
// length, four reserved bytes; numbers big-endian) and the payload padded to
// 16 bytes, enciphered. The depacketiser keeps its place across calls and
// consumes whole blocks, so under 16 bytes are ever left over.
#pragma once

#include <cstdint>

#include "toy_cipher.h"

constexpr uint32_t kToyMaxPayload = 16u << 20;

class ToyDepacketer {
public:
    explicit ToyDepacketer(const ToyKey& key) : key_(key) {}
    // The dtcp_sink_depacketize contract; answers 0 or DTCP_E_BAD_FRAME.
    int Depacketize(const uint8_t* input, int inputLength, uint8_t* output, int* outputLength,
                    int* consumed);

private:
    ToyKey key_;
    bool inPayload_ = false;
    uint32_t frame_ = 0;
    uint32_t payload_ = 0;  // bytes of the frame's payload
    uint32_t done_ = 0;     // payload bytes (padding included) decrypted so far
    ToyKeystream stream_{ToyKey{}, 0};
};
