// Feeding: DVD packs gathered into units, HD DVD units whole, and a unit's
// display-control table read with every offset and length checked.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "subtitle_api/library_log.h"

#include "subpic_context.h"

namespace subpic {

namespace {

uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t U32(const uint8_t* p) { return U16(p) << 16 | U16(p + 2); }

// The length of the command at p (bytes left: `left`), 0 when it does not fit.
uint32_t CommandLength(const uint8_t* p, uint32_t left) {
    // Commands without operands, and unknown ones, count as one byte.
    uint32_t len = 1;
    switch (p[0]) {
        case SET_COLOR:
        case SET_CONTR:
            len = 3;
            break;
        case SET_DAREA:
        case SET_DAREA_HD:
            len = 7;
            break;
        case SET_DSPXA:
            len = 5;
            break;
        case SET_DSPXA_HD:
            len = 9;
            break;
        case SET_COLOR_256:
            len = 769;
            break;
        case SET_CONTR_256:
            len = 257;
            break;
        case CHG_COLCON:
        case CHG_COLCON_HD:
            // The length field counts its own two bytes but not the opcode, so a value below 2 is
            // refused and 00 08 makes 9 bytes in all.
            if (left < 3 || U16(p + 1) < 2) return 0;
            len = 1 + U16(p + 1);
            break;
        default:
            break;
    }
    return len <= left ? len : 0;
}

}  // namespace

void Log(SubPicContext* ctx, const char* format, ...) {
    va_list args;
    va_start(args, format);
    subtitle_log::Send(ctx->log, format, args);
    va_end(args);
}

// Both callers hold ctx->mu. Unless every check passes, nothing is added to SPU_list and *kind
// stays as it was.
int ParseUnit(SubPicContext* ctx, const uint8_t* d, size_t bytes, int64_t time, int* kind) {
    Log(ctx, "Enter GetSPUFromBuffer.\n");
    if (bytes < 4) return SUBPIC_ERROR_NOT_SUBPICTURE;
    Unit u;
    // A 16-bit size of 0 marks the HD DVD form, whose size and table offset follow as 32-bit
    // fields.
    u.hd = U16(d) == 0;
    const uint32_t dataStart = u.hd ? 10 : 4;
    if (u.hd && bytes < 10) return SUBPIC_ERROR_NOT_SUBPICTURE;
    u.size = u.hd ? U32(d + 2) : U16(d);
    u.tableOffset = u.hd ? U32(d + 6) : U16(d + 2);
    // Bytes beyond the unit's size are accepted and ignored.
    if (bytes < u.size) return SUBPIC_ERROR_NOT_SUBPICTURE;
    const uint32_t header = u.hd ? 6 : 4;  // stm and the next sequence's offset
    // The offset is compared with the size before the subtraction, which would wrap if the offset
    // were larger.
    if (u.tableOffset < dataStart || u.tableOffset > u.size || u.size - u.tableOffset < header)
        return SUBPIC_ERROR_INVALID_DATA;
    u.SPU_timestamp = time;
    u.pixels.assign(d + dataStart, d + u.tableOffset);
    u.table.assign(d + u.tableOffset, d + u.size);
    // The chain ends at a sequence pointing to itself, or at one that does
    // not move forward or whose header does not fit.
    uint32_t pos = u.tableOffset;
    // Each round moves pos forward or ends the loop, and pos stays at most u.size, so the loop
    // finishes and u.size - pos cannot wrap.
    for (;;) {
        if (u.size - pos < header) break;
        Sequence s;
        s.sp_dcsq_stm = int32_t(U16(d + pos));
        s.next = u.hd ? U32(d + pos + 2) : U16(d + pos + 2);
        const bool last = s.next <= pos || s.next > u.size;
        // A sequence's commands may not run into the next sequence; the last one may use the rest
        // of the unit.
        const uint32_t end = last ? u.size : s.next;
        for (uint32_t at = pos + header; at < end;) {
            const uint32_t len = CommandLength(d + at, end - at);
            // This drops the rest of one sequence; the chain itself goes on.
            if (len == 0) break;
            // Offsets count from the table's start because u.table begins there: with the table at
            // 100, a DVD unit's first command at 104 is stored as 4.
            s.commands.push_back(at - u.tableOffset);
            at += len;
        }
        u.sequences.push_back(std::move(s));
        if (last) break;
        pos = u.sequences.back().next;
    }
    ctx->SPU_list.push_back(std::move(u));
    Log(ctx,
        "LibDvdoverlay: new SPU( SPU_timestamp = %" PRId64
        ") is received. number of SPU_list is %d.\n",
        time, int(ctx->SPU_list.size()));
    *kind = 1;
    return SUBPIC_OK;
}

}  // namespace subpic

