// Seeking by time: a start sector from the time map or by interpolation
// inside the cell, an elapsed-time search over the cell's units, the move to
// the selected angle, then a correction unit by unit on the title time.
// Every walk stays inside its cell's sectors, so damaged navigation packs
// end a search instead of leading it astray.
#include "dvmc_cells.h"
#include "nav_pack.h"

namespace {

bool InCell(const DvdCell& cell, int64_t sector) {
    return sector >= cell.firstSector && sector <= cell.lastVobuEnd;
}

// Reads the navigation pack at a sector of the cell.
bool ReadNav(DvmcContext* c, const DvdCell& cell, int64_t sector, uint8_t* nav) {
    return InCell(cell, sector) && ReadSector(c, static_cast<uint32_t>(sector), nav) &&
           IsNavPack(nav);
}

// The unit after (before) the one whose navigation pack is `nav` at `sector`;
// -1 when there is none.
int64_t NextUnit(const uint8_t* nav, int64_t sector) {
    uint32_t next = PackU32(nav, NAV_NEXT_VOBU) & kDvdNoVobu;
    return next == kDvdNoVobu || next == 0 ? -1 : sector + next;
}

int64_t PrevUnit(const uint8_t* nav, int64_t sector) {
    uint32_t prev = PackU32(nav, NAV_PREV_VOBU) & kDvdNoVobu;
    return prev == kDvdNoVobu || prev == 0 ? -1 : sector - prev;
}

// Each step of a walk moves at least one sector, so a cell's sector count
// bounds it.
uint32_t StepLimit(const DvdCell& cell) { return CellSectors(cell) + 1; }

// The last unit whose elapsed time is not above the target.
bool SearchForward(DvmcContext* c, const DvdCell& cell, int64_t sector, uint32_t target,
                   int64_t* found) {
    uint8_t nav[kDvdSector];
    for (uint32_t step = 0; step < StepLimit(cell); ++step) {
        if (!ReadNav(c, cell, sector, nav)) return false;
        uint32_t elapsed = NavElapsedMs(nav);
        if (elapsed > target) {
            int64_t prev = PrevUnit(nav, sector);
            *found = prev < 0 || sector == cell.firstSector ? sector : prev;
            return InCell(cell, *found);
        }
        uint32_t raw = PackU32(nav, NAV_NEXT_VOBU) & kDvdNoVobu;
        if (elapsed == target || raw == kDvdNoVobu) {
            *found = sector;
            return true;
        }
        if (raw == 0) return false;
        sector += raw;
    }
    return false;
}

// The mirror image: walks back while above the target, then one unit forward.
bool SearchBackward(DvmcContext* c, const DvdCell& cell, int64_t sector, uint32_t target,
                    int64_t* found) {
    uint8_t nav[kDvdSector];
    for (uint32_t step = 0; step < StepLimit(cell); ++step) {
        if (!ReadNav(c, cell, sector, nav)) return false;
        if (NavElapsedMs(nav) > target) {
            if (sector == cell.firstSector) break;
            int64_t prev = PrevUnit(nav, sector);
            if (prev < 0 || prev >= sector) return false;
            sector = prev;
            continue;
        }
        int64_t next = NextUnit(nav, sector);
        *found = sector == cell.lastVobuStart || next < 0 ? sector : next;
        return InCell(cell, *found);
    }
    *found = sector;
    return sector == cell.firstSector;
}

// The first navigation pack scanning forward from `from` to the cell's end,
// then backward from it.
bool ScanForNav(DvmcContext* c, const DvdCell& cell, int64_t from, int64_t* found, uint8_t* nav) {
    for (int64_t s = from; s <= cell.lastVobuEnd; ++s)
        if (ReadNav(c, cell, s, nav)) return *found = s, true;
    for (int64_t s = from - 1; s >= cell.firstSector; --s)
        if (ReadNav(c, cell, s, nav)) return *found = s, true;
    return false;
}

// Without a time map: a guess proportional to the time inside the cell,
// then an elapsed-time search from the unit found there.
bool Interpolate(DvmcContext* c, const DvdCell& cell, uint32_t target, int64_t* found) {
    uint32_t length = DvdBcdMilliseconds(cell.playbackTime);
    uint8_t nav[kDvdSector];
    if (target >= length) return false;
    if (!ReadNav(c, cell, cell.firstSector, nav)) return false;
    if (target == 0) return *found = cell.firstSector, true;
    int64_t guess =
        cell.firstSector + int64_t(cell.lastVobuEnd - cell.firstSector) * target / length;
    int64_t sector = 0;
    if (!ScanForNav(c, cell, guess, &sector, nav)) return false;
    uint32_t elapsed = NavElapsedMs(nav);
    if (elapsed == target) return *found = sector, true;
    return elapsed < target ? SearchForward(c, cell, sector, target, found)
                            : SearchBackward(c, cell, sector, target, found);
}

// The start sector in the cell at `cellIndex` (a counted cell) for `target`
// ms inside it, `ms` being the title time.
int StartSector(DvmcContext* c, int cellIndex, uint32_t ms, uint32_t target, int64_t* sector) {
    const DvdPgc& pgc = *c->pgc;
    const DvdCell& cell = pgc.cells[cellIndex];
    const DvdList<DvdTimeMap>& maps = c->vts->tmapt.maps;
    const DvdTimeMap* map = c->pgcNumber <= maps.size() ? &maps[c->pgcNumber - 1] : nullptr;
    if (!map || map->timeUnit == 0)
        return Interpolate(c, cell, target, sector) ? DVMC_SEEK_OK : DVMC_SEEK_SEARCH_FAILED;
    uint32_t entry = ms / 1000 / map->timeUnit;
    int64_t from = cell.firstSector;
    if (entry > 0) {
        if (entry > map->entries.size()) return DVMC_SEEK_NO_MAP_ENTRY;
        // An entry whose time or sector lies outside the cell (rounding puts
        // an entry at a cell's start into the cell before) starts the search
        // at the cell's first unit.
        uint64_t entryMs = uint64_t(entry) * map->timeUnit * 1000;
        int64_t entrySector = map->entries[entry - 1] & 0x7FFFFFFF;
        if (entryMs >= ms - target && InCell(cell, entrySector)) from = entrySector;
    }
    return SearchForward(c, cell, from, target, sector) ? DVMC_SEEK_OK : DVMC_SEEK_SEARCH_FAILED;
}

// From the first angle's unit to the selected angle's cell.
bool MoveToAngle(DvmcContext* c, int blockFirst, int64_t firstAngleSector, uint32_t target,
                 int* cellIndex, int64_t* sector) {
    const DvdPgc& pgc = *c->pgc;
    int index = blockFirst + c->angle - 1;
    if (index >= static_cast<int>(pgc.cells.size()) || !pgc.cells[index].AngleBlock()) return false;
    const DvdCell& cell = pgc.cells[index];
    *cellIndex = index;
    if (cell.SeamlessAngle()) return SearchBackward(c, cell, cell.lastVobuStart, target, sector);
    uint8_t nav[kDvdSector];
    if (!ReadNav(c, pgc.cells[blockFirst], firstAngleSector, nav)) return false;
    uint32_t address = PackU32(nav, NAV_ANGLE_ADDRESS + 4 * (c->angle - 1));
    if (address == 0x7FFFFFFF || address == 0xFFFFFFFF) return false;
    int64_t magnitude = address & 0x7FFFFFFF;
    *sector =
        int64_t(PackU32(nav, NAV_OWN_SECTOR)) + (address & 0x80000000 ? -magnitude : magnitude);
    return InCell(cell, *sector);
}

// The unit whose title time best meets `target` ms, unit by unit across the
// angle's cells of one STC segment.
int64_t RemedyVobu(DvmcContext* c, int64_t offset, int cellIndex, int64_t sector, uint32_t target,
                   int* outCell) {
    const DvdPgc& pgc = *c->pgc;
    uint8_t nav[kDvdSector];
    uint64_t budget = pgc.cells.size() + 2;
    for (const DvdCell& cell : pgc.cells) budget += CellSectors(cell);
    auto titleMs = [&](const uint8_t* p) {
        return (int64_t(PackU32(p, NAV_START_PTM)) + offset) / 90;
    };
    DvdLog("_RemedyVOBU start");
    *outCell = cellIndex;
    if (!ReadNav(c, pgc.cells[cellIndex], sector, nav) || titleMs(nav) == target) return sector;
    bool forward = titleMs(nav) < target;
    DvdLog(forward ? "_RemedyVOBU search forward" : "_RemedyVOBU search backward");
    while (budget-- > 0) {
        const DvdCell& cell = pgc.cells[cellIndex];
        if (!ReadNav(c, cell, sector, nav)) break;
        int64_t time = titleMs(nav);
        if (forward ? time == target : time <= target) break;
        if (forward && time > target) {
            int64_t prev = PrevUnit(nav, sector);
            if (sector != cell.firstSector) {
                if (prev >= cell.firstSector && prev < sector) sector = prev;
                break;
            }
            int p = PrevAngleCell(pgc, cellIndex, c->angle);
            if (p >= 0) cellIndex = p, sector = pgc.cells[p].lastVobuStart;
            break;
        }
        if (forward) {
            int64_t next = NextUnit(nav, sector);
            if (next > sector && InCell(cell, next)) {
                sector = next;
                continue;
            }
            if (next >= 0 && next <= sector) break;
            int n = NextAngleCell(pgc, cellIndex, c->angle);
            if (n < 0 || pgc.cells[n].StcDiscontinuity()) break;
            DvdLog("_RemedyVOBU cell changed");
            cellIndex = n;
            sector = pgc.cells[n].firstSector;
            continue;
        }
        if (sector != cell.firstSector) {
            int64_t prev = PrevUnit(nav, sector);
            if (prev < cell.firstSector || prev >= sector) break;
            sector = prev;
            continue;
        }
        if (cell.StcDiscontinuity()) break;
        int p = PrevAngleCell(pgc, cellIndex, c->angle);
        if (p < 0) {
            cellIndex = 0;
            break;
        }
        DvdLog("_RemedyVOBU cell changed");
        cellIndex = p;
        sector = pgc.cells[p].lastVobuStart;
    }
    *outCell = cellIndex;
    return sector;
}

}  // namespace

