/*
 * Scales interleaved samples in place, by one gain per channel worked out from volume and balance.
 * ApplyVolume computes the gains once, then walks whole frames and hands each sample to ScaleFloat
 * or ScaleInt. No state is kept between calls.
 */
#include "volume.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Amplitude factor: -2000 (-20 dB) gives 0.1, and -10000 or less is full silence.
double Gain(LONG hundredthsDb) {
    return hundredthsDb <= -10000 ? 0.0 : std::pow(10.0, hundredthsDb / 2000.0);
}

template <class T>
void ScaleFloat(BYTE* p, double gain) {
    // Copied through a local since p need not be aligned for T. Float results are not clamped.
    T v;
    std::memcpy(&v, p, sizeof v);
    v = static_cast<T>(v * gain);
    std::memcpy(p, &v, sizeof v);
}

void ScaleInt(BYTE* p, int bytes, double gain) {
    if (bytes == 1) {  // 8-bit is unsigned
        const double v = (p[0] - 128) * gain;
        p[0] = static_cast<BYTE>(std::clamp<long>(std::lround(v), -128, 127) + 128);
        return;
    }
    long long v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<long long>(p[i]) << (8 * i);
    const int bits = 8 * bytes;
    // Sign extension: bytes 18 FC read as 64536, bit 15 is set, so v becomes -1000.
    if (v & (1LL << (bits - 1))) v -= 1LL << bits;
    const long long limit = (1LL << (bits - 1)) - 1;
    const long long scaled =
        std::clamp<long long>(std::llround(static_cast<double>(v) * gain), -limit - 1, limit);
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<BYTE>(scaled >> (8 * i));
}

}  // namespace

void ApplyVolume(BYTE* data, size_t size, WORD channels, WORD bitsPerSample, bool isFloat,
                 LONG volume, LONG balance) {
    if ((volume >= 0 && balance == 0) || channels == 0 || bitsPerSample % 8 != 0 ||
        bitsPerSample == 0)
        return;
    const double master = Gain(std::min<LONG>(volume, 0));
    // A positive balance lowers the left channel, a negative one the right.
    const double left = master * Gain(balance > 0 ? -balance : 0);
    // Volume -600 with balance 1000 gives left 0.158 and right 0.501.
    const double right = master * Gain(balance < 0 ? balance : 0);
    const int bytes = bitsPerSample / 8;
    const size_t frame = static_cast<size_t>(bytes) * channels;
    // A trailing partial frame stays untouched.
    for (size_t off = 0; off + frame <= size; off += frame) {
        for (WORD c = 0; c < channels; ++c) {
            // Mono ignores balance; channels past the second get the master gain.
            const double gain = channels >= 2 ? (c == 0 ? left : c == 1 ? right : master) : master;
            BYTE* p = data + off + static_cast<size_t>(c) * bytes;
            if (isFloat && bytes == 4)
                ScaleFloat<float>(p, gain);
            else if (isFloat && bytes == 8)
                ScaleFloat<double>(p, gain);
            else if (!isFloat)
                ScaleInt(p, bytes, gain);
        }
    }
}
