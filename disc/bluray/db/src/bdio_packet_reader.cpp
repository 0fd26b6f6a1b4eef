// Sequential reader of source packets over aligned-unit reads.
#include <cstdlib>

#include "bddata/bdio.h"

// Hands out fixed-size packets one after another from a buffer that holds one aligned unit,
// refilled through BDIO_ReadUnit when used up. A reader must be created, then started on an open
// file, before packets are requested. Returned pointers lead into that buffer, so the next refill
// overwrites them.
BdPacketReader* BDIO_CreatePacketReader() {
    auto* r = static_cast<BdPacketReader*>(std::calloc(1, sizeof(BdPacketReader)));
    if (!r) return nullptr;
    r->buffer = static_cast<uint8_t*>(std::malloc(kBdUnitSize));
    if (r->buffer) return r;
    std::free(r);
    return nullptr;
}

void BDIO_FreePacketReader(BdPacketReader* r) {
    if (!r) return;
    std::free(r->buffer);
    std::free(r);
}

int BDIO_StartPacketReader(BdPacketReader* r, BdFile* file, uint64_t position,
                           uint32_t packetSize) {
    if (!r || !file || packetSize == 0 || packetSize > kBdUnitSize) return -1;
    r->file = file;
    r->fileSize = static_cast<uint64_t>(file->size > 0 ? file->size : BDIO_GetSize(file));
    r->position = position;
    r->valid = 0;
    r->offset = 0;
    r->packetSize = packetSize;
    // Starting at or past the end gives -2.
    return position >= r->fileSize ? -2 : 0;
}

int BDIO_NextPacket(BdPacketReader* r, const uint8_t** packet) {
    if (!r || !r->file || !packet) return -1;
    if (r->offset >= r->valid) {
        if (r->position >= r->fileSize) return -2;
        const uint64_t unit = r->position / kBdUnitSize;
        if (unit > UINT32_MAX) return -1;
        int64_t n = BDIO_ReadUnit(r->file, static_cast<uint32_t>(unit), r->buffer);
        if (n < 0) return -1;
        // A start inside a unit is kept as an offset: position 6336 reads unit 1 with offset 192,
        // and a full read moves position to 12288.
        r->offset = static_cast<uint32_t>(r->position % kBdUnitSize);
        r->valid = static_cast<uint32_t>(n);
        r->position = unit * kBdUnitSize + static_cast<uint64_t>(n);
        // Too few bytes for one packet after a refill counts as the end.
        if (r->valid < r->offset || r->valid - r->offset < r->packetSize) {
            r->offset = r->valid;
            return -2;
        }
    } else if (r->valid - r->offset < r->packetSize) {
        return -1;
    }
    *packet = r->buffer + r->offset;
    r->offset += r->packetSize;
    return 0;
}
