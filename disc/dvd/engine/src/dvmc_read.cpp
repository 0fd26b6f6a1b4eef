// Title selection and pack reading: the cells of the selected angle in
// order, interleaved units followed, packs filtered by stream and their time
// stamps moved onto one time line across STC discontinuities.
#include <cstring>
#include <new>

#include "dvmc_cells.h"
#include "nav_pack.h"

namespace {

constexpr uint32_t kReadRun = 16;  // sectors per read

// The stream number of the n-th available entry of a stream control table,
// 0 when fewer are available.
uint8_t AudioStreamAt(const DvdPgc& pgc, uint8_t position) {
    int available = 0;
    for (int s = 0; s < 8; ++s) {
        const uint8_t* control = pgc.AudioControl(s);
        // The count rises only on available entries, because && skips the increment for the
        // others. With entries 0 and 2 available, position 1 gives entry 2.
        if ((control[0] & 0x80) && available++ == position) return control[0] & 0x07;
    }
    return 0;
}

uint8_t SubpictureStreamAt(const DvdPgc& pgc, const uint8_t* video, uint8_t position) {
    bool wide = ((video[0] >> 2) & 3) == 3;
    uint8_t displayMode = video[0] & 3;
    // Each entry holds one stream number per byte, and the title's video attributes pick the byte.
    // A first attribute byte of 0x0F is wide with display mode 3 and picks byte 1; 0x0D has mode 1
    // and picks byte 3.
    int field = !wide ? 0 : displayMode == 1 ? 3 : displayMode == 3 ? 1 : 2;
    int available = 0;
    for (int s = 0; s < 32; ++s) {
        const uint8_t* control = pgc.SubpictureControl(s);
        if ((control[0] & 0x80) && available++ == position) return control[field] & 0x1F;
    }
    return 0;
}

// Moves to the next cell of the angle; false at the chain's end.
bool GetNextCell(DvmcContext* c) {
    int next = NextAngleCell(*c->pgc, c->cellIndex, c->angle);
    if (next < 0) return false;
    SetCell(c, next);
    return true;
}

// The sector of the pack last handed out.
int64_t HandedOutSector(const DvmcContext* c) {
    // sectorsRead runs ahead by the packs still in the buffer, so these are taken off. With a cell
    // at sector 1000 and a run of 16 just read, the first pack handed out gives 1000 + 16 - 15 - 1
    // = 1000.
    return int64_t(c->cell->firstSector) + c->sectorsRead -
           (c->buffered - c->readOffset) / kDvdSector - 1;
}

void TakeNavPack(DvmcContext* c, const uint8_t* nav) {
    // The start stays that of the first navigation pack since the last reset, while the end
    // follows each new one.
    if (c->stcStartPtm < 0) c->stcStartPtm = PackU32(nav, NAV_START_PTM);
    c->stcEndPtm = PackU32(nav, NAV_END_PTM);
    c->nextIlvu = -1;
    c->ilvuLeft = 0;
    if (!c->cell->Interleaved()) return;
    // DVMC_ReadOnePack counts down before each pack, and the navigation pack itself is already
    // out. An end offset of 31 therefore lets 31 more packs through, and the call after them
    // jumps.
    c->ilvuLeft = PackU32(nav, NAV_ILVU_END) + 1;
    uint32_t next = PackU32(nav, NAV_NEXT_ILVU);
    // Only forward jumps: a unit pointing back would replay the cell forever.
    int64_t target = int64_t(PackU32(nav, NAV_OWN_SECTOR)) + next;
    // If nextIlvu stays -1, DVMC_ReadOnePack treats the cell as finished once this unit runs out.
    if (next != 0xFFFFFFFF && target > HandedOutSector(c)) c->nextIlvu = target;
}

// Starts the next cell to read; false at the chain's end or on a failed seek.
bool EnterNextCell(DvmcContext* c, int* end) {
    // While the current cell has sectors left, the loop body is skipped and reading goes on from
    // the present file position. Cells of zero length are passed over, since 0 >= 0 holds for
    // them.
    while (c->sectorsRead >= CellSectors(*c->cell)) {
        if (!GetNextCell(c)) {
            *end = 1;
            return false;
        }
        c->sectorsRead = 0;
        if (CellSectors(*c->cell) == 0) continue;
        if (c->cell->StcDiscontinuity()) {
            // A new STC restarts the time stamps, so the base and the title time are taken afresh.
            // The lookup reads a sector elsewhere in the file, so the seek to the cell must come
            // after it.
            FindStcSegment(c, c->cellIndex, &c->firstPts, &c->totalOffset);
            DvdLog(
                "[DVDSourceFilter] DVMC_ReadOnePack: stcDiscntFlag STCCurEndPTM = %d, "
                "STCStartPTM = %d, llTotalOffsetPTS = %lld, llFirstPts = %lld",
                static_cast<int>(c->stcEndPtm), static_cast<int>(c->stcStartPtm),
                static_cast<long long>(c->totalOffset), static_cast<long long>(c->firstPts));
            c->stcStartPtm = c->stcEndPtm = -1;
        }
        DvdFileOps* f = &c->files;
        if (f->seek(f, c->vob, int64_t(c->cell->firstSector) * kDvdSector, DVD_SEEK_SET) < 0)
            return false;
        c->nextIlvu = -1;
        c->ilvuLeft = 0;
    }
    return true;
}

}  // namespace