using namespace subpic;

namespace {

// The pack header as MPEG-2 lays it out: marker bits and no stuffing.
bool StrictPackHeader(const uint8_t* p) {
    return (p[4] & 0xC4) == 0x44 && (p[6] & 0x04) && (p[8] & 0x04) && (p[9] & 0x01) &&
           (p[12] & 0x03) == 0x03 && (p[13] & 0x07) == 0;
}

}  // namespace

int SubPicPutPack(const uint8_t* p, SubPicContext* ctx, int bytes, int64_t time, int* kind) {
    if (kind) *kind = 0;
    if (!p || !ctx || !kind || bytes != 2048) return SUBPIC_ERROR_ARGUMENT;
    if (p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] != 0xBA) return SUBPIC_ERROR_PACK_REJECTED;
    if (ctx->decodeMode == 0 && !StrictPackHeader(p)) return SUBPIC_ERROR_PACK_REJECTED;
    const uint8_t* pes = p + 14;
    const uint32_t hdl = pes[8];
    // The limit on the header length also keeps the sub-stream byte at 9 + hdl inside the pack.
    if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || pes[3] != 0xBD || (pes[6] & 0xC0) != 0x80 ||
        (pes[6] & 0x30) != 0 || hdl >= 16)
        return SUBPIC_ERROR_NOT_SUBPICTURE;
    const uint8_t id = pes[9 + hdl];
    if (id < 0x20 || id > 0x3F) return SUBPIC_ERROR_NOT_SUBPICTURE;
    // The payload ends where the PES packet says, never past the pack.
    const uint32_t pesEnd = 6 + U16(pes + 4);
    const uint32_t payloadStart = 10 + hdl;
    if (pesEnd <= payloadStart || 14 + pesEnd > 2048) return SUBPIC_ERROR_NOT_SUBPICTURE;
    const bool hasPts = (pes[7] & 0x80) && hdl >= 5;
    std::lock_guard<std::mutex> lock(ctx->mu);
    // A PTS opens a new unit: a half-gathered one is dropped, and this pack's time is kept for the
    // unit. Packs without a PTS continue it and need no time.
    if (hasPts) {
        if (time == kSubPicNoTime) return SUBPIC_ERROR_NO_TIME;
        const uint8_t* t = pes + 9;
        // The field has 33 bits; the top one is cut off here.
        ctx->lastPts = uint32_t((uint64_t(t[0] & 0x0E) << 29 | uint64_t(t[1]) << 22 |
                                 uint64_t(t[2] & 0xFE) << 14 | uint64_t(t[3]) << 7 | t[4] >> 1) &
                                0xFFFFFFFF);
        ctx->fill = 0;
        ctx->unitTime = time;
        ctx->substream = id & 0x1F;
    } else if ((id & 0x1F) != ctx->substream) {
        return SUBPIC_ERROR_PACK_REJECTED;
    }
    const size_t n = pesEnd - payloadStart;
    // fill is at most the buffer's size, so the subtraction cannot wrap. A refused pack leaves the
    // bytes gathered so far in place.
    if (n > ctx->assembly.size() - ctx->fill) return SUBPIC_ERROR_PACK_REJECTED;
    std::copy(pes + payloadStart, pes + pesEnd, ctx->assembly.begin() + ptrdiff_t(ctx->fill));
    ctx->fill += n;
    const uint8_t* a = ctx->assembly.data();
    // The size is not known yet, so the bytes wait for the next pack and *kind stays 0.
    if (ctx->fill < 2) return SUBPIC_OK;
    size_t size = U16(a);
    if (size == 0) {
        if (ctx->fill < 6) return SUBPIC_OK;
        size = U32(a + 2);
    }
    if (ctx->fill < size) return SUBPIC_OK;
    const int result = ParseUnit(ctx, a, ctx->fill, ctx->unitTime, kind);
    // Cleared whether or not the unit parsed, so a bad one does not hold up the next.
    ctx->fill = 0;
    return result;
}

int SubPicPutUnit(SubPicContext* ctx, int bytes, const uint8_t* data, int64_t time, int* kind) {
    if (kind) *kind = 0;
    if (!ctx || !data || !kind || bytes < 0) return SUBPIC_ERROR_ARGUMENT;
    if (time == kSubPicNoTime) return SUBPIC_ERROR_NO_TIME;
    std::lock_guard<std::mutex> lock(ctx->mu);
    return ParseUnit(ctx, data, size_t(bytes), time, kind);
}
