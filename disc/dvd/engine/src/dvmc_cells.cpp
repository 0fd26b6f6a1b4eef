// Cell helpers: angle-block positions, cell lengths and STC segments.
#include "dvmc_cells.h"

#include "nav_pack.h"

namespace {

// The cell's position in its angle block, 1 at the block's first cell.
int AnglePosition(const DvdPgc& pgc, int index) {
    int position = 1;
    // Walks back until it meets the block's first cell, the chain's start or a cell outside any
    // angle block. The third cell of a block takes two steps and gives 3.
    while (index > 0 && pgc.cells[index].Block() != DVD_BLOCK_FIRST &&
           pgc.cells[index - 1].AngleBlock()) {
        --index;
        ++position;
    }
    return position;
}

bool PlaysForAngle(const DvdPgc& pgc, int index, uint8_t angle) {
    return !pgc.cells[index].AngleBlock() || AnglePosition(pgc, index) == angle;
}

}  // namespace

int64_t CellTicks(const DvdCell& cell) {
    auto bcd = [](uint8_t v) { return int64_t(v >> 4) * 10 + (v & 0x0F); };
    const DvdBcdTime& t = cell.playbackTime;
    // The top two bits of the frame byte select the rate. Ten seconds and no frames give 300 *
    // 3003 = 900900 ticks at 30 frames, or 250 * 3600 = 900000 at 25.
    bool ntsc = (t[3] >> 6) == 3;
    int64_t rate = ntsc ? 30 : 25;
    int64_t frames = (bcd(t[0]) * 3600 + bcd(t[1]) * 60 + bcd(t[2])) * rate + bcd(t[3] & 0x3F);
    return frames * (ntsc ? 3003 : 3600);
}

uint32_t CellSectors(const DvdCell& cell) {
    // Both ends are inclusive, so equal sectors count as one. The comparison comes first because
    // the unsigned difference would wrap on a reversed range.
    return cell.lastVobuEnd >= cell.firstSector ? cell.lastVobuEnd - cell.firstSector + 1 : 0;
}

int NextAngleCell(const DvdPgc& pgc, int from, uint8_t angle) {
    for (int i = from + 1; i < static_cast<int>(pgc.cells.size()); ++i)
        if (PlaysForAngle(pgc, i, angle)) return i;
    return -1;
}

int PrevAngleCell(const DvdPgc& pgc, int from, uint8_t angle) {
    for (int i = from - 1; i >= 0; --i)
        if (PlaysForAngle(pgc, i, angle)) return i;
    return -1;
}

bool ReadSector(DvmcContext* context, uint32_t sector, uint8_t* out) {
    DvdFileOps* f = &context->files;
    uint32_t got = 0;
    // This moves the position of the shared title video, so callers seek again before they go on
    // reading packs.
    if (f->seek(f, context->vob, int64_t(sector) * kDvdSector, DVD_SEEK_SET) < 0) return false;
    return f->read(f, context->vob, out, kDvdSector, &got) == 0 && got == kDvdSector;
}

void FindStcSegment(DvmcContext* context, int from, int64_t* firstPts, int64_t* totalOffset) {
    const DvdPgc& pgc = *context->pgc;
    int start = from;
    // Stops at cell 0 when no counted cell on the way back starts a new STC.
    while (start > 0 && !(IsCountedCell(pgc.cells[start]) && pgc.cells[start].StcDiscontinuity()))
        --start;
    *totalOffset = 0;
    // Skipping the later cells of a block adds an angle block's time once, not once per angle.
    for (int i = 0; i < start; ++i)
        if (IsCountedCell(pgc.cells[i])) *totalOffset += CellTicks(pgc.cells[i]);
    uint8_t nav[kDvdSector];
    *firstPts = kDvmcNoPts;
    if (ReadSector(context, pgc.cells[start].firstSector, nav) && IsNavPack(nav))
        *firstPts = PackU32(nav, NAV_START_PTM);
}

void SetCell(DvmcContext* context, int index) {
    context->cellIndex = static_cast<int16_t>(index);
    context->cell = index >= 0 ? &context->pgc->cells[index] : nullptr;
}

void ResetReading(DvmcContext* c) {
    c->buffered = c->readOffset = 0;
    c->nextIlvu = -1;
    c->ilvuLeft = 0;
    c->stcStartPtm = c->stcEndPtm = -1;
    for (uint32_t& flag : c->firstPack) flag = 0;
}