int DVMC_Seek(DvmcContext* c, uint32_t ms) {
    DvdLog("[DVDSourceFilter]  DVMC_Seek, start = %d(ms)", static_cast<int>(ms));
    if (!c->current || !c->pgc) return DVMC_SEEK_BEYOND_TITLE;
    const DvdPgc& pgc = *c->pgc;
    int cellIndex = -1;
    uint32_t cellStart = 0;
    for (size_t i = 0; i < pgc.cells.size() && cellIndex < 0; ++i) {
        if (!IsCountedCell(pgc.cells[i])) continue;
        uint32_t length = DvdBcdMilliseconds(pgc.cells[i].playbackTime);
        if (ms >= cellStart && ms - cellStart < length)
            cellIndex = static_cast<int>(i);
        else
            cellStart += length;
    }
    if (cellIndex < 0) return DVMC_SEEK_BEYOND_TITLE;
    uint32_t target = ms - cellStart;
    int64_t sector = 0;
    int result = StartSector(c, cellIndex, ms, target, &sector);
    if (result != DVMC_SEEK_OK) return result;
    if (pgc.cells[cellIndex].AngleBlock() && c->angle != 1 &&
        !MoveToAngle(c, cellIndex, sector, target, &cellIndex, &sector))
        return DVMC_SEEK_SEARCH_FAILED;

    int64_t firstPts = 0, totalOffset = 0;
    FindStcSegment(c, cellIndex, &firstPts, &totalOffset);
    DvdLog(
        "[DVDSourceFilter]  DVMC_Seek: dwVOBUAddr = %d, llTotalOffsetPTS = %lld, llFirstPts = %lld",
        static_cast<int>(sector), static_cast<long long>(totalOffset),
        static_cast<long long>(firstPts));
    if (firstPts != kDvmcNoPts) {
        DvdLog("[DVDSourceFilter] _RemedyVOBU before dwVOBUAddr = %d", static_cast<int>(sector));
        int found = cellIndex;
        sector = RemedyVobu(c, totalOffset - firstPts, cellIndex, sector, ms, &found);
        DvdLog("[DVDSourceFilter] _RemedyVOBU after dwVOBUAddr = %d", static_cast<int>(sector));
        if (found != cellIndex) {
            DvdLog("[DVDSourceFilter] _RemedyVOBU cell changed. cell[old=%d, new=%d]", cellIndex,
                   found);
            cellIndex = found;
        }
    }
    SetCell(c, cellIndex);
    DvdFileOps* f = &c->files;
    if (f->seek(f, c->vob, sector * kDvdSector, DVD_SEEK_SET) < 0) return DVMC_SEEK_FILE_FAILED;
    ResetReading(c);
    c->firstPts = firstPts;
    c->totalOffset = totalOffset;
    c->sectorsRead = static_cast<uint32_t>(sector - c->cell->firstSector);
    return DVMC_SEEK_OK;
}
