// Entry points: life cycle, the segment path, and choosing and drawing the
// due composition.
#include <algorithm>
#include <cinttypes>
#include <new>

#include "pg_context.h"

namespace pgdec {

// Drops the records and restarts the transport and display-set counters, but keeps the show flag,
// the log callback and the elementary buffer's memory. Takes no lock itself; PGResetDecoder calls
// it with mu held.
void Reset(PGContext* ctx) {
    ctx->pcs_list.clear();
    ctx->wds_list.clear();
    ctx->pds_list.clear();
    ctx->object_data_list.clear();
    ctx->fill = 0;
    ctx->pesOpen = false;
    ctx->lastCc = -1;
    ctx->displaySet = -1;
    ctx->end_DisplaySet_number = -1;
}

namespace {

// The index of the due composition in pcs_list, or -1.
int Due(const PGContext* ctx, uint64_t now) {
    // Searching from the back finds the newest match. A composition must have a number no higher
    // than end_DisplaySet_number, which is -1 after a reset, so nothing is due then. The time test
    // is strict: a PCS_PTS of 1000 is not due at 1000, but is at 1001.
    for (int i = int(ctx->pcs_list.size()) - 1; i >= 0; --i) {
        const Composition& c = ctx->pcs_list[size_t(i)];
        if (c.composition_number <= ctx->end_DisplaySet_number && c.PCS_PTS < now) return i;
    }
    return -1;
}

// The nearest acquisition point or epoch start at or before index i, or -1.
int Acquisition(const PGContext* ctx, int i) {
    // The comparison accepts both 0x40 and 0x80, the two states from which drawing can begin.
    for (; i >= 0; --i)
        if (ctx->pcs_list[size_t(i)].state >= kAcquisitionPoint) return i;
    return -1;
}

// Erases only the leading run of records numbered below n and stops at the first that is not. It
// therefore relies on the list being in ascending display-set order.
template <class List, class Number>
void DeleteBelow(List& list, int n, Number number) {
    size_t keep = 0;
    for (; keep < list.size() && number(list[keep]) < n; ++keep) {
    }
    list.erase(list.begin(), list.begin() + ptrdiff_t(keep));
}

// Drops everything from display sets before n; set n itself stays. Indices, pointers and iterators
// into the four lists are invalid afterwards.
void DeleteOldData(PGContext* ctx, int n) {
    size_t k = 0;
    while (k < ctx->pcs_list.size() && ctx->pcs_list[k].composition_number < n) {
        const Composition& c = ctx->pcs_list[k];
        Log(ctx,
            "LibBdgraphics: Delete a PCS (Address = %p)( PCS_PTS = %" PRIu64
            ", composition_number = %d) in PG_DeleteOldData(). \n ",
            static_cast<const void*>(&c), c.PCS_PTS, c.composition_number);
        ++k;
    }
    ctx->pcs_list.erase(ctx->pcs_list.begin(), ctx->pcs_list.begin() + ptrdiff_t(k));
    DeleteBelow(ctx->wds_list, n, [](const WindowSet& s) { return s.display_set; });
    DeleteBelow(ctx->pds_list, n, [](const Palette& p) { return p.display_set; });
    DeleteBelow(ctx->object_data_list, n, [](const Object& o) { return o.display_set; });
}

// Palette-only updates are stepped over, so the windows come from the nearest earlier composition
// that is not one. If set 7 only updates the palette and set 6 does not, the windows of set 6 are
// used.
const Window* FindWindow(const PGContext* ctx, int dueIndex, uint8_t id) {
    int i = dueIndex;
    while (i >= 0 && ctx->pcs_list[size_t(i)].palette_update) --i;
    if (i < 0) return nullptr;
    const int set = ctx->pcs_list[size_t(i)].composition_number;
    for (auto s = ctx->wds_list.rbegin(); s != ctx->wds_list.rend(); ++s) {
        if (s->display_set != set) continue;
        for (const Window& w : s->windows)
            if (w.id == id) return &w;
        // The newest window set with that number decides alone; an id absent from it is not looked
        // for in older sets.
        return nullptr;
    }
    return nullptr;
}

// Draws one composition object into the canvas; answers its rectangle.
PGRect DrawCompositionObj(PGContext* ctx, const CompositionObject& co, const Object& o,
                          const Window& w, const uint32_t* palette, const PGOutput& out) {
    const int ow = o.width, oh = o.height;
    // The scratch buffer is reused between objects. Stale indices do not show through, since
    // DecodeRle zeroes what the data leaves unwritten.
    ctx->indices.resize(size_t(ow) * size_t(oh));
    DecodeRle(o.data.data(), o.data.size(), ow, oh, ctx->indices.data());
    int cx = 0, cy = 0, sw = ow, sh = oh;
    if (co.flags & kCropped) {
        // The crop is clamped to the object so that no index outside it is read. With crop_x 500
        // on an object 400 wide, cx is 400 and sw 0, which leaves an empty rectangle.
        cx = std::min<int>(co.crop_x, ow);
        cy = std::min<int>(co.crop_y, oh);
        sw = std::min<int>(co.crop_width, ow - cx);
        sh = std::min<int>(co.crop_height, oh - cy);
    }
    // A stride of 7680 and a size of 8294400 give a canvas of 1920 x 1080 pixels.
    const int canvasW = int(out.stride / 4), canvasH = int(out.size / out.stride);
    const int left = std::min(std::max<int>(co.x, w.x), canvasW);
    const int top = std::min(std::max<int>(co.y, w.y), canvasH);
    // The drawn area is the overlap of object, window and canvas, never inverted. An object at x
    // 80, 150 wide, in a window at x 100, 200 wide, covers columns 100 to 230.
    const int right = std::max(left, std::min({w.x + w.width, co.x + sw, canvasW}));
    const int bottom = std::max(top, std::min({w.y + w.height, co.y + sh, canvasH}));
    for (int r = top; r < bottom; ++r) {
        uint32_t* row = reinterpret_cast<uint32_t*>(out.canvas + size_t(r) * out.stride);
        // The offset lets src be indexed by canvas column. With co.x 80 and no crop, column 100
        // reads object column 20.
        const uint8_t* src = ctx->indices.data() + size_t(r - co.y + cy) * size_t(ow) + cx - co.x;
        for (int c = left; c < right; ++c) row[c] = palette[src[c]];
    }
    return PGRect{uint16_t(left), uint16_t(top), uint16_t(right), uint16_t(bottom)};
}

// Draws the composition due at out->time and prunes records it no longer needs, so a later call
// for an earlier time may find nothing. Pixels are replaced, not blended, and the canvas outside
// the drawn rectangles is left as the caller supplied it. The caller holds mu.
int Draw(PGContext* ctx, PGOutput* out) {
    const int due = Due(ctx, out->time);
    if (due < 0) return PG_ERROR_NOTHING_DUE;
    const int acq = Acquisition(ctx, due);
    if (acq < 0) return PG_ERROR_NO_ACQUISITION;
    // Copied because the deletion below moves or destroys the list's elements.
    const Composition comp = ctx->pcs_list[size_t(due)];
    // Checked before anything is deleted, so a caller can retry with a larger buffer. A 1920 x
    // 1080 composition needs 8294400 bytes.
    if (uint64_t(out->size) < uint64_t(comp.video_width) * comp.video_height * 4)
        return PG_ERROR_BUFFER_TOO_SMALL;
    DeleteOldData(ctx, ctx->pcs_list[size_t(acq)].composition_number);
    // Deleting from the front has shifted the indices, so the due composition is found again by
    // its number.
    int dueIndex = -1;
    for (int i = int(ctx->pcs_list.size()) - 1; i >= 0 && dueIndex < 0; --i)
        if (ctx->pcs_list[size_t(i)].composition_number == comp.composition_number) dueIndex = i;

    auto& pds = ctx->pds_list;
    // The palette is the latest stored one with this id whose presentation time has come; one
    // stored ahead of time is passed over.
    auto pal = std::find_if(pds.rbegin(), pds.rend(), [&](const Palette& p) {
        return p.id == comp.palette_id && p.presentation_time <= out->time;
    });
    if (pal == pds.rend()) return ERROR_INVALID_PACKET_DATA;
    // Copied because the erase below invalidates pal and may move the palette it refers to.
    const Palette palette = *pal;
    // Older versions go only if they are not from a later display set. With version 2 chosen,
    // version 1 is erased and version 3 stays. After a wrap from 255 to 0 nothing is erased, but
    // the search from the back still meets 0 first.
    pds.erase(std::remove_if(pds.begin(), pds.end(),
                             [&](const Palette& p) {
                                 return p.id == palette.id && p.version < palette.version &&
                                        p.display_set <= palette.display_set;
                             }),
              pds.end());

    int count = 0;
    for (const CompositionObject& co : comp.objects) {
        auto& objs = ctx->object_data_list;
        auto newest = [&] {
            return std::find_if(objs.rbegin(), objs.rend(), [&](const Object& o) {
                return o.object_id == co.object_id && o.presentation_time <= out->time;
            });
        };
        auto found = newest();
        // An object that has not arrived or is not yet due is skipped, and the others are still
        // drawn.
        if (found == objs.rend()) continue;
        const uint8_t version = found->object_version_number;
        const int set = found->display_set;
        objs.erase(std::remove_if(objs.begin(), objs.end(),
                                  [&](const Object& o) {
                                      return o.object_id == co.object_id &&
                                             o.object_version_number < version &&
                                             o.display_set <= set;
                                  }),
                   objs.end());
        // The erase invalidated the iterator, so the search is repeated. It succeeds, because the
        // object found before is not below its own version.
        found = newest();
        Log(ctx,
            "LibBdgraphics: PG_DeleleOldVersionObjectData(object_id = %d, object_version_number = "
            "%d) is called.the size of ctx->object_data_list is %d \n",
            co.object_id, version, int(objs.size()));
        const Window* win = dueIndex >= 0 ? FindWindow(ctx, dueIndex, co.window_id) : nullptr;
        // With the flag off, only objects marked kForcedOn are drawn. A skipped object adds no
        // rectangle.
        if (!win || !(ctx->show_PG_flag || (co.flags & kForcedOn))) continue;
        Log(ctx,
            "LibBdgraphics: DrawCompositionObj( %d ) is called, show_PG_flag = %d , "
            "forced_on_flag = %d \n",
            co.object_id, int(ctx->show_PG_flag), (co.flags & kForcedOn) ? 1 : 0);
        const PGRect r = DrawCompositionObj(ctx, co, *found, *win, palette.argb, *out);
        if (count < kPGMaxRects) out->rects[count++] = r;
    }
    // A composition with no objects ends here with a count of 0 and PG_OK, which tells the caller
    // that nothing is on screen.
    out->rectCount = count;
    Log(ctx,
        "LibBdgraphics: PGGetDataWithBuffer() return 0 , composition_number = %d, PCS_PTS = "
        "%" PRIu64 ".\n",
        comp.composition_number, comp.PCS_PTS);
    return PG_OK;
}

}  // namespace
}  // namespace pgdec

