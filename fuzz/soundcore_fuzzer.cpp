// Soundcore: a stream decoded the way a caller would, dropping what each call
// consumed; the first byte sets how many bytes each call sees.
#include <cstddef>
#include <cstdint>

#include "soundcore_context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t window = data[0] < 128 ? size : 256 + size_t(data[0]) * 16;
    ++data;
    --size;
    soundcore::CSoundcore decoder;
    int16_t pcm[soundcore::CSoundcore::kMaxSamples];
    size_t at = 0;
    for (size_t calls = 0; at < size && calls <= size; ++calls) {
        const size_t length = size - at < window ? size - at : window;
        const soundcore::DecodeOutcome out = decoder.Decode(data + at, length, pcm);
        if (out.consumed > length) __builtin_trap();
        if (out.status == soundcore::kNoFrame && out.consumed == 0) break;
        at += out.consumed;
    }
    return 0;
}
