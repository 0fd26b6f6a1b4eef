// Program chains and the tables that hold them (title set chains, menu units).
#include <algorithm>

#include "ifo_tables.h"

namespace {

// The last head field read, at 0xEA, is two bytes long and ends at 236.
constexpr uint64_t kPgcHeadSize = 236;
constexpr uint64_t kCellPlaybackSize = 24;
constexpr uint64_t kCellPositionSize = 4;

// The three command groups go into one list in stored order; 8 header bytes come first, then 8
// bytes a command.
void ParseCommands(IfoBytes& b, uint64_t at, DvdPgc* pgc) {
    pgc->preCount = b.U16(at);
    pgc->postCount = b.U16(at + 2);
    pgc->cellCommandCount = b.U16(at + 4);
    pgc->commandEnd = b.U16(at + 6);
    uint64_t count = uint64_t(pgc->preCount) + pgc->postCount + pgc->cellCommandCount;
    // Checked before the resize, so a count from the file cannot ask for more memory than the file
    // could fill.
    if (!b.Fits(at + 8, count * 8)) return;
    pgc->commands.resize(count);
    for (uint64_t i = 0; i < count; ++i) b.Copy(at + 8 + 8 * i, pgc->commands[i].data(), 8);
}

// A `position` of 0 means the chain has no position table, and both ids stay 0.
void ParseCell(IfoBytes& b, uint64_t playback, uint64_t position, DvdCell* cell) {
    b.Copy(playback, cell->category, 4);
    b.Copy(playback + 4, cell->playbackTime.data(), 4);
    cell->firstSector = b.U32(playback + 8);
    cell->firstIlvuEnd = b.U32(playback + 12);
    cell->lastVobuStart = b.U32(playback + 16);
    cell->lastVobuEnd = b.U32(playback + 20);
    cell->vobId = position ? b.U16(position) : 0;
    cell->cellId = position ? b.U8(position + 3) : 0;
}

}  // namespace

void ParsePgc(IfoBytes& b, uint64_t offset, DvdPgc* pgc) {
    *pgc = DvdPgc{};
    // `*pgc` was reset above, so a head outside the file leaves an empty chain and a broken view.
    if (!b.Fits(offset, kPgcHeadSize)) return;
    b.Copy(offset, pgc->head, kPgcHeadSize);
    pgc->programCount = pgc->head[2];
    pgc->cellCount = pgc->head[3];
    b.Copy(offset + 4, pgc->playbackTime.data(), 4);
    pgc->prohibitedOps = b.U32(offset + 0x08);
    pgc->nextPgc = b.U16(offset + 0x9C);
    pgc->prevPgc = b.U16(offset + 0x9E);
    pgc->goUpPgc = b.U16(offset + 0xA0);
    pgc->commandOffset = b.U16(offset + 0xE4);
    pgc->programMapOffset = b.U16(offset + 0xE6);
    pgc->cellPlaybackOffset = b.U16(offset + 0xE8);
    pgc->cellPositionOffset = b.U16(offset + 0xEA);

    if (pgc->commandOffset) ParseCommands(b, offset + pgc->commandOffset, pgc);
    if (pgc->programMapOffset) {
        // Only the low seven bits count programs; 0x83 gives 3.
        size_t programs = pgc->programCount & 0x7F;
        uint64_t at = offset + pgc->programMapOffset;
        if (b.Fits(at, programs)) {
            pgc->programMap.resize(programs);
            b.Copy(at, pgc->programMap.data(), programs);
        }
    }
    if (pgc->cellPlaybackOffset) {
        uint64_t playback = offset + pgc->cellPlaybackOffset;
        uint64_t position = pgc->cellPositionOffset ? offset + pgc->cellPositionOffset : 0;
        // Both cell tables are checked before the list grows, so a failure leaves it empty rather
        // than half filled.
        if (!b.Fits(playback, kCellPlaybackSize * pgc->cellCount)) return;
        if (position && !b.Fits(position, kCellPositionSize * pgc->cellCount)) return;
        pgc->cells.resize(pgc->cellCount);
        for (size_t i = 0; i < pgc->cells.size(); ++i)
            ParseCell(b, playback + kCellPlaybackSize * i,
                      position ? position + kCellPositionSize * i : 0, &pgc->cells[i]);
    }
}

// Adds up the parts from the counts in the head. Three programs and two cells take 236 + 56 + 4 =
// 296 bytes, as the program map is padded to an even length; a command table ending at byte 23
// adds 24 more.
uint64_t PgcStoredSize(IfoBytes& b, uint64_t offset) {
    uint64_t programs = b.U8(offset + 2) & 0x7F;
    uint64_t cells = b.U8(offset + 3);
    uint64_t size =
        kPgcHeadSize + (kCellPlaybackSize + kCellPositionSize) * cells + (programs + 1) / 2 * 2;
    uint16_t commands = b.U16(offset + 0xE4);
    if (commands) size += uint64_t(b.U16(offset + commands + 6)) + 1;
    return size;
}

// Reads the search pointers, then walks the chains themselves and links each pointer to the chain
// that starts at its offset. Pointers naming the same offset share one chain.
void ParsePgcit(IfoBytes& b, uint64_t offset, DvdPgcit* table) {
    *table = DvdPgcit{};
    if (!TableHeader(b, offset, &table->count, &table->endAddress, 8)) return;
    table->search.resize(table->count);
    for (size_t i = 0; i < table->search.size(); ++i) {
        uint64_t at = offset + 8 + 8 * i;
        // The -1 stays when no chain starts at the pointer's offset.
        table->search[i] = {b.U16(at), b.U16(at + 2), b.U32(at + 4), -1};
    }
    // Chains lie back to back behind the search pointers; each is at least
    // its head long, so the walk ends within the table.
    std::vector<uint64_t> starts;
    for (uint64_t at = 8 + 8ull * table->count; at < table->endAddress && !b.Broken();) {
        starts.push_back(at);
        table->pgcs.emplace_back();
        ParsePgc(b, offset + at, &table->pgcs.back());
        at += PgcStoredSize(b, offset + at);
    }
    // `starts` ascends because every step adds at least the head size, which the binary search
    // relies on.
    for (DvdPgcSearch& s : table->search) {
        auto found = std::lower_bound(starts.begin(), starts.end(), uint64_t(s.offset));
        if (found != starts.end() && *found == s.offset)
            s.pgcIndex = static_cast<int32_t>(found - starts.begin());
    }
}

void ParsePgciUt(IfoBytes& b, uint64_t offset, DvdPgciUt* table) {
    *table = DvdPgciUt{};
    if (!TableHeader(b, offset, &table->count, &table->endAddress, 8)) return;
    table->units.resize(table->count);
    for (size_t i = 0; i < table->units.size() && !b.Broken(); ++i) {
        DvdMenuUnit& unit = table->units[i];
        uint64_t at = offset + 8 + 8 * i;
        unit.languageAndFlags = b.U32(at);
        unit.offset = b.U32(at + 4);
        // The unit's offset counts from the start of this table, while the offsets inside its
        // chain table count from that table.
        ParsePgcit(b, offset + unit.offset, &unit.pgcit);
    }
}
