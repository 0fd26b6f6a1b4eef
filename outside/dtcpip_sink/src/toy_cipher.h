// The toy cipher of the DTCP-IP stand-in: a 128-bit key made from the two
// nonces of the exchange, and a keystream per frame. Not cryptography.
#pragma once

#include <cstddef>
#include <cstdint>

struct ToyKey {
    uint64_t k0 = 0, k1 = 0;
};

// key = two FNV-1a hashes of sink nonce || peer nonce.
ToyKey ToyKeyFromNonces(const uint8_t sinkNonce[16], const uint8_t peerNonce[16]);

// The keystream of one frame, 8 bytes at a time.
class ToyKeystream {
public:
    ToyKeystream(const ToyKey& key, uint32_t frame);
    void Apply(uint8_t* block16);  // XORs one 16-byte block

private:
    uint64_t Next();
    uint64_t s_, t_;
};
