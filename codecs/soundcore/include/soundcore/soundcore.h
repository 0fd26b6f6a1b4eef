// Soundcore: MPEG-1 and MPEG-2 LSF audio decoding of Layers I and II, one frame
// per call, into interleaved 16-bit PCM. Decoders are named by small positive
// handles; 0 is never a valid handle.
#pragma once

#include <win32/types.h>

// Results of DecodeOneFrame.
enum : LONG {
    SOUNDCORE_NO_FRAME = 0,      // no whole frame at the start of the input
    SOUNDCORE_DECODED = 1,       // a frame was decoded (or a Layer III frame skipped)
    SOUNDCORE_FRAME_DAMAGED = 2  // a frame failed its CRC or is inconsistent: silence written
};

// The largest frame: two channels of 1152 samples.
#define SOUNDCORE_MAX_FRAME_SAMPLES 2304

RAVO_EXPORT LONG CreateAudioDecoder(void);

// Decodes the first frame found in input[0..inputLength). On a result other
// than SOUNDCORE_NO_FRAME, *sampleCount holds the PCM samples written (all
// channels) and *consumed the bytes up to the frame's end. With
// SOUNDCORE_NO_FRAME, *consumed holds the bytes that can be dropped before
// calling again with more data. pcm must hold SOUNDCORE_MAX_FRAME_SAMPLES.
RAVO_EXPORT LONG DecodeOneFrame(LONG handle, const BYTE* input, LONG inputLength, SHORT* pcm,
                                LONG* sampleCount, LONG* consumed);

RAVO_EXPORT void ReInitAudioDecoder(LONG handle);
RAVO_EXPORT LONG SetDecoderLayer(LONG handle, LONG layer);
RAVO_EXPORT void CloseAudioDecoder(LONG handle);
