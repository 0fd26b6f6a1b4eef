// Positions in an interleaved stereoscopic file: extent pair i holds the
// dependent extent i and then the base extent i.
#include "bddata/bdio.h"

namespace {

struct Extents {
    SeqArray* base;  // B
    SeqArray* dep;   // D
    DWORD count;     // N
    uint32_t depPackets;

    uint32_t B(DWORD i) const { return static_cast<uint32_t>(A_GetAt(base, i)); }
    uint32_t D(DWORD i) const { return static_cast<uint32_t>(A_GetAt(dep, i)); }
    // D[index], or the dependent clip's packet count past the last pair.
    uint32_t DepEnd(DWORD index) const { return index < count ? D(index) : depPackets; }
};

// Both lists present, not empty, of one count; or the one list given.
bool LoadExtents(const ClipInfoFile* base, const ClipInfoFile* dep, Extents* e) {
    if (!base && !dep) return false;
    e->base = base ? base->extentStartPoints : nullptr;
    e->dep = dep ? dep->extentStartPoints : nullptr;
    e->depPackets = dep ? dep->number_of_source_packets : 0;
    DWORD nb = A_GetSize(e->base), nd = A_GetSize(e->dep);
    if (base && dep && nb != nd) return false;
    e->count = base ? nb : nd;
    return e->count > 0;
}

// The smallest i from 1 with spn below list[i] (+ other[i]); N when none.
DWORD FirstAbove(const Extents& e, uint32_t spn, bool useBase, bool useDep) {
    for (DWORD i = 1; i < e.count; ++i) {
        uint64_t start = (useBase ? uint64_t{e.B(i)} : 0) + (useDep ? uint64_t{e.D(i)} : 0);
        if (spn < start) return i;
    }
    return e.count;
}

}  // namespace

uint32_t BDIO_SsifUnitOwner(const ClipInfoFile* base, const ClipInfoFile* dep, uint32_t spn,
                            uint32_t* index, int* isBase) {
    Extents e{};
    if (!index || !isBase || !LoadExtents(base, dep, &e)) return kBdBadArgument;
    if (base && dep) {
        DWORD i = FirstAbove(e, spn, true, true);
        *index = i;
        *isBase = uint64_t{spn} >= uint64_t{e.B(i - 1)} + e.DepEnd(i) ? 1 : 0;
    } else {
        *index = FirstAbove(e, spn, base != nullptr, dep != nullptr);
        *isBase = base ? 1 : 0;
    }
    return 0;
}

uint32_t BDIO_SsifToFileSpn(const ClipInfoFile* base, const ClipInfoFile* dep, uint32_t spn,
                            int mode, uint32_t* fileSpn, int* isBase) {
    if (!base || !dep || !fileSpn || !isBase) return kBdBadArgument;
    Extents e{};
    uint32_t index = 0;
    int inBase = 0;
    if (!LoadExtents(base, dep, &e) || BDIO_SsifUnitOwner(base, dep, spn, &index, &inBase) != 0)
        return kBdBadArgument;
    uint32_t result = 0;
    if (inBase && mode == 2) {
        result = e.DepEnd(index) - 1;
    } else if (!inBase && mode == 1) {
        result = index < 2 ? 0 : e.B(index - 1) - 1;
    } else {
        // Extent lists from a damaged clip may not add up: refuse instead of wrapping.
        uint32_t start = inBase ? e.DepEnd(index) : e.B(index - 1);
        if (spn < start) return kBdBadArgument;
        result = spn - start;
    }
    *fileSpn = result;
    *isBase = inBase;
    return 0;
}

uint32_t BDIO_FileToSsifSpn(const ClipInfoFile* base, const ClipInfoFile* dep, uint32_t spn,
                            int fromBase, uint32_t* ssifSpn) {
    if (!base || !dep || !ssifSpn) return kBdBadArgument;
    Extents e{};
    if (!LoadExtents(base, dep, &e)) return kBdBadArgument;
    DWORD index = FirstAbove(e, spn, fromBase != 0, fromBase == 0);
    *ssifSpn = fromBase ? e.DepEnd(index) + spn : e.B(index - 1) + spn;
    return 0;
}