using namespace pgdec;

// Allocation failure of either the context or its buffer gives null rather than an exception, and
// leaves nothing allocated.
PGContext* PGCreateDecoder() {
    auto* ctx = new (std::nothrow) PGContext;
    if (!ctx) return nullptr;
    try {
        ctx->eb.resize(kElementaryBytes);
    } catch (const std::bad_alloc&) {
        delete ctx;
        return nullptr;
    }
    return ctx;
}

// Takes no lock, so every other call on the context must have returned before this one.
void PGDestroyDecoder(PGContext* ctx) {
    if (!ctx) return;
    Log(ctx, "LibBdgraphics: DeleteCriticalSection() is called.\n ");
    delete ctx;
}

// Log runs here with mu held, and mu is not recursive, so a callback must not call back into the
// decoder's locking functions.
void PGSetLogCallback(PGContext* ctx, PGLogCallback log) {
    if (!ctx) return;
    std::lock_guard<std::mutex> lock(ctx->mu);
    ctx->log = log;
    Log(ctx, "LibBdgraphics: InitializeCriticalSection() is called.\n ");
}

void PGResetDecoder(PGContext* ctx) {
    if (!ctx) return;
    std::lock_guard<std::mutex> lock(ctx->mu);
    Log(ctx, "LibBdgraphics: PGResetDecoder() is called.\n");
    Reset(ctx);
}

