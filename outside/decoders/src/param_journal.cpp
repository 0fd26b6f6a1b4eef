/*
 * Keeps a bounded history of parameter calls as flat copies, so it can be read after the caller's
 * records are gone. Record picks the struct from the code, a Fields overload flattens it through
 * Put, and CountNodes measures linked lists. Nothing here locks: the video decoder makes its calls
 * to Record, Count and Get under its m_csInfo.
 */
#include "param_journal.h"

#include <new>

namespace outside_decoders {

namespace {

// At this limit the oldest entry goes for each new one, so an index held by a reader then names
// the following entry.
constexpr size_t kMaxEntries = 4096;
constexpr int kMaxNodes = 100000;  // a list this long is taken as a loop

// Appends at fieldCount and drops whatever would pass the 18 slots of an entry.
void Put(VDJournalEntry* e, std::initializer_list<INT32> fields) {
    for (INT32 f : fields)
        if (e->fieldCount < 18) e->fields[e->fieldCount++] = f;
}

// Counts the first node too. A list that loops back on itself ends at kMaxNodes instead of never.
template <typename Node>
void CountNodes(const Node* first, VDJournalEntry* e) {
    for (const Node* n = first; n && e->nodeCount < kMaxNodes; n = n->next) ++e->nodeCount;
}

// The first record's fields in declaration order, pointer slots as 0.
void Fields(const VDAspectRecord& r, VDJournalEntry* e) {
    Put(e, {r.aspectX, r.aspectY, r.operate, r.fillColour});
}
void Fields(const VDMaskoutRecord& r, VDJournalEntry* e) {
    Put(e, {r.left, r.top, r.width, r.height, r.alpha, r.colour, r.opaque});
}
void Fields(const VDTrimRecord& r, VDJournalEntry* e) {
    Put(e, {r.left, r.top, r.width, r.height});
}
void Fields(const VDMarginRecord& r, VDJournalEntry* e) {
    Put(e, {r.left, r.top, r.right, r.bottom, r.fillColour});
}
void Fields(const VDLogoNode& r, VDJournalEntry* e) {
    Put(e, {0, r.size, r.type, r.x, r.y, r.width, r.height, r.alpha, 0, 0});
    CountNodes(&r, e);
}
void Fields(const VDMosaicNode& r, VDJournalEntry* e) {
    Put(e, {r.x, r.y, r.width, r.height, r.density, 0, r.style, r.begin, r.end});
    CountNodes(&r, e);
}
void Fields(const VDTimedImageNode& r, VDJournalEntry* e) {
    Put(e, {0, r.size, r.type, r.x, r.y, r.width, r.height, r.alpha, r.startMs, r.endMs, 0});
    CountNodes(&r, e);
}
// Fills exactly the 18 slots Put allows; a further field would be dropped silently.
void Fields(const VDTextOverlayNode& r, VDJournalEntry* e) {
    Put(e, {0, r.textLength, 0, r.fontNameLength, r.fontSize, r.fontColour, r.fontAlpha,
            r.backColour, r.backAlpha, r.x, r.y, r.width, r.height, r.destWidth, r.destHeight,
            r.startTime, r.endTime, 0});
    CountNodes(&r, e);
}

template <typename T>
void FieldsOf(const void* in, VDJournalEntry* e) {
    Fields(*static_cast<const T*>(in), e);
}

}  // namespace

// The code alone decides how in is read, so the caller must pass the struct that belongs to it.
void CParamJournal::Record(DWORD code, const void* in) {
    if (entries_.size() >= kMaxEntries) entries_.erase(entries_.begin());
    VDJournalEntry e = {};
    e.code = code;
    e.hadInput = in != nullptr;
    if (in) {
        switch (code) {
            case VDPARAM_INIT:
                e.fields[0] = *static_cast<const INT32*>(in);
                e.fieldCount = 1;
                break;
            case VDPARAM_ASPECT:
                FieldsOf<VDAspectRecord>(in, &e);
                break;
            case VDPARAM_MASKOUT:
                FieldsOf<VDMaskoutRecord>(in, &e);
                break;
            case VDPARAM_TRIMOUT:
                FieldsOf<VDTrimRecord>(in, &e);
                break;
            case VDPARAM_BLACK_MARGIN:
                FieldsOf<VDMarginRecord>(in, &e);
                break;
            case VDPARAM_LOGOS:
                FieldsOf<VDLogoNode>(in, &e);
                break;
            case VDPARAM_MOSAICS:
                FieldsOf<VDMosaicNode>(in, &e);
                break;
            case VDPARAM_CUT_IMAGES:
                FieldsOf<VDTimedImageNode>(in, &e);
                break;
            case VDPARAM_TEXT_OVERLAYS:
                FieldsOf<VDTextOverlayNode>(in, &e);
                break;
            // The record's layout is not known for other codes, so only the code and whether a
            // pointer came are kept.
            default:
                break;
        }
    }
    // Out of memory loses this entry only; the exception must not leave through the COM method
    // that called.
    try {
        entries_.push_back(e);
    } catch (const std::bad_alloc&) {
    }
}

bool CParamJournal::Get(LONG index, VDJournalEntry* entry) const {
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return false;
    *entry = entries_[static_cast<size_t>(index)];
    return true;
}

}  // namespace outside_decoders
