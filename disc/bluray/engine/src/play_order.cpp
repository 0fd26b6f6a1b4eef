// The play-item manager: play order, mark table and the arithmetic between
// playlist times and positions.
#include <cstdlib>
#include <ctime>

#include "engine_context.h"

namespace {

// Turns a playlist into a play order and answers lookups against it. BDNAV_LayOut fills the order
// from the playback type, sums the start times, builds the mark table and reads the application
// type, each step leaning on the ones before it; a failure resets the manager. A position is an
// index into that order, not into the playlist's own play items, so the lookups translate through
// the order first. Times are playlist times: the start of a position plus an offset into its play
// item.
enum PlaybackType : uint8_t { kSequential = 1, kRandom = 2, kShuffle = 3 };

// Linear congruential generator whose state wraps at 32 bits. Draws are bits 16 to 30, so they run
// from 0 to 32767: state 1 becomes 2745024 and yields 41. The same seed gives the same play order.
struct Generator {
    uint32_t state;
    uint32_t Next() {
        state = state * 214013u + 2531011u;
        return (state >> 16) & 0x7FFF;
    }
};

// A missing play item counts as zero length, so sums over the order simply pass over it.
uint32_t Duration(const PlayItem* p) { return p ? p->OUT_time - p->IN_time : 0; }

bool FillRandom(uint16_t* order, uint16_t count, uint16_t items, Generator& g) {
    // No play items: the order stays empty rather than drawing a remainder by 0.
    if (items == 0) return false;
    // Each draw is independent, so a play item may repeat at once or not come up at all.
    for (uint16_t i = 0; i < count; ++i) order[i] = static_cast<uint16_t>(g.Next() % items);
    return true;
}

// Draws without repeats inside a round. With 3 items and picks 0, 1, 0 the pool {0,1,2} gives 0
// and moves 2 into its place, {2,1} gives 1, and {2} gives 2.
bool FillShuffle(uint16_t* order, uint16_t count, uint16_t items, Generator& g) {
    if (items == 0 || count == 0) return false;
    auto* pool = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * items));
    if (!pool) return false;
    uint16_t filled = 0;
    // The count may exceed the number of items: 5 positions over 3 items take one full round and 2
    // draws from a refilled pool. An item can therefore repeat across the seam between rounds.
    while (filled < count) {
        for (uint16_t i = 0; i < items; ++i) pool[i] = i;
        for (uint16_t j = 0; j < items && filled < count; ++j) {
            const uint16_t left = static_cast<uint16_t>(items - j);
            const uint16_t k = static_cast<uint16_t>(g.Next() % left);
            order[filled++] = pool[k];
            pool[k] = pool[left - 1];
        }
    }
    std::free(pool);
    return true;
}

// Playlist time of a clip time inside the play item at a position; a time
// outside the play item gets the play item's start.
uint64_t MarkPlayListTime(const BdnavEngine* e, uint16_t position, uint32_t t) {
    const uint64_t start = BDNAV_PositionStart(e, position);
    const PlayItem* p = BDNAV_PlayItemAt(e, position);
    // The OUT time itself still counts as inside. With IN 90000, OUT 180000 and a start of 450000,
    // clip time 135000 maps to 495000.
    if (!p || t < p->IN_time || t > p->OUT_time) return start;
    return start + (t - p->IN_time);
}

// Sequential playlists take their marks from the file, where the play item id equals the position
// because the order is the identity. Random and shuffle orders get one entry mark per position
// instead, placed at the play item's IN time. The order and the starts must already exist.
uint32_t BuildMarks(BdnavEngine* e) {
    BdnavPlayItemManager& m = e->manager;
    const PlayListFile* pl = m.playlist;
    const bool sequential =
        pl->PlayList_playback_type != kRandom && pl->PlayList_playback_type != kShuffle;
    const uint32_t count = sequential ? A_GetSize(pl->marks) : m.orderCount;
    // Marks are indexed with 16 bits, and this limit also keeps 0xFFFF free to mean no mark.
    if (count > 0xFFFF) return kBdnavFail;
    if (count == 0) return kBdnavOk;
    m.marks = static_cast<BdnavMark*>(std::calloc(count, sizeof(BdnavMark)));
    if (!m.marks) return kBdnavFail;
    for (uint32_t i = 0; i < count; ++i) {
        BdnavMark& k = m.marks[i];
        if (sequential) {
            const auto* entry = reinterpret_cast<const PlayListMarkEntry*>(A_GetAt(pl->marks, i));
            if (!entry) return kBdnavMissingRecord;
            k.type = entry->mark_type;
            k.position = entry->ref_to_PlayItem_id;
            k.timeStamp = entry->mark_time_stamp;
        } else {
            const PlayItem* p = BDNAV_PlayItemAt(e, static_cast<uint16_t>(i));
            if (!p) return kBdnavFail;
            k.type = kMarkEntry;
            k.position = static_cast<uint16_t>(i);
            k.timeStamp = p->IN_time;
        }
        // Ordinals count separately for each kind, so BDNAV_FindMark can look up the n-th entry
        // mark or link point without regard to the other marks between them.
        if (k.type == kMarkEntry) k.ordinal = m.entryMarkCount++;
        if (k.type == kMarkLink) k.ordinal = m.linkPointCount++;
        k.playlistTime = MarkPlayListTime(e, k.position, k.timeStamp);
        ++m.markCount;
    }
    return kBdnavOk;
}