int DVMC_SelectTitle(int32_t index, DvmcContext* c, uint8_t angle, uint8_t audio,
                     uint8_t subpicture) {
    DvdLog("[DVDSourceFilter] DVMC_SelectTitle start");
    // These are declared ahead of the first goto because C++ forbids jumping past an
    // initialisation into its scope.
    const char* failure = nullptr;
    DvdFileOps* f = &c->files;
    const DvdList<DvdPtt>* parts = nullptr;
    // Checked before the close, so a wrong index leaves the title that is already open untouched.
    if (index < 0 || static_cast<size_t>(index) >= c->titles.size()) {
        DvdLog("[DVDSourceFilter] DVMC_SelectTitle wrong titleId");
        return 0;
    }
    DVMC_CloseTitle(c);
    c->current = &c->titles[index];
    c->vob = f->open(f, DVD_FILE_VTS_TITLE_VOB, c->current->titleSet, nullptr);
    if (!c->vob) {
        failure = "[DVDSourceFilter] DVMC_SelectTitle open file failed";
        goto fail;
    }
    c->vts = LoadVtsInfo(f, c->current->titleSet);
    if (c->vts && c->current->titleNumber >= 1 &&
        c->current->titleNumber <= c->vts->pttSrpt.titles.size())
        parts = &c->vts->pttSrpt.titles[c->current->titleNumber - 1];
    // Program chain numbers count from 1, so 0 and numbers above the list's size are refused
    // before the number becomes an index.
    if (!parts || parts->empty() || (*parts)[0].pgcn == 0 ||
        (*parts)[0].pgcn > c->vts->pgcit.pgcs.size()) {
        failure = "[DVDSourceFilter] DVMC_SelectTitle DVD_PTT_SRP failed";
        goto fail;
    }
    c->pgcNumber = (*parts)[0].pgcn;
    c->pgc = &c->vts->pgcit.pgcs[c->pgcNumber - 1];
    // Starting from -1 lets GetNextCell find the first cell that plays for the angle, which may
    // not be cell 0.
    c->cellIndex = -1;
    // The parameter counts angles from 0, the context and the cell walks from 1.
    c->angle = static_cast<uint8_t>(angle + 1);
    if (!GetNextCell(c)) {
        failure = "[DVDSourceFilter] DVMC_SelectTitle _GetNextCell failed";
        goto fail;
    }
    if (f->seek(f, c->vob, int64_t(c->cell->firstSector) * kDvdSector, DVD_SEEK_SET) < 0) {
        failure = "[DVDSourceFilter] DVMC_SelectTitle Seek File failed";
        goto fail;
    }
    // 0xFF bypasses the lookup and is stored as it is, the same value DVMC_CloseTitle leaves when
    // no title is open.
    c->audioStream = audio == 0xFF ? 0xFF : AudioStreamAt(*c->pgc, audio);
    c->subpictureStream =
        subpicture == 0xFF ? 0xFF
                           : SubpictureStreamAt(*c->pgc, c->current->videoAttributes, subpicture);
    c->packBuffer.reset(new (std::nothrow) uint8_t[kReadRun * kDvdSector]);
    if (!c->packBuffer) {
        failure = "[DVDSourceFilter] DVMC_SelectTitle alloc failed";
        goto fail;
    }
    ResetReading(c);
    c->sectorsRead = 0;
    c->totalOffset = 0;
    c->firstPts = kDvmcNoPts;
    return 1;

fail:
    // Closing also undoes a half-finished selection, so a failure after the index check leaves no
    // title open.
    DvdLog("%s", failure);
    DVMC_CloseTitle(c);
    return 0;
}

