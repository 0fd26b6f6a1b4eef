// The output pins' media types from the parser's stream records: the video
// pin offers VIDEOINFOHEADER2 then VIDEOINFOHEADER, the audio pin one
// WAVEFORMATEX; codec data rides unchanged behind the format block.
#pragma once

#include "asfparser/asf_parser.h"
#include "baseclasses/mtype.h"

namespace wmdemux {

// allowPlayReady: a PlayReady-wrapped stream is refused (E_FAIL) without it.
HRESULT BuildVideoInfo2Type(const AsfVideoInfo* info, bool allowPlayReady, CMediaType* pmt);
HRESULT BuildVideoInfoType(const AsfVideoInfo* info, bool allowPlayReady, CMediaType* pmt);
HRESULT BuildWaveFormatType(const AsfAudioInfo* info, bool allowPlayReady, CMediaType* pmt);

// The subtype the system's decoders take for MP42, its codec number in
// bTemporalCompression.
const GUID& MP42VideoSubtype();

}  // namespace wmdemux
