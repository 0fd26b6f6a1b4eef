// The library's C exports.
#include <cstring>
#include <new>

#include "avcore/avcore.h"
#include "codec_map.h"
#include "vq_decoder.h"
#include "vq_encoder.h"
#include "vq_image.h"

namespace {
char g_mapFile[256];  // kept for callers; the map is always read beside the library
}

// 0 means unknown. The 1 for MP42Video only says "accepted" and is no codec number: the caller
// names that codec through VQ_PARAM_CODEC_ID.
INT32 CheckMediaType(GUID subtype) {
    if (subtype == MEDIASUBTYPE_MP42Video) return 1;
    return avcore::TheCodecMap().Lookup(subtype);
}

void SetMapFile(const char* path) {
    if (!path) return;
    // strncpy writes no terminator when the path fills the space, hence the next line.
    std::strncpy(g_mapFile, path, sizeof g_mapFile - 1);
    g_mapFile[sizeof g_mapFile - 1] = '\0';
}

INT32 CreateAVDecoder(IVQDecoder** decoder) {
    if (!decoder) return -1;
    *decoder = nullptr;
    // A failed allocation comes back as null here, and the caller's pointer is already null by
    // then.
    auto* object = new (std::nothrow) avcore::CVQDecoder;
    if (!object) return -1;
    *decoder = object;
    return 0;
}

INT32 CreateAVEncoder(IVQEncoder** encoder) {
    if (!encoder) return -1;
    *encoder = nullptr;
    auto* object = new (std::nothrow) avcore::CVQEncoder;
    if (!object) return -1;
    // An encoder that is not ready is deleted here, so the caller never gets to see it.
    if (!object->Ready()) {
        delete object;
        return -1;
    }
    *encoder = object;
    return 0;
}

INT32 CreateVQImage(IVQImage** image) {
    if (!image) return -1;
    *image = nullptr;
    auto* object = new (std::nothrow) avcore::CVQImage;
    if (!object) return -1;
    *image = object;
    return 0;
}
