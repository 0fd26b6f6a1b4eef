// The video manager and title set information: the fixed header, then each
// table its sector pointer names; the backup file when the first fails.
#include <new>

#include "ifo_tables.h"

namespace {

// Sector pointers count 2048-byte sectors from the start of the information file.
constexpr uint64_t kSector = 2048;

// Parses the table a sector pointer names; a pointer of 0 leaves it empty.
template <typename Table, typename Parse>
void ParseAt(IfoBytes& b, uint32_t sector, Table* table, Parse parse) {
    // The product is 64 bits wide: sector 0x200000 becomes byte 2^32, which Fits refuses in a
    // smaller file, where 32 bits would wrap to 0 and parse the header as a table.
    if (sector) parse(b, uint64_t(sector) * kSector, table);
}

// Reads and parses the first file, then the backup if the first cannot be read, allocated or
// parsed. Each attempt gets a fresh record, so nothing from a failed parse reaches the caller;
// null when both fail.
template <typename Info, typename Parse>
std::unique_ptr<Info> LoadEither(DvdFileOps* table, int first, int backup, int titleSet,
                                 Parse parse) {
    for (int kind : {first, backup}) {
        uint64_t size = 0;
        DvdBuffer data = ReadWholeFile(table, kind, titleSet, &size);
        if (!data) continue;
        std::unique_ptr<Info> info(new (std::nothrow) Info);
        if (info && parse(data.get(), size, info.get())) return info;
    }
    return nullptr;
}

}  // namespace

// All tables share one view, and the first read outside the file makes every later Fits fail, so
// the parsers after it stop early and the single check at the end covers them all.
bool ParseVmgInfo(const uint8_t* data, uint64_t size, VmgInfo* info) {
    IfoBytes b(data, size);
    if (!b.Fits(0, sizeof info->mat)) return false;
    b.Copy(0, info->mat, sizeof info->mat);
    info->lastSector = b.U32(0x00C);
    info->lastInfoSector = b.U32(0x01C);
    info->volumeCount = b.U16(0x026);
    info->volumeNumber = b.U16(0x028);
    info->matEnd = b.U32(0x080);
    info->firstPlayOffset = b.U32(0x084);
    info->menuVobSector = b.U32(0x0C0);
    info->ttSrptSector = b.U32(0x0C4);
    info->menuPgciUtSector = b.U32(0x0C8);
    info->ptlMaitSector = b.U32(0x0CC);
    info->vtsAtrtSector = b.U32(0x0D0);
    info->txtdtSector = b.U32(0x0D4);
    info->menuCadtSector = b.U32(0x0D8);
    info->menuVobuAdmapSector = b.U32(0x0DC);

    // Unlike the sector pointers this is a byte offset into the file, so ParsePgc takes it as it
    // is.
    info->hasFirstPlay = info->firstPlayOffset != 0;
    if (info->hasFirstPlay) ParsePgc(b, info->firstPlayOffset, &info->firstPlay);
    ParseAt(b, info->ttSrptSector, &info->ttSrpt, ParseTtSrpt);
    ParseAt(b, info->menuPgciUtSector, &info->menuPgciUt, ParsePgciUt);
    ParseAt(b, info->ptlMaitSector, &info->ptlMait, ParsePtlMait);
    ParseAt(b, info->vtsAtrtSector, &info->vtsAtrt, ParseVtsAtrt);
    ParseAt(b, info->menuCadtSector, &info->menuCadt, ParseCadt);
    ParseAt(b, info->menuVobuAdmapSector, &info->menuVobuAdmap, ParseVobuAdmap);
    return !b.Broken();
}

// Works like ParseVmgInfo, but the same header offsets name other things: 0x0C4 is the title video
// here and the title table there.
bool ParseVtsInfo(const uint8_t* data, uint64_t size, VtsInfo* info) {
    IfoBytes b(data, size);
    if (!b.Fits(0, sizeof info->mat)) return false;
    b.Copy(0, info->mat, sizeof info->mat);
    info->lastSector = b.U32(0x00C);
    info->lastInfoSector = b.U32(0x01C);
    info->matEnd = b.U32(0x080);
    info->menuVobSector = b.U32(0x0C0);
    info->titleVobSector = b.U32(0x0C4);
    info->pttSrptSector = b.U32(0x0C8);
    info->pgcitSector = b.U32(0x0CC);
    info->menuPgciUtSector = b.U32(0x0D0);
    info->tmaptSector = b.U32(0x0D4);
    info->menuCadtSector = b.U32(0x0D8);
    info->menuVobuAdmapSector = b.U32(0x0DC);
    info->cadtSector = b.U32(0x0E0);
    info->vobuAdmapSector = b.U32(0x0E4);

    ParseAt(b, info->pttSrptSector, &info->pttSrpt, ParsePttSrpt);
    ParseAt(b, info->pgcitSector, &info->pgcit, ParsePgcit);
    ParseAt(b, info->menuPgciUtSector, &info->menuPgciUt, ParsePgciUt);
    ParseAt(b, info->tmaptSector, &info->tmapt, ParseTmapt);
    ParseAt(b, info->menuCadtSector, &info->menuCadt, ParseCadt);
    ParseAt(b, info->menuVobuAdmapSector, &info->menuVobuAdmap, ParseVobuAdmap);
    ParseAt(b, info->cadtSector, &info->cadt, ParseCadt);
    ParseAt(b, info->vobuAdmapSector, &info->vobuAdmap, ParseVobuAdmap);
    return !b.Broken();
}

std::unique_ptr<VmgInfo> LoadVmgInfo(DvdFileOps* table) {
    return LoadEither<VmgInfo>(table, DVD_FILE_VMG_IFO, DVD_FILE_VMG_BUP, 0, ParseVmgInfo);
}

std::unique_ptr<VtsInfo> LoadVtsInfo(DvdFileOps* table, int titleSet) {
    return LoadEither<VtsInfo>(table, DVD_FILE_VTS_IFO, DVD_FILE_VTS_BUP, titleSet, ParseVtsInfo);
}

// The top two bits of the frame byte choose the rate: 3 means 30 frames a second, anything else
// counts as 25.
uint32_t DvdBcdMilliseconds(const DvdBcdTime& time) {
    return DvdBcdMilliseconds(time, (time[3] >> 6) == 3 ? 30 : 25);
}

// Each byte holds two decimal digits. With rate 30, the bytes 01 02 03 D5 give 3723 seconds, and
// D5 without its rate bits is 15 frames or 500 ms, so 3723500. The rate must not be 0.
uint32_t DvdBcdMilliseconds(const DvdBcdTime& time, uint32_t rate) {
    auto bcd = [](uint8_t v) { return uint32_t(v >> 4) * 10 + (v & 0x0F); };
    uint32_t seconds = bcd(time[0]) * 3600 + bcd(time[1]) * 60 + bcd(time[2]);
    return seconds * 1000 + bcd(time[3] & 0x3F) * 1000 / rate;
}

// Title and chain numbers both count from 1, so 0 is refused before the subtraction. The result
// points into `vts` and lasts no longer than its chain list; a title without parts gives null.
const DvdPgc* DvdFirstPartPgc(const VtsInfo& vts, uint8_t title) {
    if (title == 0 || title > vts.pttSrpt.titles.size()) return nullptr;
    const DvdList<DvdPtt>& parts = vts.pttSrpt.titles[title - 1];
    if (parts.empty() || parts[0].pgcn == 0 || parts[0].pgcn > vts.pgcit.pgcs.size())
        return nullptr;
    return &vts.pgcit.pgcs[parts[0].pgcn - 1];
}
