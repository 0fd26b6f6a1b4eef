// dvdnavdump: a DVD-Video folder's titles, a title's cells, or a title's
// packs in delivery order (kind, time stamp or "-", MD5), through the engine.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dshow_filters/md5.h"
#include "dvdengine/dvmc.h"
#include "win32/text.h"

namespace {

// The result serves as the exit code: 2 for wrong arguments, apart from 1 for a disc, title or
// read that failed.
int Usage() {
    std::fprintf(stderr,
                 "usage: dvdnavdump DISC titles\n"
                 "       dvdnavdump DISC cells TITLE\n"
                 "       dvdnavdump DISC packs TITLE [AUDIO [SUBPICTURE]] [--quiet]\n"
                 "TITLE counts from 0; AUDIO and SUBPICTURE are stream positions, 255 = none.\n"
                 "--quiet prints, per kind, the packs and their elementary-stream bytes.\n");
    return 2;
}

// Accepts a whole decimal number within low and high and leaves *out alone otherwise. "12x" fails
// because parsing stops at the x, and an empty text fails although strtol returns 0 for it. A
// number too big for long is clamped by strtol and then fails the range check.
bool Number(const char* text, long low, long high, long* out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < low || v > high) return false;
    *out = v;
    return true;
}

void Titles(DvmcContext* c) {
    for (size_t i = 0; i < c->titles.size(); ++i) {
        const DvmcTitle& t = c->titles[i];
        std::printf(
            "title %zu set %u ttn %u duration_ms %u angles %u audio %u subpictures %u size %llu\n",
            i, t.titleSet, t.titleNumber, t.durationMs, t.angleCount, t.audioCount,
            t.subpictureCount, static_cast<unsigned long long>(t.sizeBytes));
    }
    std::printf("recommended %d\n", static_cast<int>(c->recommendedTitle));
}

// Needs a selected title, because the program chain is dereferenced unchecked; main selects one
// first.
void Cells(DvmcContext* c) {
    const DvdPgc& pgc = *c->pgc;
    for (size_t i = 0; i < pgc.cells.size(); ++i) {
        const DvdCell& cell = pgc.cells[i];
        std::printf("cell %zu first %u last %u ms %u block %u stc %d\n", i, cell.firstSector,
                    cell.lastVobuEnd, DvdBcdMilliseconds(cell.playbackTime), cell.Block(),
                    cell.StcDiscontinuity() ? 1 : 0);
    }
}

// The elementary-stream bytes of the pack's first PES packet (for private
// stream 1 without its sub-stream header); 0 when the headers do not fit.
unsigned PesPayload(const uint8_t* p) {
    // The MPEG-2 pack header takes 14 bytes plus the stuffing counted in the low three bits of its
    // last byte.
    const unsigned pes = 14 + (p[13] & 7);
    if (pes + 9 > 2048) return 0;
    // The big-endian length counts the bytes after its own field, which ends at pes + 6. With pes
    // = 14 and length 2028 the packet ends exactly at 2048.
    const unsigned length = unsigned(p[pes + 4]) << 8 | p[pes + 5];
    // Two flag bytes and the header-length byte, plus the optional fields that byte counts. Length
    // 2028 with 5 optional bytes gives a header of 8 and a payload of 2020.
    const unsigned header = 3 + p[pes + 8];
    if (length < header || pes + 6 + length > 2048) return 0;
    unsigned payload = length - header;
    if (p[pes + 3] == 0xBD) {
        // Sub-stream number; audio streams add three more header bytes.
        const unsigned sub = p[pes + 9 + p[pes + 8]];
        // With sub-stream 0x80 the payload of 2020 above becomes 2016; with 0x20 it becomes 2019.
        const unsigned extra = sub >= 0x80 ? 4 : 1;
        payload = payload >= extra ? payload - extra : 0;
    }
    return payload;
}

// Packs or totals go to standard output, while the count and any failure go to standard error, so
// a redirected listing holds data only.
int Packs(DvmcContext* c, bool quiet) {
    DvmcPackInfo info;
    uint8_t pack[2048];
    int end = 0;
    unsigned long long count = 0;
    unsigned long long kindPacks[5] = {}, kindBytes[5] = {};
    while (DVMC_ReadPack(c, &info, pack, &end)) {
        ++count;
        if (quiet) {
            // A kind of 5 or more has no slot in the arrays; it counts only in the overall number.
            if (info.kind < 5) {
                ++kindPacks[info.kind];
                kindBytes[info.kind] += PesPayload(pack);
            }
            continue;
        }
        std::string pts = info.hasPts ? std::to_string(info.pts) : "-";
        std::printf("%u %s %s%s\n", info.kind, pts.c_str(),
                    dshow_filters::Md5Hex(pack, sizeof pack).c_str(),
                    info.firstPack ? " first" : "");
    }
    for (unsigned k = 0; quiet && k < 5; ++k)
        if (kindPacks[k])
            std::printf("kind %u packs %llu bytes %llu\n", k, kindPacks[k], kindBytes[k]);
    std::fprintf(stderr, "%llu packs\n", count);
    if (!end) std::fprintf(stderr, "read failed before the title's end\n");
    // DVMC_ReadPack returns zero both at the end of the title and on a failed read; only end tells
    // them apart.
    return end ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    std::string command = argv[2];
    // The option is recognised only as the last argument. It is taken off the count, so "DISC
    // packs 0 1 --quiet" leaves args at 5 and the 1 is read as AUDIO.
    bool quiet = argc > 3 && std::strcmp(argv[argc - 1], "--quiet") == 0;
    int args = argc - (quiet ? 1 : 0);
    long title = 0, audio = 0, sub = 255;
    // The chain is true when the arguments are wrong. Each arm tests the count before it parses,
    // so Number never gets an argument that is not there. Omitted streams keep their defaults:
    // audio 0, subpicture 255.
    if (command == "titles"  ? args != 3
        : command == "cells" ? args != 4 || !Number(argv[3], 0, 998, &title)
        : command == "packs" ? args < 4 || args > 6 || !Number(argv[3], 0, 998, &title) ||
                                   (args > 4 && !Number(argv[4], 0, 255, &audio)) ||
                                   (args > 5 && !Number(argv[5], 0, 255, &sub))
                             : true)
        return Usage();
    DvmcContext* c = DVMC_Init(win32::Utf8ToUtf16(argv[1]).c_str());
    if (!c || !DVMC_Load(c)) {
        std::fprintf(stderr, "dvdnavdump: %s holds no readable DVD-Video folder\n", argv[1]);
        DVMC_Free(c);
        return 1;
    }
    c->recommendedTitle = DVMC_GetRecommendedTitle(c);
    int result = 0;
    // The title list needs no selection; both other commands work on the title selected in the
    // next branch.
    if (command == "titles") {
        Titles(c);
    } else if (!DVMC_SelectTitle(static_cast<int32_t>(title), c, 0, static_cast<uint8_t>(audio),
                                 static_cast<uint8_t>(sub))) {
        std::fprintf(stderr, "dvdnavdump: title %ld cannot be selected\n", title);
        result = 1;
    } else if (command == "cells") {
        Cells(c);
    } else {
        result = Packs(c, quiet);
    }
    DVMC_Free(c);
    return result;
}
