// Decoded audio of any FFmpeg sample layout to interleaved 16-bit PCM, and
// the peak level of each channel.
#pragma once

#include <cstdint>
#include <vector>

namespace outside_decoders {

struct AudioPlanes {
    int sampleFormat;  // FFmpeg's number
    int channels;
    int samples;                   // per channel
    const uint8_t* const* planes;  // one for packed layouts, one per channel for planar
};

// Samples per channel held by a frame whose first plane is lineSize bytes;
// -1 for a layout we do not convert.
int SamplesInPlane(int sampleFormat, int channels, int lineSize);

// Appends skip.. samples (per channel) to out as interleaved 16-bit PCM.
// false for a layout we do not convert.
bool ConvertToS16(const AudioPlanes& in, int skip, std::vector<int16_t>* out);

// Peak of each channel in whole dB below full scale (-100 for silence).
void ChannelPeaksDb(const int16_t* samples, int frames, int channels, int* levels, int maxLevels);

}  // namespace outside_decoders
