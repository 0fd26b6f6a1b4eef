// The tables besides the program chains: titles, parts of titles, time maps,
// cell and unit addresses, parental masks, title set attributes.
#include "ifo_tables.h"

// `end` is the address of the last byte, so the table is one byte longer; the 64-bit sum keeps
// 0xFFFFFFFF from wrapping to 0. Callers grow their lists only after this succeeds, which keeps
// the counts within the file.
bool TableHeader(IfoBytes& b, uint64_t offset, uint16_t* count, uint32_t* end, uint64_t entrySize) {
    *count = b.U16(offset);
    *end = b.U32(offset + 4);
    return b.Fits(offset, uint64_t(*end) + 1) && b.Fits(offset + 8, entrySize * *count);
}

void ParseTtSrpt(IfoBytes& b, uint64_t offset, DvdTtSrpt* table) {
    *table = DvdTtSrpt{};
    if (!TableHeader(b, offset, &table->count, &table->endAddress, 12)) return;
    table->titles.resize(table->count);
    for (size_t i = 0; i < table->titles.size(); ++i) {
        uint64_t at = offset + 8 + 12 * i;
        table->titles[i] = {b.U8(at),     b.U8(at + 1), b.U16(at + 2), b.U16(at + 4),
                            b.U8(at + 6), b.U8(at + 7), b.U32(at + 8)};
    }
}

// A title's parts run up to the next title's offset, the last one's up to the table end. With
// offsets 16 and 28 and end address 35, the titles get (28 - 16) / 4 = 3 and (36 - 28) / 4 = 2
// parts.
void ParsePttSrpt(IfoBytes& b, uint64_t offset, DvdPttSrpt* table) {
    *table = DvdPttSrpt{};
    if (!TableHeader(b, offset, &table->count, &table->endAddress, 4)) return;
    table->offsets.resize(table->count);
    for (size_t i = 0; i < table->offsets.size(); ++i)
        table->offsets[i] = b.U32(offset + 8 + 4 * i);
    table->titles.resize(table->count);
    for (size_t t = 0; t < table->count && !b.Broken(); ++t) {
        uint64_t from = table->offsets[t];
        uint64_t to =
            t + 1 < table->count ? table->offsets[t + 1] : uint64_t(table->endAddress) + 1;
        // The order is tested first because `to - from` would wrap for falling offsets. Equal
        // offsets pass and give a title without parts.
        if (to < from || !b.Fits(offset + from, to - from)) {
            // Falling offsets alone do not mark the view, so it is broken by hand to make the
            // whole parse fail.
            b.Break();
            return;
        }
        DvdList<DvdPtt>& entries = table->titles[t];
        entries.resize((to - from) / 4);
        for (size_t i = 0; i < entries.size(); ++i) {
            uint64_t at = offset + from + 4 * i;
            uint16_t pgn = 0;
            b.Copy(at + 2, &pgn, 2);
            entries[i] = {b.U16(at), pgn};
        }
    }
}

void ParseTmapt(IfoBytes& b, uint64_t offset, DvdTmapt* table) {
    *table = DvdTmapt{};
    if (!TableHeader(b, offset, &table->count, &table->endAddress, 4)) return;
    table->offsets.resize(table->count);
    table->maps.resize(table->count);
    for (size_t i = 0; i < table->count && !b.Broken(); ++i) {
        table->offsets[i] = b.U32(offset + 8 + 4 * i);
        uint64_t at = offset + table->offsets[i];
        DvdTimeMap& map = table->maps[i];
        map.timeUnit = b.U8(at);
        map.entryCount = b.U16(at + 2);
        if (!b.Fits(at + 4, 4ull * map.entryCount)) return;
        map.entries.resize(map.entryCount);
        for (size_t e = 0; e < map.entries.size(); ++e) map.entries[e] = b.U32(at + 4 + 4 * e);
    }
}

void ParseCadt(IfoBytes& b, uint64_t offset, DvdCadt* table) {
    *table = DvdCadt{};
    if (!TableHeader(b, offset, &table->vobCount, &table->endAddress, 0)) return;
    // The entries of 12 bytes behind 8 header bytes end at address 7 + 12n, so an end of 31 gives
    // 2 cells. Below 7 the subtraction would wrap.
    uint64_t count = table->endAddress >= 7 ? (uint64_t(table->endAddress) - 7) / 12 : 0;
    if (!b.Fits(offset + 8, 12 * count)) return;
    table->cells.resize(count);
    for (size_t i = 0; i < count; ++i) {
        uint64_t at = offset + 8 + 12 * i;
        table->cells[i] = {b.U16(at), b.U8(at + 2), b.U32(at + 4), b.U32(at + 8)};
    }
}

void ParseVobuAdmap(IfoBytes& b, uint64_t offset, DvdVobuAdmap* table) {
    *table = DvdVobuAdmap{};
    table->endAddress = b.U32(offset);
    if (!b.Fits(offset, uint64_t(table->endAddress) + 1)) return;
    // The header is the end address alone, so n sectors end at 3 + 4n: an end of 11 gives 2.
    uint64_t count = table->endAddress >= 3 ? (uint64_t(table->endAddress) - 3) / 4 : 0;
    if (!b.Fits(offset + 4, 4 * count)) return;
    table->sectors.resize(count);
    for (size_t i = 0; i < count; ++i) table->sectors[i] = b.U32(offset + 4 + 4 * i);
}

void ParsePtlMait(IfoBytes& b, uint64_t offset, DvdPtlMait* table) {
    *table = DvdPtlMait{};
    if (!TableHeader(b, offset, &table->countryCount, &table->endAddress, 8)) return;
    table->titleSetCount = b.U16(offset + 2);
    // Eight masks for each title set and eight more: 2 title sets give 24 masks, 48 bytes.
    uint64_t masks = 8ull * ((table->titleSetCount & 0x7F) + 1);
    table->countries.resize(table->countryCount);
    for (size_t i = 0; i < table->countries.size() && !b.Broken(); ++i) {
        DvdPtlCountry& country = table->countries[i];
        uint64_t at = offset + 8 + 8 * i;
        country.countryCode = b.U16(at);
        country.masksOffset = b.U16(at + 4);
        uint64_t from = offset + country.masksOffset;
        if (!b.Fits(from, 2 * masks)) return;
        country.masks.resize(masks);
        for (size_t m = 0; m < masks; ++m) country.masks[m] = b.U16(from + 2 * m);
    }
}

void ParseVtsAtrt(IfoBytes& b, uint64_t offset, DvdVtsAtrt* table) {
    *table = DvdVtsAtrt{};
    table->count = b.U16(offset);
    table->endAddress = b.U32(offset + 4);
    // Only the low seven bits size the lists, so TableHeader, which uses the whole count, does not
    // fit here; `count` keeps the stored value.
    uint16_t sets = table->count & 0x7F;
    if (!b.Fits(offset, uint64_t(table->endAddress) + 1) || !b.Fits(offset + 8, 4ull * sets))
        return;
    table->offsets.resize(sets);
    table->records.resize(sets);
    for (size_t i = 0; i < sets && !b.Broken(); ++i) {
        table->offsets[i] = b.U32(offset + 8 + 4 * i);
        uint64_t at = offset + table->offsets[i];
        std::array<uint8_t, 776>& record = table->records[i];
        b.Copy(at, record.data(), record.size());
        // The first four bytes of the record are turned into a host number in place; the other 772
        // stay as stored.
        uint32_t first = b.U32(at);
        std::memcpy(record.data(), &first, 4);
    }
}