void PGSetShowPGFlag(PGContext* ctx, int flag) {
    if (!ctx) return;
    std::lock_guard<std::mutex> lock(ctx->mu);
    ctx->show_PG_flag = flag != 0;
    Log(ctx, "LibBdgraphics: PGSetShowPGFlag() is called, flag = %d.\n", flag);
}

// Segments are parsed in order under one lock. If a later one is malformed, those already parsed
// keep their effect; an empty buffer returns PG_OK.
int PGPutDataForPGS(PGContext* ctx, uint64_t time, int bytes, const uint8_t* data, int* kind) {
    if (kind) *kind = PG_KIND_NONE;
    if (!ctx || !data || !kind || bytes < 0) return PG_ERROR_ARGUMENT;
    std::lock_guard<std::mutex> lock(ctx->mu);
    int result = PG_OK;
    size_t pos = 0;
    while (pos < size_t(bytes)) {
        const size_t left = size_t(bytes) - pos;
        // The three header bytes must be present before the length is read. Length bytes 01 2C
        // mean a body of 300 and a segment of 303 bytes.
        if (left < 3 || left - 3 < size_t(data[pos + 1] << 8 | data[pos + 2]))
            return ERROR_INVALID_PACKET_DATA;
        const size_t seg = 3 + size_t(data[pos + 1] << 8 | data[pos + 2]);
        result = ParseSegment(ctx, data + pos, seg, time, time, false, time, kind);
        if (result < 0) {
            Log(ctx,
                "LibBdgraphics: PGPutDataForPGS() return ERROR_INVALID_PACKET_DATA because "
                "segment_type.\n");
            return ERROR_INVALID_PACKET_DATA;
        }
        pos += seg;
    }
    return result;
}

