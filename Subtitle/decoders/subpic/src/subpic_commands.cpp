// Display-control commands into the display state.
#include "subpic_context.h"
#include "subtitle_api/ycc_convert.h"

namespace subpic {

// Turns the parsed commands of a unit into the display state that drawing reads: flags, ARGB
// colours, area, field offsets and the colour change in force. Execute walks a range of sequences
// in order and gives each command's table position to Run, which writes ctx->state. The state
// builds up from one sequence to the next, so a range may start past 0 only when the sequences
// before it have already run for the same unit.
uint8_t ContrastAlpha(int k) {
    if (k <= 0) return 0;
    return k >= 15 ? 255 : uint8_t((k + 1) * 16);
}

uint32_t YCrCbToArgbRgb(const SubPicContext* ctx, int y, int cr, int cb) {
    return subtitle_ycc::YCrCbToRgb(y, cr, cb, ctx->width > 720);
}

namespace {

uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t U32(const uint8_t* p) { return U16(p) << 16 | U16(p + 2); }

// SetRgb and SetAlpha each keep the other's bits, so colour and contrast commands may come in
// either order.
void SetRgb(uint32_t* entry, uint32_t rgb) { *entry = (*entry & 0xFF000000u) | (rgb & 0xFFFFFF); }
void SetAlpha(uint32_t* entry, uint8_t a) { *entry = (*entry & 0xFFFFFF) | uint32_t(a) << 24; }

// The position must be that of a command whose operands lie wholly inside unit.table: they are
// read without a look at its size.
void Run(SubPicContext* ctx, Unit& unit, const Sequence& seq, uint32_t at) {
    DisplayState& s = ctx->state;
    const uint8_t* c = unit.table.data() + at;
    const uint8_t* b = c + 1;
    switch (c[0]) {
        case FSTA_DSP:
            s.forced = true;
            Log(ctx, "LibDvdoverlay: FSTA_DSP is executed. sp_dcsq_start_time = %d\n",
                seq.sp_dcsq_stm);
            break;
        case STA_DSP:
            s.display = true;
            Log(ctx, "LibDvdoverlay: STA_DSP is executed. sp_dcsq->sp_dcsq_start_time = %d\n",
                seq.sp_dcsq_stm);
            break;
        case STP_DSP:
            // Colours, area and offsets stay, so a later STA_DSP can show them again.
            s.forced = s.display = false;
            Log(ctx, "LibDvdoverlay: STP_DSP is executed. sp_dcsq->sp_dcsq_start_time = %d\n",
                seq.sp_dcsq_stm);
            break;
        case SET_COLOR:
            // Bytes 0x32 0x10 give entries 0 to 3 the palette colours 0, 1, 2 and 3.
            for (int i = 0; i < 4; ++i) SetRgb(&s.colour[i], ctx->palette[EntryNibble(b, i)]);
            break;
        case SET_CONTR:
            for (int i = 0; i < 4; ++i) SetAlpha(&s.colour[i], ContrastAlpha(EntryNibble(b, i)));
            break;
        case SET_DAREA:
        case SET_DAREA_HD: {
            // Coordinates have 10 bits on a small plane, 11 otherwise. Bytes 00 02 CF give start 0
            // and end 719.
            const bool small = ctx->width <= 1024 && ctx->height <= 1024;
            const int m = small ? 0x3F : 0x7F, n = small ? 0x03 : 0x07;
            s.startX = (b[0] & m) << 4 | b[1] >> 4;
            s.endX = (b[1] & n) << 8 | b[2];
            s.startY = (b[3] & m) << 4 | b[4] >> 4;
            s.endY = (b[4] & n) << 8 | b[5];
            break;
        }
        case SET_DSPXA:
        case SET_DSPXA_HD: {
            const uint32_t base = unit.hd ? 10 : 4;
            const uint32_t top = c[0] == SET_DSPXA ? U16(b) : U32(b);
            const uint32_t bottom = c[0] == SET_DSPXA ? U16(b + 2) : U32(b + 4);
            // An offset before the pixel data points at nothing.
            s.topField = top >= base ? top - base : uint32_t(unit.pixels.size());
            s.bottomField = bottom >= base ? bottom - base : uint32_t(unit.pixels.size());
            break;
        }
        case CHG_COLCON:
        case CHG_COLCON_HD:
            // Copies the command byte too; the 16-bit size counts its own two bytes.
            s.change.assign(c, c + 1 + U16(b));
            break;
        case SET_COLOR_256:
            for (int i = 0; i < 256; ++i)
                SetRgb(&s.colour[i], YCrCbToArgbRgb(ctx, b[3 * i], b[3 * i + 1], b[3 * i + 2]));
            break;
        case SET_CONTR_256:
            // Stored inverted: 0 becomes alpha 255, opaque.
            for (int i = 0; i < 256; ++i) SetAlpha(&s.colour[i], uint8_t(255 - b[i]));
            break;
        default:
            break;
    }
}

}  // namespace

void Execute(SubPicContext* ctx, Unit& unit, int first, int last) {
    Log(ctx, "LibDvdoverlay: ExecuteDisplayControlCommand() is called. nStart = %d, nLast = %d\n",
        first, last);
    if (first == 0) ctx->state = DisplayState{};
    for (int i = first; i <= last && i < int(unit.sequences.size()); ++i)
        for (uint32_t at : unit.sequences[size_t(i)].commands)
            Run(ctx, unit, unit.sequences[size_t(i)], at);
    unit.lastExecuted = last;
}

}  // namespace subpic
