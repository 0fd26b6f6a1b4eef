// Bitmap subtitle streams (DVD sub-pictures, presentation graphics) as the
// bitmap subtitle decoders take them: DVD units cut into the 2048-byte
// program-stream packs a DVD source delivers, presentation graphics as
// whole segments; and the settings a DVD source sends the decoder (palette,
// pixel depth, picture size, decoding on), here from the track's own
// description.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "baseclasses/mtype.h"

namespace outside_splitters {

bool IsBitmapSubtitle(AVCodecID codec);

bool BuildBitmapSubtitleType(AVCodecID codec, CMediaType* mt);

constexpr size_t kDvdPackBytes = 2048;

// One unit as packs of private stream 1, sub-stream 0x20; the first carries
// the time (100 ns units, as a 90 kHz PTS) when there is one. Empty for an
// empty unit.
std::vector<std::vector<uint8_t>> DvdSubpicturePacks(const uint8_t* unit, size_t size, bool hasTime,
                                                     REFERENCE_TIME time);

struct DvdSubpictureSettings {
    bool hasPalette = false;
    uint8_t palette[64] = {};  // 16 x {0, Y, Cr, Cb}
    LONG width = 720, height = 480;
};

// The "size: WxH" and "palette: rrggbb, ..." lines of the track's
// description; the video's size (when known) stands in for a missing size.
DvdSubpictureSettings ParseDvdSubpictureSettings(const uint8_t* extradata, size_t size,
                                                 LONG videoWidth, LONG videoHeight);

// Sends the settings to the filter behind the connected output pin, as a
// DVD source does before its first pack.
void SendDvdSubpictureSettings(IPin* output, const DvdSubpictureSettings& settings);

}  // namespace outside_splitters
