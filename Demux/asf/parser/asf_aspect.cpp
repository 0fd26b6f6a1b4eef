// Pixel aspect ratio carried in the first video payload's replicated data.
#include "asf_bytes.h"
#include "asf_internal.h"

#include <cstdlib>
#include <cstring>

namespace asf {
namespace {

uint32_t Half(const uint8_t* src, uint32_t n) {
    uint8_t v[4] = {};
    std::memcpy(v, src, n < 4 ? n : 4);  // a longer half must not overrun the value
    uint32_t x = Le32(v);
    return x ? x : 1;
}

// Offset of the extension's bytes in the replicated data and its size; false
// when the stream does not carry it or its place cannot be known in advance.
bool FindPixelAspect(const ExtStreamProps* e, uint32_t* offset, uint32_t* size) {
    uint32_t at = 8;
    for (uint16_t i = 0; i < e->extCount; ++i) {
        if (GuidIs(e->exts[i].guid, guid::PixelAspectExt)) {
            *offset = at;
            *size = e->exts[i].dataSize;
            return *size != 0xFFFF;
        }
        if (e->exts[i].dataSize == 0xFFFF) return false;
        at += e->exts[i].dataSize;
    }
    return false;
}

}  // namespace

void ProbeAspectRatio(AsfParser* p) {
    AsfFileContext* fc = p->fc;
    // Pushed bytes beyond the header are not there yet.
    if (p->pushMode) return;
    const VideoStream* v = nullptr;
    for (uint16_t i = 0; i < fc->videoCount && !v; ++i)
        if (fc->video[i]->streamNumber == p->videoSel) v = fc->video[i];
    uint32_t offset = 0, size = 0;
    if (!v || !v->link.esp || !FindPixelAspect(v->link.esp, &offset, &size)) return;
    uint32_t scratchSize = fc->packetSize > kMinScratch ? fc->packetSize : kMinScratch;
    uint8_t* scratch = static_cast<uint8_t*>(std::malloc(scratchSize));
    if (!scratch) return;
    const StreamState video = p->video, audio = p->audio;
    p->place = scratch;
    p->avail = scratchSize;
    bool done = false;
    for (uint64_t pos = fc->firstPacket; pos <= fc->endBound && !done; pos += fc->packetSize) {
        fc->curPacket = pos;
        if (ReadPacketHeader(p) != ASF_OK) break;
        if (fc->pkt.skip) continue;
        for (uint32_t i = 0; i < fc->pkt.payloadCount && !done; ++i) {
            fc->pkt.payloadIndex = i;
            if (ReadPayloadHeader(p, 0) != ASF_OK) {
                done = true;
                break;
            }
            const Payload& pay = fc->pay;
            if (pay.stream != p->videoSel || pay.compressed) continue;
            done = true;
            const uint32_t half = size / 2;
            if (half && offset + 2 * half <= pay.replicatedLength) {
                p->aspectX = Half(pay.replicated + offset, half);
                p->aspectY = Half(pay.replicated + offset + half, half);
            }
        }
    }
    std::free(scratch);
    p->place = nullptr;
    p->avail = 0;
    p->video = video;
    p->audio = audio;
    fc->curPacket = fc->nextPacket = fc->firstPacket;
    fc->packetSize = fc->headerPacketSize;
}

}  // namespace asf