// The application type is stored in the clip information, not in the playlist, so the first play
// item's clip is loaded for that one byte and unloaded again.
uint32_t ReadApplicationType(BdnavEngine* e) {
    const PlayListFile* pl = e->manager.playlist;
    const auto* first = reinterpret_cast<const PlayItem*>(A_GetAt(pl->playItems, 0));
    if (!first) return kBdnavFail;
    // The sixth byte stays zero and ends the string for atoi; the clip name is read only as five
    // digits.
    char digits[6] = {};
    for (int i = 0; i < 5; ++i) {
        if (first->Clip_Information_file_name[i] < '0' ||
            first->Clip_Information_file_name[i] > '9')
            return kBdnavFail;
        digits[i] = first->Clip_Information_file_name[i];
    }
    ClipInfoFile* clip = CLPI_Load(e->files, std::atoi(digits));
    if (!clip) return kBdnavFail;
    const uint8_t type = clip->application_type;
    CLPI_Unload(clip);
    const auto* sub = reinterpret_cast<const SubPath*>(A_GetAt(pl->subPaths, 0));
    switch (type) {
        case 1:
            e->manager.applicationType = kAppMovie;
            return kBdnavOk;
        case 2:
            e->manager.applicationType = kAppTimeSlideshow;
            return kBdnavOk;
        case 3:
            // Type 3 splits on the first sub path: type 2 there means a slideshow with its own
            // audio, which changes how playback handles marks and times.
            e->manager.applicationType =
                sub && sub->SubPath_type == 2 ? kAppBrowsableWithAudio : kAppBrowsableSlideshow;
            return kBdnavOk;
        default:
            return kBdnavMissingRecord;
    }
}

}  // namespace

// Works on a half-built manager too, since freeing null does nothing. Mark pointers handed out by
// BDNAV_FindMark point into the freed table and must not be used afterwards. The playlist pointer
// is dropped here without an unload.
void BDNAV_ResetManager(BdnavEngine* e) {
    BDNAV_CloseReader(&e->reader);
    BdnavPlayItemManager& m = e->manager;
    std::free(m.order);
    std::free(m.starts);
    std::free(m.marks);
    m = BdnavPlayItemManager{};
}

const STN_table_SS* BDNAV_StereoTableAt(const BdnavEngine* e, uint16_t position) {
    const BdnavPlayItemManager& m = e->manager;
    if (!m.stereoscopic || !m.playlist || position >= m.orderCount || !m.order) return nullptr;
    return reinterpret_cast<const STN_table_SS*>(
        A_GetAt(m.playlist->stnTableSS, m.order[position]));
}

// Stream numbers count from 1, so number 0 means no entry and gives null.
const StnSsPg* BDNAV_StereoGraphicsAt(const BdnavEngine* e, uint16_t position, uint32_t number) {
    const STN_table_SS* ss = BDNAV_StereoTableAt(e, position);
    return ss && number ? reinterpret_cast<const StnSsPg*>(A_GetAt(ss->pgs, number - 1)) : nullptr;
}

void BDNAV_UpdateGraphicsSlotKind(BdnavEngine* e) {
    BdnavPlayItemManager& m = e->manager;
    m.graphicsSlotKind = kKindGraphics;
    const uint32_t* reg = e->regs.psr;
    // The mode sits in bits 1 and 2, above the enable bit: a register value of 5 gives mode 2.
    const uint32_t mode = reg[kRegStereoOutput] >> 1 & 3;
    // The display modes follow the first play item's stereoscopic graphics entry.
    const StnSsPg* pg = BDNAV_StereoGraphicsAt(e, 0, reg[kRegGraphics] & 0xFFF);
    if (!pg) return;
    if (mode == 2 && (pg->flags & kSsTop)) m.graphicsSlotKind = kKindGraphicsMode2;
    if (mode == 3 && (pg->flags & kSsBottom)) m.graphicsSlotKind = kKindGraphicsMode3;
}

