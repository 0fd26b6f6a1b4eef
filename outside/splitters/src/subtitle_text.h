// Text subtitle packets as the text subtitle decoders take them: one entry
// per sample, UTF-16LE, lines joined with CR LF, a terminating zero.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace outside_splitters {

// True for the codecs whose packets carry subtitle text.
bool IsTextSubtitle(AVCodecID codec);

// The packet's text in the decoders' form; empty when it holds no text.
// ASS and SSA events give their text field without override blocks; 3GPP
// timed text its length-prefixed string; the others their UTF-8 as it is.
std::vector<uint8_t> SubtitleTextSample(AVCodecID codec, const uint8_t* data, size_t size);

}  // namespace outside_splitters
