// The media type each stream goes out with: the standard subtype and format
// block where one exists (H.264 with its parameter sets as the sequence
// header, AAC with its configuration), else MEDIASUBTYPE_MP42Video carrying
// FFmpeg's codec number in bTemporalCompression. Text subtitles go out as
// the subtitle decoders take them.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "baseclasses/mtype.h"

namespace outside_splitters {

enum class PinKind { Video, Audio, Subtitle, None };

PinKind KindOf(const AVCodecParameters* par);

// false for a stream no pin is made for (subtitles: BuildSubtitleType).
bool BuildStreamType(const AVStream* stream, const char* formatName, CMediaType* mt);

// A text subtitle stream's type: the subtitle decoders' internal text type,
// whose 16-byte block starts with the video plane's width and height.
bool BuildSubtitleType(LONG planeWidth, LONG planeHeight, CMediaType* mt);

// Length-prefixed parameter sets (16-bit big-endian lengths) from an AVC
// configuration record; false when the record is short of what it announces.
bool ParameterSetsFromAvcConfig(const uint8_t* data, size_t size, std::vector<uint8_t>* out,
                                int* nalLengthSize);

}  // namespace outside_splitters
