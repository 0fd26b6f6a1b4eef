// The codec library, loaded by name once and kept for the process.
#pragma once

#include "avcore/avcore.h"

namespace outside_decoders {

struct AvcoreEntries {
    PFN_CheckMediaType checkMediaType;
    PFN_CreateAVDecoder createDecoder;
};

// Null when the library or one of its entries is missing.
const AvcoreEntries* Avcore();

}  // namespace outside_decoders
