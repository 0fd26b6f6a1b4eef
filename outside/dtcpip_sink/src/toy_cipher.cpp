// The toy cipher; tools/net/dtcp_peer.py holds its twin.
#include "toy_cipher.h"

#include <initializer_list>

namespace {

// Equals one hash over the 32 bytes of a and then b, so swapping the two gives another key.
uint64_t Fnv1a(uint64_t basis, const uint8_t* a, const uint8_t* b) {
    uint64_t h = basis;
    for (const uint8_t* part : {a, b}) {
        for (int i = 0; i < 16; ++i) {
            h ^= part[i];
            h *= 0x100000001B3ull;
        }
    }
    return h;
}

}  // namespace

ToyKey ToyKeyFromNonces(const uint8_t sinkNonce[16], const uint8_t peerNonce[16]) {
    return {Fnv1a(0xCBF29CE484222325ull, sinkNonce, peerNonce),
            Fnv1a(0x84222325CBF29CE4ull, sinkNonce, peerNonce)};
}

// Adding 1 in 64 bits lets frame 0 change k0 as well, without wrapping at the highest frame
// number.
ToyKeystream::ToyKeystream(const ToyKey& key, uint32_t frame)
    : s_(key.k0 ^ ((static_cast<uint64_t>(frame) + 1) * 0x9E3779B97F4A7C15ull)), t_(key.k1) {
    // Zero would stay zero through the shifts and XORs of Next.
    if (s_ == 0) s_ = 1;
}

uint64_t ToyKeystream::Next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return s_ + t_;
}

void ToyKeystream::Apply(uint8_t* block) {
    for (int half = 0; half < 2; ++half) {
        uint64_t k = Next();
        // Low byte first: byte 0 takes bits 0 to 7, byte 7 bits 56 to 63.
        for (int i = 0; i < 8; ++i) block[half * 8 + i] ^= static_cast<uint8_t>(k >> (8 * i));
    }
}
