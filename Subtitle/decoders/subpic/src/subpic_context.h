// The decoder context, the units kept and the display state.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "subpic/subpic_decoder.h"

namespace subpic {

enum Command : uint8_t {
    FSTA_DSP = 0x00,
    STA_DSP = 0x01,
    STP_DSP = 0x02,
    SET_COLOR = 0x03,
    SET_CONTR = 0x04,
    SET_DAREA = 0x05,
    SET_DSPXA = 0x06,
    CHG_COLCON = 0x07,
    SET_COLOR_256 = 0x83,
    SET_CONTR_256 = 0x84,
    SET_DAREA_HD = 0x85,
    SET_DSPXA_HD = 0x86,
    CHG_COLCON_HD = 0x87,
};

struct Sequence {
    int32_t sp_dcsq_stm = 0;
    uint32_t next = 0;
    std::vector<uint32_t> commands;  // positions in the table copy
};

struct Unit {
    int64_t SPU_timestamp = 0;
    bool hd = false;
    uint32_t size = 0, tableOffset = 0;
    std::vector<uint8_t> pixels;  // from the data start to the table
    std::vector<uint8_t> table;   // from the table to the unit's end
    std::vector<Sequence> sequences;
    int lastExecuted = -1;
};

struct StoredHLI {
    SubPicHLI hli;
    int64_t serial = 0;
};

struct DisplayState {
    bool forced = false, display = false;
    uint32_t colour[256] = {};  // ARGB
    int startX = 0, startY = 0, endX = 0, endY = 0;
    uint32_t topField = 0, bottomField = 0;  // into the pixel copy
    std::vector<uint8_t> change;             // the colour/contrast change in force
};

constexpr size_t kAssemblyBytes = 1574912;

}  // namespace subpic

struct SubPicContext {
    std::mutex mu;
    std::vector<uint8_t> assembly;
    size_t fill = 0;
    uint32_t lastPts = 0;
    int64_t unitTime = 0;
    int substream = 255;

    std::vector<subpic::Unit> SPU_list;
    std::vector<subpic::StoredHLI> HLI_list;
    int64_t serial = 0;
    subpic::DisplayState state;

    int pixelDepth = 2;
    uint32_t palette[16] = {};
    // The palette as last set in Y, Cr, Cb: converted again when the
    // source resolution changes the formula.
    uint8_t paletteYCrCb[16][3] = {};
    bool paletteFromYCrCb = false;
    int width = 1920, height = 1080;
    bool show = true;
    int decodeMode = 0;
    bool discontinuity = true;
    bool convert = true;
    SubPicLogCallback log = nullptr;
    std::vector<uint8_t> indices;  // drawing scratch
};

namespace subpic {

void Log(SubPicContext* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Parses one whole unit; appends it. SUBPIC_OK or a failure code.
int ParseUnit(SubPicContext* ctx, const uint8_t* data, size_t bytes, int64_t time, int* kind);
// Executes the unit's sequences first..last into the display state.
void Execute(SubPicContext* ctx, Unit& unit, int first, int last);
// Draws the display state of the unit in force; fills the rectangle.
int Draw(SubPicContext* ctx, const Unit& unit, const StoredHLI* hli, SubPicOutput* out);
// The nibble of a two-byte colour or contrast field for entry 0-3: the
// second byte's low, then high nibble, then the first byte's.
inline int EntryNibble(const uint8_t* b, int entry) {
    const uint8_t byte = entry < 2 ? b[1] : b[0];
    return entry % 2 == 0 ? byte & 0x0F : byte >> 4;
}
uint32_t YCrCbToArgbRgb(const SubPicContext* ctx, int y, int cr, int cb);
// Alpha for a 4-bit contrast: 0, (k + 1) x 16, 255 from 15 up.
uint8_t ContrastAlpha(int k);

}  // namespace subpic