void DVMC_CloseTitle(DvmcContext* c) {
    if (c->vob) c->files.close(&c->files, c->vob);
    c->vob = nullptr;
    c->current = nullptr;
    // pgc and cell point into this title set's data and are cleared along with it.
    c->vts.reset();
    c->pgc = nullptr;
    c->pgcNumber = 0;
    c->cell = nullptr;
    c->cellIndex = -1;
    c->packBuffer.reset();
    c->audioStream = c->subpictureStream = 0xFF;
    c->angle = 1;
    c->sectorsRead = 0;
    c->firstPts = kDvmcNoPts;
    c->totalOffset = 0;
    ResetReading(c);
}

// The returned pack lies in packBuffer and must be used before the next read or close. A null
// result with *end at 1 means the chain or the file has ended; with *end at 0 no title is open or
// a seek or read failed.
const uint8_t* DVMC_ReadOnePack(DvmcContext* c, int* end) {
    *end = 0;
    if (!c->current || !c->cell) return nullptr;
    if (c->ilvuLeft > 0 && --c->ilvuLeft == 0) {
        const DvdCell& cell = *c->cell;
        if (c->nextIlvu < cell.firstSector || c->nextIlvu >= cell.lastVobuEnd) {
            // Marking all sectors as read makes EnterNextCell move on to the next cell.
            c->sectorsRead = CellSectors(cell);
        } else {
            DvdFileOps* f = &c->files;
            if (f->seek(f, c->vob, c->nextIlvu * kDvdSector, DVD_SEEK_SET) < 0) return nullptr;
            c->sectorsRead = static_cast<uint32_t>(c->nextIlvu - cell.firstSector);
        }
        // What is left in the buffer follows the finished unit on the disc and does not continue
        // it, so it is dropped.
        c->buffered = c->readOffset = 0;
    }
    if (c->readOffset + kDvdSector <= c->buffered) {
        const uint8_t* pack = c->packBuffer.get() + c->readOffset;
        c->readOffset += kDvdSector;
        return pack;
    }
    c->buffered = c->readOffset = 0;
    if (!EnterNextCell(c, end)) return nullptr;
    uint32_t sectors = CellSectors(*c->cell) - c->sectorsRead;
    if (sectors > kReadRun) sectors = kReadRun;
    uint32_t got = 0;
    DvdFileOps* f = &c->files;
    if (f->read(f, c->vob, c->packBuffer.get(), sectors * kDvdSector, &got) != 0) return nullptr;
    if (got < kDvdSector) {
        *end = 1;
        return nullptr;
    }
    // A short read at the end of the file still hands out its whole packs.
    c->sectorsRead += sectors;
    c->buffered = got / kDvdSector * kDvdSector;
    // The first pack goes out right away, so the next call starts at the second.
    c->readOffset = kDvdSector;
    return c->packBuffer.get();
}

int DVMC_ReadPack(DvmcContext* c, DvmcPackInfo* info, uint8_t* buffer, int* end) {
    for (;;) {
        const uint8_t* pack = DVMC_ReadOnePack(c, end);
        if (!pack) return 0;
        DvdPackKind kind = ClassifyPack(pack, c->audioStream, c->subpictureStream);
        if (kind == DVD_PACK_NAV) TakeNavPack(c, pack);
        if (kind == DVD_PACK_NAV || kind == DVD_PACK_NONE) continue;
        int64_t pts = 0;
        bool hasPts = PackPts(pack, &pts);
        if (c->firstPts == kDvmcNoPts) {
            // Without a known base, packs are dropped until one carries a time stamp, and that
            // stamp becomes the base.
            if (!hasPts) continue;
            c->firstPts = pts;
        }
        // Marked only on a pack handed out, so a skipped pack never uses it up.
        uint32_t& first = c->firstPack[kind == DVD_PACK_VIDEO ? 0 : kind == DVD_PACK_AUDIO ? 1 : 2];
        info->firstPack = first ? 0 : 1;
        first = 1;
        info->length = kDvdSector;
        info->hasPts = hasPts ? 1 : 0;
        // With a segment base of 50000 and a title time of 900900 at its start, a stamp of 53003
        // becomes 903903.
        info->pts = hasPts ? pts + c->totalOffset - c->firstPts : 0;
        info->kind = kind;
        std::memcpy(buffer, pack, kDvdSector);
        return 1;
    }
}

int DVMC_GetPalette(DvmcContext* c, uint8_t* palette) {
    if (!c->pgc) return 0;
    // The caller's buffer must hold 64 bytes, 16 colours of four bytes each.
    std::memcpy(palette, c->pgc->Palette(), 64);
    return 1;
}
