// The exported handle interface of Soundcore.so.
#include <soundcore/soundcore.h>

#include <new>

#include "decoder_list.h"

namespace {

soundcore::CSoundcore* NewContext() { return new (std::nothrow) soundcore::CSoundcore; }

// Constant-initialised: nothing runs before the first call.
constinit soundcore::AudioDecoderList g_decoders(&NewContext);

// Every decoder still open goes with the library.
__attribute__((destructor)) void FreeDecoders() { g_decoders.Clear(); }

}  // namespace

RAVO_EXPORT LONG CreateAudioDecoder(void) { return g_decoders.Create(); }

RAVO_EXPORT LONG DecodeOneFrame(LONG handle, const BYTE* input, LONG inputLength, SHORT* pcm,
                                LONG* sampleCount, LONG* consumed) {
    return g_decoders.Decode(handle, input, inputLength, pcm, sampleCount, consumed);
}

RAVO_EXPORT void ReInitAudioDecoder(LONG handle) { g_decoders.ReInit(handle); }

RAVO_EXPORT LONG SetDecoderLayer(LONG handle, LONG layer) {
    return g_decoders.SetLayer(handle, layer);
}

RAVO_EXPORT void CloseAudioDecoder(LONG handle) { g_decoders.Close(handle); }
