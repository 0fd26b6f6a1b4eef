// What a decoder makes of its input type: the codec to open and the stream
// parameters, read from the format block with every length checked.
#pragma once

#include <cstdint>
#include <vector>

#include "dshow/dshow.h"

namespace outside_decoders {

enum class StreamKind { Video, Audio };

struct DecoderSetup {
    StreamKind kind = StreamKind::Video;
    GUID subtype = GUID_NULL;  // handed to the codec library
    INT32 codecId = -1;        // FFmpeg's number, with subtype MP42Video; -1 uses the subtype
    INT32 width = 0, height = 0;
    INT32 aspectX = 0, aspectY = 0;
    REFERENCE_TIME frameDuration = 0;
    INT32 sampleRate = 0, channels = 0, bitsPerSample = 0, blockAlign = 0, bitRate = 0;
    std::vector<uint8_t> extra;  // codec private data
    bool dvdPacks = false;       // each sample a DVD pack around the stream
    // The samples are stream pieces, not whole frames (the Blu-ray source's
    // subtypes, stored AMR, and audio marked with format tag 2): decode
    // through the codec's parser.
    bool parse = false;
    // Blu-ray LPCM: frames are cut by their headers before the codec.
    bool bdLpcmFrames = false;
};

// Answers whether the codec library knows a subtype (its CheckMediaType).
typedef INT32 (*SubtypeCheck)(GUID subtype);

// S_OK with *setup filled, or VFW_E_TYPE_NOT_ACCEPTED.
HRESULT DescribeInput(const AM_MEDIA_TYPE& mt, SubtypeCheck check, DecoderSetup* setup);

// An AVC configuration record built from length-prefixed parameter sets
// (the sequence header of an MPEG2VIDEOINFO); empty when they do not parse.
std::vector<uint8_t> AvcConfigFromParameterSets(const uint8_t* data, size_t size,
                                                int nalLengthSize);

}  // namespace outside_decoders