// Reads without pruning, so it can be used to size the canvas before drawing. A due composition
// with no acquisition point before it still gives its size and PG_OK, but number is -1.
int PGGetCompositionInfo(PGContext* ctx, uint64_t now, int* number, int* width, int* height) {
    if (!ctx || !number || !width || !height) return PG_ERROR_ARGUMENT;
    std::lock_guard<std::mutex> lock(ctx->mu);
    const int due = Due(ctx, now);
    if (due < 0) return PG_ERROR_NOTHING_DUE;
    const Composition& c = ctx->pcs_list[size_t(due)];
    *number = Acquisition(ctx, due) < 0 ? -1 : c.composition_number;
    *width = c.video_width;
    *height = c.video_height;
    return PG_OK;
}

int PGGetDataWithBuffer(PGContext* ctx, PGOutput* out) {
    // Drawing divides by the stride, and one below 4 would not hold a single pixel. Time 0 is
    // refused, as no composition can be due before it.
    if (!ctx || !out || !out->canvas || out->time == 0 || out->stride < 4) return PG_ERROR_ARGUMENT;
    // Cleared early so that a failure in Draw reports no rectangles.
    out->rectCount = 0;
    std::lock_guard<std::mutex> lock(ctx->mu);
    return Draw(ctx, out);
}
