// Entry points: life cycle, settings, highlights, and choosing what is in
// force at a time.
#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstring>
#include <new>

#include "subpic_context.h"
#include "subtitle_api/ycc_convert.h"

using namespace subpic;

namespace {

// 90 kHz x 1024 delays, and 90 kHz times, in 100 ns.
int64_t Delay(int32_t stm) { return int64_t(stm) * 1024 * 1000 / 9; }
// Widened before the multiplication, which could overflow 32 bits. 90000 gives 10000000, one
// second; a start of -1 gives -111, so it has passed at any time from 0 on.
int64_t Ptm(int32_t ptm) { return int64_t(ptm) * 1000 / 9; }

// The indices hold only while the lock is kept and neither list changes.
struct InForce {
    int unit = -1;      // index in SPU_list
    int sequence = -1;  // -1: the first sequence is still ahead
    int hli = -1;       // index in HLI_list
};

// Finds what is in force without changing anything; the caller holds the lock. Unit and highlight
// are looked for separately, so either may be found without the other.
InForce Choose(const SubPicContext* ctx, int64_t now) {
    InForce f;
    // Searched from the back, so the unit added last wins among those already begun. The
    // comparison is strict: a unit at 1000 is first found at 1001.
    for (int i = int(ctx->SPU_list.size()) - 1; i >= 0 && f.unit < 0; --i)
        if (ctx->SPU_list[size_t(i)].SPU_timestamp < now) f.unit = i;
    if (f.unit >= 0) {
        const Unit& u = ctx->SPU_list[size_t(f.unit)];
        // No early exit: the last sequence whose delay has passed wins. Delays count from the
        // unit's own time, so an sp_dcsq_stm of 90 falls due 10240000 units, 1.024 s, after it.
        for (size_t s = 0; s < u.sequences.size(); ++s)
            if (Delay(u.sequences[s].sp_dcsq_stm) <= now - u.SPU_timestamp) f.sequence = int(s);
    }
    for (int i = int(ctx->HLI_list.size()) - 1; i >= 0 && f.hli < 0; --i) {
        const SubPicHLI& h = ctx->HLI_list[size_t(i)].hli;
        // The start is inclusive and the end exclusive. Both are compared with the stream time
        // itself, not with the unit's.
        if (Ptm(h.StartPTM) <= now && Ptm(h.EndPTM) > now) f.hli = i;
    }
    return f;
}

void ConvertPalette(SubPicContext* ctx) {
    for (int i = 0; i < 16; ++i) {
        const uint8_t* e = ctx->paletteYCrCb[i];
        // Without conversion the entry is packed as Y, Cb, Cr, which swaps the stored order of the
        // last two.
        ctx->palette[i] = ctx->convert
                              ? subtitle_ycc::YCrCbToRgb(e[0], e[1], e[2], ctx->width >= 721)
                              : uint32_t(e[0]) << 16 | uint32_t(e[2]) << 8 | e[1];
    }
}

// Returns the assembly fields to their initial values. The buffer keeps its size; only the fill
// count drops to 0. The caller holds the lock.
void ClearAssembly(SubPicContext* ctx) {
    ctx->fill = 0;
    ctx->lastPts = 0;
    ctx->unitTime = 0;
    ctx->substream = 255;
}

}  // namespace

// The block must hold all 1308 bytes. Values are put together byte by byte, so neither host byte
// order nor alignment matters.
void SubPicReadHLI(const uint8_t* b, SubPicHLI* out) {
    auto u16 = [&](int at) { return uint16_t(b[at] | b[at + 1] << 8); };
    auto i32 = [&](int at) {
        return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                       uint32_t(b[at + 3]) << 24);
    };
    out->HLISS = u16(0);
    out->StartPTM = i32(4);
    out->EndPTM = i32(8);
    out->startX = u16(12);
    out->startY = u16(14);
    out->endX = u16(16);
    out->endY = u16(18);
    // Each colour takes four bytes, the first of them skipped: entry 1 comes from bytes 25 to 27.
    for (int i = 0; i < 256; ++i) std::memcpy(out->colour[i], b + 20 + 4 * i + 1, 3);
    std::memcpy(out->contrast, b + 1044, 256);
    std::memcpy(out->index, b + 1300, 4);
    std::memcpy(out->indexContrast, b + 1304, 4);
}

SubPicContext* SubPicCreateDecoder() {
    auto* ctx = new (std::nothrow) SubPicContext;
    if (!ctx) return nullptr;
    try {
        // The nothrow new covers only the context; the vector still throws, so that is caught here
        // and both failures come back as null.
        ctx->assembly.resize(kAssemblyBytes);
    } catch (const std::bad_alloc&) {
        delete ctx;
        return nullptr;
    }
    return ctx;
}

// Null is accepted, as delete ignores it. The mutex goes with the context, so no other call may
// still be using it.
void SubPicDestroyDecoder(SubPicContext* ctx) { delete ctx; }

