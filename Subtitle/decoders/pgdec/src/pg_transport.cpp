// The transport path: 188/192-byte packets gathered into one PES packet,
// which carries one segment.
#include "pg_context.h"

namespace pgdec {
namespace {

constexpr int kPidFirst = 0x1200, kPidLast = 0x121F;

// Joins the 33 bits of a timestamp and drops the marker bits between them. 21 00 05 BF 21 gives 4
// << 14 | 0xBF << 7 | 0x21 >> 1 = 65536 + 24448 + 16 = 90000.
uint64_t Timestamp(const uint8_t* p) {
    return uint64_t(p[0] & 0x0E) << 29 | uint64_t(p[1]) << 22 | uint64_t(p[2] & 0xFE) << 14 |
           uint64_t(p[3]) << 7 | uint64_t(p[4]) >> 1;
}

// Leaves lastCc alone, so the continuity check carries on across a dropped PES.
void Empty(PGContext* ctx) {
    ctx->fill = 0;
    ctx->pesOpen = false;
}

int DecodeEBData(PGContext* ctx, uint64_t now, int* kind) {
    const uint8_t* eb = ctx->eb.data();
    const size_t hdl = eb[8];
    int result = ERROR_INVALID_PACKET_DATA;
    // The segment starts after 9 + hdl bytes. Its 3-byte header must be present before its length
    // can be read; with hdl 5 and a 10-byte body the PES needs 27 bytes.
    if (ctx->fill < 9 + hdl + 3 ||
        ctx->fill < size_t(eb[9 + hdl + 1] << 8 | eb[9 + hdl + 2]) + hdl + 12) {
        Log(ctx, "LibBdgraphics: PG_DecodeEBData() return ERROR_INVALID_PACKET_DATA.\n ");
    } else {
        // A time stays 0 when its flag is unset or the header is too short to hold it.
        uint64_t pts = 0, dts = 0;
        const uint8_t flags = eb[7];
        if ((flags & 0x80) && hdl >= 5) pts = Timestamp(eb + 9);
        if ((flags & 0xC0) == 0xC0 && hdl >= 10) dts = Timestamp(eb + 14);
        result = ParseSegment(ctx, eb + 9 + hdl, ctx->fill - 9 - hdl, pts, dts, true, now, kind);
        if (result < 0) {
            Log(ctx,
                "LibBdgraphics: PG_DecodeEBData() return ERROR_INVALID_PACKET_DATA because "
                "segment_type.\n");
            result = ERROR_INVALID_PACKET_DATA;
        }
    }
    // Runs on success and failure alike, so the next PES starts from an empty buffer.
    Empty(ctx);
    return result;
}

int WriteEB(PGContext* ctx, const uint8_t* payload, size_t bytes, uint64_t now, int* kind) {
    if (bytes > ctx->eb.size() - ctx->fill) {
        Empty(ctx);
        Log(ctx,
            "LibBdgraphics: PG_WriteEB() return ERROR_INVALID_PACKET_DATA, because insufficient "
            "buffer size.\n");
        return ERROR_INVALID_PACKET_DATA;
    }
    std::copy(payload, payload + bytes, ctx->eb.begin() + ptrdiff_t(ctx->fill));
    ctx->fill += bytes;
    // The PES length leaves out its first six bytes. The segment is parsed inside the call that
    // delivers the last of them, so kind is set by that packet.
    if (ctx->fill >= 6 && ctx->fill >= size_t(ctx->eb[4] << 8 | ctx->eb[5]) + 6u)
        return DecodeEBData(ctx, now, kind);
    return PG_OK;
}

}  // namespace
}  // namespace pgdec

int PGPutData(const uint8_t* packet, PGContext* ctx, uint64_t now, int packetSize, int* kind) {
    using namespace pgdec;
    if (kind) *kind = PG_KIND_NONE;
    if (!packet || !ctx || !kind || (packetSize != 192 && packetSize != 188))
        return PG_ERROR_ARGUMENT;
    // A 192-byte packet has four extra bytes in front of the 188-byte one.
    const uint8_t* p = packetSize == 192 ? packet + 4 : packet;
    const int pid = (p[1] & 0x1F) << 8 | p[2];
    if (pid < kPidFirst || pid > kPidLast) return PG_ERROR_OTHER_PID;
    const int afc = (p[3] >> 4) & 3;
    if (afc == 0 || afc == 2) return PG_ERROR_NO_PAYLOAD;
    size_t start = 4;
    if (afc == 3) {
        // A length of 182 puts the payload at 5 + 182 = 187, leaving a single byte; anything
        // longer would leave none.
        if (p[4] > 182) {
            Log(ctx,
                "LibBdgraphics: In PGPutData(), return ERROR_INVALID_PACKET_DATA because "
                "adaptation_field_length > 182.\n");
            return ERROR_INVALID_PACKET_DATA;
        }
        start = 5 + size_t(p[4]);
    }
    const bool unitStart = (p[1] & 0x40) != 0;
    const int cc = p[3] & 0x0F;
    std::lock_guard<std::mutex> lock(ctx->mu);
    // A gap in the counter or a new start drops the partial PES; a PES
    // begins only at a unit start with its start code.
    const bool gap = ctx->lastCc >= 0 && cc != ((ctx->lastCc + 1) & 0x0F);
    // Stored even when the packet is then refused, so one loss counts as one gap. A negative value
    // means no packet has been seen, and 15 is followed by 0.
    ctx->lastCc = cc;
    if (unitStart || gap) Empty(ctx);
    if (unitStart) {
        // The length test comes first because a long adaptation field can leave fewer than three
        // bytes to read.
        if (188 - start < 3 || p[start] != 0 || p[start + 1] != 0 || p[start + 2] != 1)
            return ERROR_INVALID_PACKET_DATA;
        ctx->pesOpen = true;
    }
    if (!ctx->pesOpen) return ERROR_INVALID_PACKET_DATA;
    return WriteEB(ctx, p + start, 188 - start, now, kind);
}
