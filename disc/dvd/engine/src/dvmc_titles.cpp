// The engine's context and its title list, built from the video manager's
// titles and the first part of each title in its title set.
#include <cstring>
#include <new>

#include "dvdengine/dvmc.h"

namespace {

// Frames count at 25 per second on PAL title sets and at 30 otherwise.
uint32_t TitleMilliseconds(const DvdBcdTime& time, const VtsInfo& vts) {
    bool pal = (vts.VideoAttributes()[0] >> 4) & 3;
    return DvdBcdMilliseconds(time, pal ? 25 : 30);
}

DvmcTitle BuildTitle(const DvdTitleEntry& entry, const VtsInfo& vts, const DvdPgc& pgc) {
    DvmcTitle title;
    // The zeroed counts and size are the starting values for the sums and array indexes below.
    std::memset(&title, 0, sizeof title);
    title.titleSet = entry.titleSet;
    title.titleNumber = entry.vtsTitle;
    title.angleCount = entry.angles;
    // Either source can forbid time search: bit 0 of the playback type, or bit 0 or bit 5 of the
    // chain's prohibited operations.
    bool prohibited = (entry.playbackType & 1) || (pgc.prohibitedOps & (1u << 0 | 1u << 5));
    title.timeSearchAllowed = prohibited ? 0 : 1;
    title.durationMs = TitleMilliseconds(pgc.playbackTime, vts);
    // Unlike the running time, the size takes in the cells of all angles. Cells with a reversed
    // range add nothing.
    for (const DvdCell& cell : pgc.cells)
        if (cell.lastVobuEnd >= cell.firstSector)
            title.sizeBytes += (uint64_t(cell.lastVobuEnd) - cell.firstSector + 1) * 2048;
    std::memcpy(title.videoAttributes, vts.VideoAttributes(), 2);
    // Attributes are packed without gaps in control table order. Entry n here is therefore the
    // stream that DVMC_SelectTitle finds for position n.
    for (int s = 0; s < 8; ++s)
        if (pgc.AudioControl(s)[0] & 0x80)
            std::memcpy(title.audioAttributes[title.audioCount++], vts.AudioAttributes(s), 8);
    for (int s = 0; s < 32; ++s)
        if (pgc.SubpictureControl(s)[0] & 0x80)
            std::memcpy(title.subpictureAttributes[title.subpictureCount++],
                        vts.SubpictureAttributes(s), 6);
    return title;
}

}  // namespace

DvmcContext* DVMC_Init(LPCWSTR root) {
    DvmcContext* context = new (std::nothrow) DvmcContext;
    if (!context) return nullptr;
    BuildFileOps(root, &context->files);
    // The probe also fetches the folder listing, without which no later open succeeds.
    if (context->files.root && context->files.probe(&context->files)) return context;
    DVMC_Free(context);
    return nullptr;
}

int DVMC_Load(DvmcContext* context) {
    std::unique_ptr<VmgInfo> vmg = LoadVmgInfo(&context->files);
    if (!vmg) return 0;
    // The open title's `current` points into this list, so it is closed before the list is
    // cleared.
    DVMC_CloseTitle(context);
    context->titles.clear();
    std::unique_ptr<VtsInfo> vts;
    int loadedSet = -1;
    for (const DvdTitleEntry& entry : vmg->ttSrpt.titles) {
        // Neighbouring entries of the same title set share one load.
        if (entry.titleSet != loadedSet) {
            vts = LoadVtsInfo(&context->files, entry.titleSet);
            loadedSet = entry.titleSet;
            if (!vts) {
                context->titles.clear();
                return 0;
            }
        }
        // Entries without a first chain are left out, so an index into this list can differ from
        // the disc's own title order.
        if (const DvdPgc* pgc = DvdFirstPartPgc(*vts, entry.vtsTitle))
            context->titles.push_back(BuildTitle(entry, *vts, *pgc));
    }
    return 1;
}

int32_t DVMC_GetRecommendedTitle(DvmcContext* context) {
    if (context->titles.empty()) return -1;
    DvdFileOps* files = &context->files;
    int largestSet = 0;
    uint64_t largest = 0;
    // Sets are taken as numbered without gaps: the first one that fails to open ends the search.
    for (int set = 1; set <= 99; ++set) {
        DvdFile* file = files->open(files, DVD_FILE_VTS_TITLE_VOB, set, nullptr);
        if (!file) break;
        uint64_t size = files->getSize(files, file);
        files->close(files, file);
        if (size > largest) {
            largest = size;
            largestSet = set;
        }
    }
    if (largestSet == 0) return -1;
    int32_t best = -1;
    // On equal sizes the earlier title stays, as only a larger one replaces it.
    for (size_t i = 0; i < context->titles.size(); ++i)
        if (context->titles[i].titleSet == largestSet &&
            (best < 0 || context->titles[i].sizeBytes > context->titles[best].sizeBytes))
            best = static_cast<int32_t>(i);
    // Falls back to the first title when none in the list belongs to the largest set.
    return best < 0 ? 0 : best;
}

void DVMC_Free(DvmcContext* context) {
    if (!context) return;
    // Closing the title goes through the file table, so it comes before the table is freed.
    DVMC_CloseTitle(context);
    FreeFileOps(&context->files);
    delete context;
}