void SubPicSetLogCallback(SubPicContext* ctx, SubPicLogCallback log) {
    if (!ctx) return;
    std::lock_guard<std::mutex> lock(ctx->mu);
    ctx->log = log;
}

void ResetDecode(SubPicContext* ctx) {
    if (!ctx) return;
    std::lock_guard<std::mutex> lock(ctx->mu);
    Log(ctx, "LibDvdoverlay: ResetDecode() is called.\n");
    ctx->SPU_list.clear();
    // In decode mode 1 highlights survive one discontinuity.
    if (ctx->decodeMode == 1 && ctx->discontinuity) {
        // Uses up the one reprieve: a second reset clears the highlights unless
        // SubPicSetDiscontinuity is called in between.
        ctx->discontinuity = false;
    } else {
        ctx->HLI_list.clear();
        // The next highlight gets serial 1 again, as 0 stands for no highlight in SubPicInfo.
        ctx->serial = 0;
    }
    ClearAssembly(ctx);
    // The units that built this state are gone. Palette, source size and show flag are kept.
    ctx->state = DisplayState{};
}

void SubPicSetDiscontinuity(SubPicContext* ctx) {
    if (!ctx) return;
    std::lock_guard<std::mutex> lock(ctx->mu);
    ctx->discontinuity = true;
}

void SubPicFlushHLI(SubPicContext* ctx) {
    if (!ctx) return;
    std::lock_guard<std::mutex> lock(ctx->mu);
    ctx->HLI_list.clear();
    ctx->serial = 0;
}

void SubPicSetPalette(SubPicContext* ctx, const uint8_t* p) {
    if (!ctx || !p) return;
    std::lock_guard<std::mutex> lock(ctx->mu);
    Log(ctx, "LibDvdoverlay: SubPicSetPalette() is called.\n");
    // The unconverted values are kept so that SubPicSetSourcePicRes can convert them again from
    // the source.
    for (int i = 0; i < 16; ++i) std::memcpy(ctx->paletteYCrCb[i], p + 4 * i + 1, 3);
    ctx->paletteFromYCrCb = true;
    ConvertPalette(ctx);
}

void SubPicSetPaletteRGB(SubPicContext* ctx, const uint8_t* p) {
    if (!ctx || !p) return;
    std::lock_guard<std::mutex> lock(ctx->mu);
    Log(ctx, "LibDvdoverlay: SubPicSetPalette() is called.\n");
    // Keeps a later resolution change from overwriting these colours with an older YCrCb palette.
    ctx->paletteFromYCrCb = false;
    for (int i = 0; i < 16; ++i) {
        const uint8_t* e = p + 4 * i;  // 0, R, G, B
        ctx->palette[i] = ctx->convert
                              ? uint32_t(e[1]) << 16 | uint32_t(e[2]) << 8 | e[3]
                              : subtitle_ycc::RgbToYCbCr(e[1], e[2], e[3], ctx->width > 720);
    }
}

void SubPicSetPixelDepth(SubPicContext* ctx, int bits) {
    if (!ctx) return;
    std::lock_guard<std::mutex> lock(ctx->mu);
    Log(ctx, "LibDvdoverlay: SubPicSetPixelDepth( %d ) is called.\n", bits);
    ctx->pixelDepth = bits;
}

void SubPicSetSourcePicRes(SubPicContext* ctx, int width, int height) {
    if (!ctx) return;
    std::lock_guard<std::mutex> lock(ctx->mu);
    Log(ctx, "LibDvdoverlay: SubPicSetSourcePicRes( %d , %d) is called.\n", width, height);
    // Source sizes are mapped to one of four planes: 704x480 becomes 720x480, and a size not
    // listed, such as 1440x1080, becomes 1920x1080. The plane also decides the coordinate width in
    // SET_DAREA.
    const bool sdWidth = width == 720 || width == 704 || width == 544 || width == 480;
    if (width == 1280 && height == 720) {
        ctx->width = 1280, ctx->height = 720;
    } else if ((sdWidth && height == 480) || (width == 352 && (height == 480 || height == 240))) {
        ctx->width = 720, ctx->height = 480;
    } else if ((sdWidth && height == 576) || (width == 352 && (height == 576 || height == 288))) {
        ctx->width = 720, ctx->height = 576;
    } else {
        ctx->width = 1920, ctx->height = 1080;
    }
    // The source sends the palette first: convert it for this plane.
    if (ctx->paletteFromYCrCb) ConvertPalette(ctx);
}

void SubPicSetShowSPFlag(SubPicContext* ctx, int flag, int* changed) {
    if (!ctx) return;
    std::lock_guard<std::mutex> lock(ctx->mu);
    Log(ctx, "LibDvdoverlay: SubPicSetShowSPFlag( %d ) is called.\n", flag);
    const bool show = flag != 0;
    // Must come before the new flag is stored, or no change would ever be reported.
    if (changed) *changed = show != ctx->show;
    ctx->show = show;
}

