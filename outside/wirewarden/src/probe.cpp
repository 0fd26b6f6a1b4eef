#include "wirewarden/probe.h"

#include <cstring>

#include "wirewarden/wirewarden.h"

namespace wirewarden {
namespace {

const BYTE kAsfHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                             0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

// Sync bytes at offset, offset + packet, ... for every whole packet, at least three.
bool TransportSync(const BYTE* data, size_t size, size_t packet, size_t offset) {
    size_t packets = 0;
    for (size_t p = offset; p < size && size - p >= packet; p += packet, ++packets)
        if (data[p] != 0x47) return false;
    return packets >= 3;
}

}  // namespace

void ProbeMediaKind(const BYTE* data, size_t size, int* kind, int* subKind) {
    *kind = SMI_KIND_UNKNOWN;
    *subKind = 0;
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0) {
        if (std::memcmp(data + 8, "WAVE", 4) == 0) *kind = SMI_KIND_WAVE;
        if (std::memcmp(data + 8, "AVI ", 4) == 0) *kind = SMI_KIND_AVI;
        return;
    }
    if (size >= 16 && std::memcmp(data, kAsfHeader, 16) == 0) {
        *kind = SMI_KIND_ASF;
        return;
    }
    if (TransportSync(data, size, 188, 0)) {
        *kind = SMI_KIND_MPEG2;
        *subKind = SMI_SUBKIND_TS_188;
    } else if (TransportSync(data, size, 192, 4)) {
        *kind = SMI_KIND_MPEG2;
        *subKind = SMI_SUBKIND_TS_192;
    } else if (TransportSync(data, size, 204, 0)) {
        *kind = SMI_KIND_MPEG2;
        *subKind = SMI_SUBKIND_TS_204;
    } else if (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0xBA) {
        *kind = SMI_KIND_MPEG2;
        *subKind = SMI_SUBKIND_PROGRAM_STREAM;
    }
}

}  // namespace wirewarden
