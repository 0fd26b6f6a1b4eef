// Cell walks of the current program chain shared by reading and seeking.
#pragma once

#include <cstdint>

#include "dvdengine/dvmc.h"

// A cell in no block or the first of a block: only these add time.
inline bool IsCountedCell(const DvdCell& cell) {
    return cell.Block() == DVD_BLOCK_NONE || cell.Block() == DVD_BLOCK_FIRST;
}

// The cell's length in 90 kHz ticks, from its playback time.
int64_t CellTicks(const DvdCell& cell);

// Sectors of the cell from its first to its last unit's end; 0 when damaged.
uint32_t CellSectors(const DvdCell& cell);

// The index of the next (previous) cell after (before) `from` that plays for
// the angle (counted from 1), or -1.
int NextAngleCell(const DvdPgc& pgc, int from, uint8_t angle);
int PrevAngleCell(const DvdPgc& pgc, int from, uint8_t angle);

// One sector of the title video; false on a failed seek or short read.
bool ReadSector(DvmcContext* context, uint32_t sector, uint8_t* out);

// The STC segment holding cell `from`: the start time of its first unit and
// the title time where it starts. The first PTS is unknown (-1) when that
// unit's navigation pack cannot be read.
void FindStcSegment(DvmcContext* context, int from, int64_t* firstPts, int64_t* totalOffset);

// Makes the chain's cell at `index` current.
void SetCell(DvmcContext* context, int index);

// Empties the pack buffer and clears the interleaved unit, the STC times and
// the first-pack flags.
void ResetReading(DvmcContext* context);