void SubPicSetDecodeMode(SubPicContext* ctx, int mode) {
    if (!ctx) return;
    std::lock_guard<std::mutex> lock(ctx->mu);
    ctx->decodeMode = mode;
}

void SubPicSetHLI(SubPicContext* ctx, const SubPicHLI* hli) {
    // A block with HLISS 0 is ignored; it does not remove highlights stored earlier.
    if (!ctx || !hli || hli->HLISS == 0) return;
    std::lock_guard<std::mutex> lock(ctx->mu);
    ctx->HLI_list.push_back(StoredHLI{*hli, ++ctx->serial});
    Log(ctx,
        "LibDvdoverlay: New HLI( startX = %d , startY = %d, endX = %d, endY = %d ) is added to "
        "HLI_list, number of HLI_list is %d.\n",
        hli->startX, hli->startY, hli->endX, hli->endY, int(ctx->HLI_list.size()));
}

// Only looks: it runs no commands and drops no units, so it can be asked repeatedly between draws.
int SubPicGetCurrentInfo(SubPicContext* ctx, int64_t now, SubPicInfo* info, int64_t* nextEvent) {
    if (!ctx || !info || !nextEvent) return SUBPIC_ERROR_ARGUMENT;
    std::lock_guard<std::mutex> lock(ctx->mu);
    *info = SubPicInfo{};
    *nextEvent = INT64_MAX;
    const InForce f = Choose(ctx, now);
    if (f.unit < 0) return SUBPIC_OK;
    const Unit& u = ctx->SPU_list[size_t(f.unit)];
    // Before the first sequence f.sequence is -1, so this is 0 and the next event is the first
    // sequence. After the last one nextEvent stays INT64_MAX; starts of later units and highlight
    // times are not counted.
    const size_t next = size_t(f.sequence + 1);
    if (next < u.sequences.size())
        *nextEvent = u.SPU_timestamp + Delay(u.sequences[next].sp_dcsq_stm);
    if (f.sequence < 0) return SUBPIC_OK;
    info->SPU_timestamp = u.SPU_timestamp;
    info->sp_dcsq_stm = u.sequences[size_t(f.sequence)].sp_dcsq_stm;
    info->HLI_number = f.hli >= 0 ? ctx->HLI_list[size_t(f.hli)].serial : 0;
    info->width = ctx->width;
    info->height = ctx->height;
    return SUBPIC_OK;
}

int SubPicGetDataWithBuffer(SubPicContext* ctx, SubPicOutput* out) {
    // The product is taken in 64 bits, since stride times height can wrap in 32 and let a small
    // buffer pass.
    if (!ctx || !out || !out->canvas || out->stride < 4 ||
        uint64_t(out->size) < uint64_t(out->stride) * out->height)
        return SUBPIC_ERROR_ARGUMENT;
    // Cleared before anything can fail, so a call that draws nothing leaves an empty rectangle.
    out->left = out->top = out->right = out->bottom = 0;
    out->highlight = 0;
    std::lock_guard<std::mutex> lock(ctx->mu);
    Log(ctx, "LibDvdoverlay: Enter SubPicGetDataWithBuffer().\n");
    InForce f = Choose(ctx, out->time);
    int result = SUBPIC_ERROR_NOTHING_DUE;
    if (f.unit < 0) {
        Log(ctx, "LibDvdoverlay: Get Nothing from SubPicGetDataWithBuffer.\n");
    } else if (f.sequence < 0) {
        Log(ctx, "LibDvdoverlay: Invalid SPU data.\n");
        result = SUBPIC_ERROR_INVALID_DATA;
    } else {
        // Drops the units before the chosen one, which moves to the front; f.unit is stale from
        // here on. A later call with an earlier time can't get the dropped units back.
        ctx->SPU_list.erase(ctx->SPU_list.begin(), ctx->SPU_list.begin() + f.unit);
        // Testing for more than 0 also leaves the list alone when no highlight was found, at -1.
        if (f.hli > 0) ctx->HLI_list.erase(ctx->HLI_list.begin(), ctx->HLI_list.begin() + f.hli);
        Unit& u = ctx->SPU_list.front();
        const StoredHLI* hli = f.hli >= 0 ? &ctx->HLI_list.front() : nullptr;
        // State can only be built forwards. With sequence 2 executed last, a step to 4 runs 3 and
        // 4, a step back to 1 runs 0 and 1 from a cleared state, and 2 again just redraws. A fresh
        // unit has -1 and starts at 0, which clears what the previous unit left.
        if (f.sequence < u.lastExecuted || u.lastExecuted < 0)
            Execute(ctx, u, 0, f.sequence);
        else if (f.sequence > u.lastExecuted)
            Execute(ctx, u, u.lastExecuted + 1, f.sequence);
        result = Draw(ctx, u, hli, out);
    }
    Log(ctx, "LibDvdoverlay: SubPicGetDataWithBuffer() return %d.\n", result);
    return result;
}