// Null covers a missing playlist, a position past the order and a missing record alike, so callers
// must test the result.
const PlayItem* BDNAV_PlayItemAt(const BdnavEngine* e, uint16_t position) {
    const BdnavPlayItemManager& m = e->manager;
    if (!m.playlist || position >= m.orderCount || !m.order) return nullptr;
    return reinterpret_cast<const PlayItem*>(A_GetAt(m.playlist->playItems, m.order[position]));
}

uint64_t BDNAV_PositionStart(const BdnavEngine* e, uint16_t position) {
    const BdnavPlayItemManager& m = e->manager;
    if (!m.starts) return 0;
    // The table has one entry more than the order, holding the total. Durations 100 and 50 give
    // {0, 100, 150}, and a position past the end gets 150.
    return m.starts[position < m.orderCount ? position : m.orderCount];
}

uint32_t BDNAV_PositionOfTime(const BdnavEngine* e, uint64_t time, uint16_t* position,
                              uint64_t* offset) {
    uint64_t start = 0;
    for (uint16_t p = 0; p < e->manager.orderCount; ++p) {
        const uint64_t d = Duration(BDNAV_PlayItemAt(e, p));
        // The end is exclusive: with durations 100 and 50, time 100 is position 1 at offset 0 and
        // time 150 is not found. The outputs are written only on a match.
        if (time < start + d) {
            *position = p;
            *offset = time - start;
            return kBdnavOk;
        }
        start += d;
    }
    return kBdnavNotFound;
}

uint64_t BDNAV_PlayListDuration(const BdnavEngine* e) {
    const BdnavPlayItemManager& m = e->manager;
    uint64_t sum = 0;
    for (uint16_t i = 0; m.playlist && i < m.orderCount; ++i)
        sum += Duration(reinterpret_cast<const PlayItem*>(A_GetAt(m.playlist->playItems, i)));
    return sum;
}

uint32_t BDNAV_FindMark(const BdnavEngine* e, uint16_t kind, uint16_t number,
                        const BdnavMark** mark) {
    const BdnavPlayItemManager& m = e->manager;
    // For any kind, the number is the index in the mark table; below, it is the ordinal among
    // marks of the requested kind.
    if (kind == kMarkAny) {
        if (number >= m.markCount) return kBdnavNoMark;
        *mark = &m.marks[number];
        return kBdnavOk;
    }
    if (kind == kMarkEntry && m.playlist->PlayList_playback_type != kSequential &&
        m.playlist->PlayList_playback_type != 0)
        return kBdnavNoMark;
    if (kind != kMarkEntry && kind != kMarkLink) return kBdnavNoMark;
    for (uint16_t i = 0; i < m.markCount; ++i) {
        if (m.marks[i].type == kind && m.marks[i].ordinal == number) {
            *mark = &m.marks[i];
            return kBdnavOk;
        }
    }
    return kBdnavNoMark;
}

// Type 0 returns a table index, the last entry whose time is not past the given one. Other types
// return an ordinal: entry marks at 0, 100 and 200 with time 150 count 2 and give 1. 0xFFFF means
// none.
uint16_t BDNAV_MarkInForce(const BdnavEngine* e, uint64_t time, uint8_t type) {
    const BdnavPlayItemManager& m = e->manager;
    uint16_t found = 0xFFFF;
    uint16_t count = 0;
    for (uint16_t i = 0; i < m.markCount; ++i) {
        if (m.marks[i].playlistTime > time) continue;
        if (type == 0)
            found = i;
        else if (m.marks[i].type == type)
            ++count;
    }
    if (type == 0) return found;
    return count ? static_cast<uint16_t>(count - 1) : 0xFFFF;
}

