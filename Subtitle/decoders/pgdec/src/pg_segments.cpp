// Segment parsing: every field is read only when the segment's length holds it.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "subtitle_api/library_log.h"

#include "pg_context.h"
#include "subtitle_api/ycc_convert.h"

namespace pgdec {

namespace {

// Both readers take big-endian values and check no bounds, so callers must have tested the length.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t U24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

// Builds the composition in a local and appends it only once every object has been read, so a
// refused segment leaves the lists as they were.
int ParsePCS(PGContext* ctx, const uint8_t* b, size_t len, uint64_t pts, uint64_t dts,
             bool onTransport, uint64_t now, int* kind) {
    // The fixed part is 11 bytes, the last being the object count.
    if (len < 11) return ERROR_INVALID_PACKET_DATA;
    Composition c;
    c.segment_length = uint16_t(len);
    c.video_width = U16(b);
    c.video_height = U16(b + 2);
    c.frame_rate = b[4];
    c.composition_number = U16(b + 5);
    c.state = b[7];
    c.palette_update = (b[8] & 0x80) != 0;
    c.palette_id = b[9];
    const int count = b[10];
    size_t pos = 11;
    for (int i = 0; i < count; ++i) {
        // Each object takes 8 bytes, or 16 when its flags carry the crop rectangle, so the length
        // is tested again before each part.
        if (pos + 8 > len) return ERROR_INVALID_PACKET_DATA;
        CompositionObject o;
        o.object_id = U16(b + pos);
        o.window_id = b[pos + 2];
        o.flags = b[pos + 3];
        o.x = U16(b + pos + 4);
        o.y = U16(b + pos + 6);
        pos += 8;
        if (o.flags & kCropped) {
            if (pos + 8 > len) return ERROR_INVALID_PACKET_DATA;
            o.crop_x = U16(b + pos);
            o.crop_y = U16(b + pos + 2);
            o.crop_width = U16(b + pos + 4);
            o.crop_height = U16(b + pos + 6);
            pos += 8;
        }
        c.objects.push_back(o);
    }
    c.decoding_time = dts;
    c.PCS_PTS = pts;
    // On the transport path, an epoch start clears the old state once the newest stored
    // composition lies before now. The reset must come before the push, or it would drop the
    // composition just parsed.
    if (c.state == kEpochStart && onTransport && !ctx->pcs_list.empty() &&
        ctx->pcs_list.back().PCS_PTS < now) {
        Log(ctx, "LibBdgraphics: new Epoch Start, PGResetDecoder() is called.\n");
        Reset(ctx);
    }
    ctx->pcs_list.push_back(std::move(c));
    const Composition& added = ctx->pcs_list.back();
    // Window, palette, object and end segments carry no composition number of their own; they are
    // tagged with this one until the next composition arrives.
    ctx->displaySet = added.composition_number;
    Log(ctx,
        "LibBdgraphics: New PCS( PCS_PTS = %" PRIu64
        ", composition_number = %d) is added, pcs->video_descriptor.video_width = %d, "
        "pcs->video_descriptor.video_height = %d, the size of ctx->pcs_list is %d . \n ",
        added.PCS_PTS, added.composition_number, added.video_width, added.video_height,
        int(ctx->pcs_list.size()));
    *kind = added.state == kEpochStart ? PG_KIND_EPOCH_START : PG_KIND_PCS;
    return PG_OK;
}

int ParseWDS(PGContext* ctx, const uint8_t* b, size_t len, uint64_t pts, uint64_t dts, int* kind) {
    // One count byte, then 9 bytes a window: two windows need 19 bytes. Testing the total here
    // lets the loop read without further checks.
    if (len < 1 || 1 + size_t(b[0]) * 9 > len) return ERROR_INVALID_PACKET_DATA;
    WindowSet s;
    for (int i = 0; i < b[0]; ++i) {
        const uint8_t* w = b + 1 + i * 9;
        s.windows.push_back(Window{w[0], U16(w + 1), U16(w + 3), U16(w + 5), U16(w + 7)});
    }
    s.decoding_time = dts;
    s.presentation_time = pts;
    s.display_set = ctx->displaySet;
    ctx->wds_list.push_back(std::move(s));
    Log(ctx, "LibBdgraphics: new WDS added, the size of ctx->wds_list is %d . \n ",
        int(ctx->wds_list.size()));
    *kind = PG_KIND_WDS;
    return PG_OK;
}

// Appends a new palette rather than changing a stored one, so earlier display sets keep the
// colours they were sent with.
int ParsePDS(PGContext* ctx, const uint8_t* b, size_t len, uint64_t pts, uint64_t dts, int* kind) {
    if (len < 2) return ERROR_INVALID_PACKET_DATA;
    Palette p;
    p.id = b[0];
    p.version = b[1];
    const Composition* last = ctx->pcs_list.empty() ? nullptr : &ctx->pcs_list.back();
    // A palette update of a normal case keeps the entries it does not name.
    if (last && last->composition_number == ctx->displaySet && last->state < kAcquisitionPoint) {
        // Searching from the back finds the latest palette with this id, whose entries already
        // include those carried over by earlier updates.
        for (auto it = ctx->pds_list.rbegin(); it != ctx->pds_list.rend(); ++it)
            if (it->id == p.id) {
                std::copy(std::begin(it->argb), std::end(it->argb), p.argb);
                break;
            }
    }
    // The width of the newest composition picks the conversion; with no composition yet, the wide
    // one is used.
    const bool wide = !last || last->video_width > 720;
    // Entries are 5 bytes each, and a shorter remainder at the end is ignored. An index named
    // twice keeps its last value.
    for (size_t pos = 2; pos + 5 <= len; pos += 5) {
        const uint8_t* e = b + pos;
        p.argb[e[0]] = uint32_t(e[4]) << 24 | subtitle_ycc::YCrCbToRgb(e[1], e[2], e[3], wide);
    }
    p.decoding_time = dts;
    p.presentation_time = pts;
    p.display_set = ctx->displaySet;
    ctx->pds_list.push_back(p);
    Log(ctx, "LibBdgraphics: New PDS is added, the size of ctx->pds_list is %d . \n ",
        int(ctx->pds_list.size()));
    *kind = PG_KIND_PDS;
    return PG_OK;
}

// A fragment with bit 0x80 opens a new object; one without it adds its bytes to the newest object
// in the list. Completion is not signalled here: the object is full when its data reaches
// capacity.
int ParseODS(PGContext* ctx, const uint8_t* b, size_t len, uint64_t pts, uint64_t dts, int* kind) {
    if (len < 4) return ERROR_INVALID_PACKET_DATA;
    if (b[3] & 0x80) {
        // The 24-bit length also counts the four bytes of width and height, so a value below 4
        // would wrap in the subtraction that sets capacity. A length of 604 leaves 600 bytes of
        // run data.
        if (len < 11 || U24(b + 4) < 4) return ERROR_INVALID_PACKET_DATA;
        Object o;
        o.object_id = U16(b);
        o.object_version_number = b[2];
        o.capacity = U24(b + 4) - 4;
        o.width = U16(b + 7);
        o.height = U16(b + 9);
        // The first fragment may hold less than the capacity, with the rest following in later
        // fragments, but not more.
        if (len - 11 > o.capacity) {
            Log(ctx, "LibBdgraphics: ODS data error. return ERROR_INVALID_PACKET_DATA.\n");
            return ERROR_INVALID_PACKET_DATA;
        }
        o.data.assign(b + 11, b + len);
        o.presentation_time = pts;
        o.decoding_time = dts;
        o.display_set = ctx->displaySet;
        ctx->object_data_list.push_back(std::move(o));
        Log(ctx,
            "LibBdgraphics: New object is added, the size of ctx->object_data_list is %d . \n ",
            int(ctx->object_data_list.size()));
    } else {
        if (ctx->object_data_list.empty()) return ERROR_INVALID_PACKET_DATA;
        Object& o = ctx->object_data_list.back();
        // The first test keeps the subtraction from wrapping and refuses additions to a full
        // object. With a capacity of 600 and 400 bytes held, a fragment may bring at most 200.
        if (o.data.size() >= o.capacity || len - 4 > o.capacity - o.data.size())
            return ERROR_INVALID_PACKET_DATA;
        o.data.insert(o.data.end(), b + 4, b + len);
    }
    *kind = PG_KIND_ODS;
    return PG_OK;
}

}  // namespace

void Log(PGContext* ctx, const char* format, ...) {
    va_list args;
    va_start(args, format);
    subtitle_log::Send(ctx->log, format, args);
    va_end(args);
}

// Handles exactly one segment: a type byte, a 16-bit body length and the body. Bytes after the
// body are ignored, which lets the transport path pass in a buffer with trailing packet padding.
int ParseSegment(PGContext* ctx, const uint8_t* seg, size_t bytes, uint64_t pts, uint64_t dts,
                 bool onTransport, uint64_t now, int* kind) {
    // The size test comes first because it protects both the read of the length and the unsigned
    // bytes - 3.
    if (bytes < 3 || bytes - 3 < U16(seg + 1)) return ERROR_INVALID_PACKET_DATA;
    const uint8_t* body = seg + 3;
    const size_t len = U16(seg + 1);
    switch (seg[0]) {
        case kPCS:
            return ParsePCS(ctx, body, len, pts, dts, onTransport, now, kind);
        case kWDS:
            return ParseWDS(ctx, body, len, pts, dts, kind);
        case kPDS:
            return ParsePDS(ctx, body, len, pts, dts, kind);
        case kODS:
            return ParseODS(ctx, body, len, pts, dts, kind);
        case kEND:
            // Marks the current display set as complete; the segment's body is not read.
            ctx->end_DisplaySet_number = ctx->displaySet;
            Log(ctx,
                "LibBdgraphics: receive End of Display Set Segment, end_DisplaySet_number = %d . "
                "\n ",
                ctx->end_DisplaySet_number);
            *kind = PG_KIND_END;
            return PG_OK;
        default:
            return -1;  // the caller names the unknown type
    }
}

}  // namespace pgdec