uint32_t BDNAV_LayOut(BdnavEngine* e, PlayListFile* playlist) {
    BDNAV_ResetManager(e);
    if (!playlist) return kBdnavCannotOpen;
    BdnavPlayItemManager& m = e->manager;
    m.playlist = playlist;
    // Without a set seed the clock in seconds is used, so only a set seed makes the order
    // repeatable.
    Generator g{e->seedSet ? e->seed : static_cast<uint32_t>(std::time(nullptr))};
    const uint16_t items = playlist->number_of_PlayItems;
    const uint8_t type = playlist->PlayList_playback_type;
    m.orderCount = type == kRandom || type == kShuffle ? playlist->playback_count : items;
    uint32_t result = kBdnavOk;
    if (m.orderCount) {
        m.order = static_cast<uint16_t*>(std::calloc(m.orderCount, sizeof(uint16_t)));
        if (!m.order) result = kBdnavFail;
    }
    if (m.order) {
        bool filled = true;
        if (type == kRandom)
            filled = FillRandom(m.order, m.orderCount, items, g);
        else if (type == kShuffle)
            filled = FillShuffle(m.order, m.orderCount, items, g);
        else
            for (uint16_t i = 0; i < m.orderCount; ++i) m.order[i] = i;
        // A failed fill leaves a zero count along with the null order, so loops over the positions
        // do nothing.
        if (!filled) {
            std::free(m.order);
            m.order = nullptr;
            m.orderCount = 0;
        }
        for (uint16_t i = 0; i < m.orderCount; ++i)
            if (m.order[i] >= items && type != kSequential && type != 0) result = kBdnavFail;
    }
    // Starts are summed once, so a long play order costs no quadratic time.
    if (result == kBdnavOk) {
        // The zeroed first entry is the start of position 0, and the extra last one receives the
        // total.
        m.starts = static_cast<uint64_t*>(std::calloc(size_t{m.orderCount} + 1, sizeof(uint64_t)));
        if (!m.starts) result = kBdnavFail;
        for (uint16_t p = 0; m.starts && p < m.orderCount; ++p)
            m.starts[p + 1] = m.starts[p] + Duration(BDNAV_PlayItemAt(e, p));
    }
    // Marks come after the starts because their playlist times are computed from them.
    if (result == kBdnavOk) result = BuildMarks(e);
    const uint32_t* reg = e->regs.psr;
    m.stereoscopic = (reg[kRegProfile] & kStereoProfile) && (reg[kRegStereoOutput] & 1) &&
                     (reg[kRegStereoDisplay] & 1) && A_GetSize(playlist->stnTableSS) > 0;
    BDNAV_UpdateGraphicsSlotKind(e);
    if (result == kBdnavOk) result = ReadApplicationType(e);
    if (result == kBdnavOk) return kBdnavOk;
    // The reset also releases what earlier steps built, so a failed layout leaves an empty
    // manager.
    BDNAV_ResetManager(e);
    return result;
}

bool BDNAV_PlayListTimeOf(const BdnavEngine* e, uint16_t position, uint64_t offset,
                          uint64_t* time) {
    const PlayItem* p = BDNAV_PlayItemAt(e, position);
    // An offset equal to the duration is accepted here, although BDNAV_PositionOfTime assigns that
    // time to a later position.
    if (!p || offset > Duration(p)) return false;
    *time = BDNAV_PositionStart(e, position) + offset;
    return true;
}

const SubPath* BDNAV_SubPathAt(const BdnavEngine* e, uint32_t id) {
    const PlayListFile* pl = e->manager.playlist;
    if (!pl) return nullptr;
    // Ids run on from the main list into the extension's: with 2 main sub paths, id 3 is extension
    // entry 1.
    const uint32_t main = A_GetSize(pl->subPaths);
    if (id < main) return reinterpret_cast<const SubPath*>(A_GetAt(pl->subPaths, id));
    return reinterpret_cast<const SubPath*>(A_GetAt(pl->SubPath_extension.subPaths, id - main));
}

uint32_t BDNAV_SubItemFor(const BdnavEngine* e, const SubPath* sub, uint16_t position, uint32_t t,
                          uint16_t* index) {
    (void)e;
    const uint32_t n = sub ? A_GetSize(sub->subPlayItems) : 0;
    for (uint32_t i = 0; i < n && i < 0xFFFF; ++i) {
        auto* s = reinterpret_cast<const SubPlayItem*>(A_GetAt(sub->subPlayItems, i));
        if (!s) continue;
        // A type 4 sub path also matches items synchronised to an earlier position; other types
        // need the exact one.
        const bool item = sub->SubPath_type == 4 ? s->sync_PlayItem_id <= position
                                                 : s->sync_PlayItem_id == position;
        // Signed 64-bit arithmetic keeps the sum from wrapping. Sync start 1000, IN 200 and OUT
        // 700 end at 1500, so time 1499 matches and 1500 moves on to the next sub play item.
        const int64_t end =
            int64_t{s->sync_start_PTS_of_PlayItem} + int64_t{s->OUT_time} - int64_t{s->IN_time};
        if (item && int64_t{t} < end) {
            *index = static_cast<uint16_t>(i);
            return kBdnavOk;
        }
    }
    return kBdnavFail;
}

// Reads exactly five characters and needs no terminator: "00012" gives 12. A character that is no
// digit gives 0xFFFFFFFF, which no five-digit name can reach.
uint32_t BDNAV_ClipNumber(const char* name) {
    uint32_t n = 0;
    for (int i = 0; i < 5; ++i) {
        if (name[i] < '0' || name[i] > '9') return 0xFFFFFFFFu;
        n = n * 10 + static_cast<uint32_t>(name[i] - '0');
    }
    return n;
}
