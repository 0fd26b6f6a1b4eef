// EP-map searches. Every walk is bounded by the coarse and fine counts; the
// parse has already refused fine references that do not rise.
#include "bddata/epmap.h"

#include "byte_reader.h"

using bddata::RecordAt;

namespace {

// Stands for "none found", since 0 is a real index.
constexpr uint32_t kNoEntry = 0xFFFFFFFFu;

// One EP table with its entry-point arithmetic.
struct Table {
    SeqArray* coarse = nullptr;
    SeqArray* fine = nullptr;
    uint32_t C = 0;
    uint32_t F = 0;

    // This and Fine answer null outside the counts, but Ref, Pts and Spn use the result unchecked.
    // Their callers must pass indexes already known to be inside the table.
    const EpCoarse* Coarse(uint32_t c) const {
        return c < C ? RecordAt<EpCoarse>(coarse, c) : nullptr;
    }
    const EpFine* Fine(uint32_t f) const { return f < F ? RecordAt<EpFine>(fine, f) : nullptr; }
    uint32_t Ref(uint32_t c) const { return Coarse(c)->ref_to_EP_fine_id; }
    // Fine entries are numbered through the whole table, and each coarse entry owns the run up to
    // the next reference. With references 0, 5 and 9 and F = 12, coarse entry 1 owns 5 to 8 and
    // the last one owns 9 to 11.
    uint32_t LastFine(uint32_t c) const { return c + 1 < C ? Ref(c + 1) - 1 : F - 1; }
    uint64_t Pts(uint32_t c, uint32_t f) const { return CLPI_EntryPts(Coarse(c), Fine(f)); }
    uint32_t Spn(uint32_t c, uint32_t f) const { return CLPI_EntrySpn(Coarse(c), Fine(f)); }
    bool Valid(uint32_t c, uint32_t f) const { return Coarse(c) && Fine(f); }
};

// The table borrows the clip's lists, so it must not be used after the clip is freed or parsed
// again.
uint32_t LoadTable(const ClipInfoFile* clip, uint32_t t, Table* out) {
    const CPI* map = CLPI_EpMap(clip);
    if (!map) return kEpNoTable;
    auto* table = RecordAt<EpTable>(map->epTables, t);
    if (!table) return kEpNoTable;
    out->coarse = table->coarse;
    out->fine = table->fine;
    out->C = A_GetSize(table->coarse);
    out->F = A_GetSize(table->fine);
    // With both counts above zero, C - 1 and F - 1 cannot wrap in the searches.
    if (out->C == 0 || out->F == 0) return kEpNoTable;
    // Hand-made records bypass the parse's checks: keep every reference inside.
    for (uint32_t c = 0; c < out->C; ++c)
        if (out->Ref(c) >= out->F || (c > 0 && out->Ref(c) <= out->Ref(c - 1))) return kEpNoTable;
    return kEpOk;
}

struct Stc {
    uint32_t spnStart, spnEnd;
    uint64_t ptsStart, ptsEnd;  // 90 kHz
    // The stored times, in 45 kHz units; the 90 kHz fields above are twice these.
    uint32_t start45, end45;
};

bool LoadStc(const ClipInfoFile* clip, uint32_t s, Stc* out) {
    if (!clip) return false;
    // Only the first ATC sequence is consulted, so s counts STC sequences within that one.
    auto* atc = RecordAt<AtcSequence>(clip->atcSequences, 0);
    auto* stc = atc ? RecordAt<StcSequence>(atc->stcSequences, s) : nullptr;
    if (!stc) return false;
    auto* next = s + 1 < A_GetSize(atc->stcSequences)
                     ? RecordAt<StcSequence>(atc->stcSequences, s + 1)
                     : nullptr;
    out->spnStart = stc->SPN_STC_start;
    // The end is inclusive. With starts 0 and 5000 in a clip of 12000 packets, the sequences cover
    // 0 to 4999 and 5000 to 11999.
    out->spnEnd = (next ? next->SPN_STC_start : clip->number_of_source_packets) - 1;
    out->start45 = stc->presentation_start_time;
    out->end45 = stc->presentation_end_time;
    // Widened before doubling, because a stored time of 0x80000000 or more would overflow 32 bits.
    out->ptsStart = uint64_t{stc->presentation_start_time} * 2;
    out->ptsEnd = uint64_t{stc->presentation_end_time} * 2;
    return true;
}

// The first entry point at or before pts (steps 2 to 5 of the IN-point search).
uint32_t FindByPts(const Table& tb, const Stc& stc, uint64_t pts, uint32_t* oc, uint32_t* of) {
    // Starts from the first coarse entry at or after the STC start, or from the last one when none
    // qualifies. Times restart between STC sequences, so times from before that packet cannot
    // simply be compared.
    uint32_t c0 = tb.C - 1;
    for (uint32_t c = 0; c < tb.C; ++c)
        if (tb.Coarse(c)->SPN_EP_coarse >= stc.spnStart) {
            c0 = c;
            break;
        }
    uint64_t first = tb.Pts(c0, tb.Ref(c0));
    if (first == pts) {
        *oc = c0;
        *of = tb.Ref(c0);
        return kEpOk;
    }
    if (pts < first) {
        // Nothing comes earlier in the table, so its first entry is returned although its time is
        // later than pts.
        if (c0 == 0) {
            *oc = 0;
            *of = 0;
            return kEpOk;
        }
        // The STC may begin in the middle of the previous coarse entry. Its fine entries before
        // spnStart are passed over without trusting their times, and the answer is the one before
        // the first later entry. If none is later, f ends at last + 1 and the answer is last.
        uint32_t c = c0 - 1, last = tb.LastFine(c), f = tb.Ref(c) + 1;
        for (; f <= last; ++f)
            if (tb.Spn(c, f) >= stc.spnStart && tb.Pts(c, f) > pts) break;
        *oc = c;
        *of = f - 1;
        return kEpOk;
    }
    for (uint32_t c = c0; c < tb.C; ++c) {
        // This coarse entry already lies beyond the STC or the wanted time, so the answer is the
        // last fine entry of the one before it.
        if (tb.Coarse(c)->SPN_EP_coarse >= stc.spnEnd || tb.Pts(c, tb.Ref(c)) > pts) {
            if (c == 0) return kEpNotFound;
            *oc = c - 1;
            *of = tb.LastFine(c - 1);
            return kEpOk;
        }
        uint32_t last = tb.LastFine(c);
        for (uint32_t f = tb.Ref(c) + 1; f <= last; ++f)
            if (tb.Spn(c, f) > stc.spnEnd || tb.Pts(c, f) > pts) {
                *oc = c;
                *of = f - 1;
                return kEpOk;
            }
        // The last coarse entry owns everything up to F - 1, so a time later than all entries ends
        // here with the final one.
        if (last == tb.F - 1) {
            *oc = c;
            *of = tb.F - 1;
            return kEpOk;
        }
    }
    return kEpNotFound;
}

// The OUT-point search (mode 0).
uint32_t SearchOut(const Table& tb, const Stc& stc, uint64_t pts, uint64_t* outPts,
                   uint32_t* outSpn, int flag) {
    uint32_t k = kNoEntry;
    // There is no break, so k ends as the last coarse entry that starts before the STC's final
    // packet.
    for (uint32_t c = 0; c < tb.C; ++c)
        if (tb.Coarse(c)->SPN_EP_coarse < stc.spnEnd) k = c;
    if (k == kNoEntry) return kEpNotFound;
    uint32_t lastValid = tb.Ref(k);
    for (uint32_t f = tb.LastFine(k); f > tb.Ref(k); --f)
        if (tb.Spn(k, f) < stc.spnEnd) {
            lastValid = f;
            break;
        }
    auto put = [&](uint32_t c, uint32_t f) {
        *outPts = tb.Pts(c, f);
        *outSpn = tb.Spn(c, f);
        return kEpOk;
    };
    // Used when no entry point follows pts: the STC's own end time and last packet stand in for
    // one.
    auto putEnd = [&] {
        *outPts = uint64_t{stc.end45} * 2;
        *outSpn = stc.spnEnd;
        return kEpOk;
    };
    if (tb.Pts(k, lastValid) < pts) return flag ? put(k, lastValid) : putEnd();
    uint32_t k2 = kNoEntry;
    // Counts down from k to 0 inclusive; the test before the decrement keeps the unsigned index
    // from wrapping inside the body.
    for (uint32_t c = k + 1; c-- > 0;) {
        uint64_t first = tb.Pts(c, tb.Ref(c));
        if (flag && first == pts) return put(c, tb.Ref(c));
        // The comparison is strict so that, with flag 0, stepping one entry forward from here
        // reaches the first entry at or after pts.
        if (first < pts) {
            k2 = c;
            break;
        }
    }
    if (k2 == kNoEntry) return kEpNotFound;
    uint32_t fl = tb.LastFine(k2);
    if (tb.Pts(k2, fl) < pts) {
        if (k2 + 1 == tb.C) return putEnd();
        return flag ? put(k2, fl) : put(k2 + 1, fl + 1);
    }
    // Fine indexes run through the whole table, so the limit found for k also holds for an earlier
    // k2.
    uint32_t top = fl < lastValid ? fl : lastValid;
    uint32_t f = tb.Ref(k2);
    for (uint32_t i = tb.Ref(k2) + 1; i <= top; ++i)
        if (tb.Pts(k2, i) < pts) f = i;
    // With entries at 1024, 1536 and 2048 and pts 1600, f stops at 1536. Flag 0 then returns the
    // next entry, 2048.
    if (!flag || !tb.Valid(k2, f + 1)) return put(k2, tb.Valid(k2, f + 1) ? f + 1 : f);
    // Tie-break: a next entry point within 200 ticks after the previous time wins.
    const uint64_t prev = *outPts, at = tb.Pts(k2, f), after = tb.Pts(k2, f + 1);
    // outPts is also an input here: it must hold the previous time when flag is set. With previous
    // 2000, at 1536 and after 2048, the gaps are 464 and 48, so the later entry is chosen. If
    // after lies before the previous time, the unsigned difference is huge and the test fails.
    if (at != 0 && at < prev && after - prev < prev - at && after - prev < 200)
        return put(k2, f + 1);
    return put(k2, f);
}

// Tests the four bits just above the two that ReadCpi takes for the coarse count.
bool IsVideoEntry(const EpStreamEntry* e) { return ((e->stored[1] >> 2) & 0x0F) == 1; }

}  // namespace

uint32_t EPMAP_FindStream(const ClipInfoFile* clip, uint16_t pid, uint32_t* t) {
    const CPI* map = CLPI_EpMap(clip);
    if (!map || !t || map->length == 0 || (map->type[1] & 0x0F) != 1) return kEpBadArgument;
    const uint32_t n = A_GetSize(map->streamEntries);
    if (n == 0) return kEpNoTable;
    uint32_t video = kNoEntry;
    for (uint32_t i = 0; i < n; ++i) {
        auto* e = RecordAt<EpStreamEntry>(map->streamEntries, i);
        if (video == kNoEntry && IsVideoEntry(e)) video = i;
        // A sole entry that is not video answers for every pid; otherwise the pid must match
        // exactly.
        if (e->stream_PID == pid || (n == 1 && !IsVideoEntry(e))) {
            *t = i;
            return kEpOk;
        }
    }
    bool secondary = (pid >= 0x1100 && pid <= 0x111F) || (pid >= 0x1A00 && pid <= 0x1A1F) ||
                     (pid >= 0x1B00 && pid <= 0x1B1F);
    // In application type 7, a pid from these ranges without its own entry borrows the first video
    // table, or table 0 when no entry is video.
    if (clip->application_type == 7 && secondary) {
        *t = video == kNoEntry ? 0 : video;
        return kEpOk;
    }
    return kEpNoTable;
}

uint32_t EPMAP_GetStcRange(const ClipInfoFile* clip, uint32_t s, uint32_t* spnStart,
                           uint32_t* spnEnd, uint32_t* ptsStart45, uint32_t* ptsEnd45) {
    Stc stc;
    if (!LoadStc(clip, s, &stc)) return kEpNotFound;
    if (spnStart) *spnStart = stc.spnStart;
    if (spnEnd) *spnEnd = stc.spnEnd;
    if (ptsStart45) *ptsStart45 = stc.start45;
    if (ptsEnd45) *ptsEnd45 = stc.end45;
    return kEpOk;
}

uint32_t EPMAP_FindBySpn(const ClipInfoFile* clip, uint32_t t, uint32_t s, uint32_t spn,
                         uint32_t* oc, uint32_t* of) {
    Stc stc;
    if (!oc || !of) return kEpBadArgument;
    if (!LoadStc(clip, s, &stc) || spn < stc.spnStart || spn > stc.spnEnd) return kEpNotFound;
    Table tb;
    if (uint32_t r = LoadTable(clip, t, &tb)) return r;
    uint32_t c = kNoEntry;
    for (uint32_t i = 0; i < tb.C && tb.Coarse(i)->SPN_EP_coarse <= spn; ++i) c = i;
    if (c == kNoEntry) return kEpNotFound;
    uint32_t f = tb.Ref(c), last = tb.LastFine(c);
    for (uint32_t i = f + 1; i <= last && tb.Fine(i)->SPN_EP_fine <= (spn & 0x1FFFF); ++i) f = i;
    uint32_t at = tb.Spn(c, f);
    // The nearest entry point may precede the STC when spn lies before the first one inside it;
    // such an entry is not reported.
    if (at < stc.spnStart || at > stc.spnEnd) return kEpNotFound;
    *oc = c;
    *of = f;
    return kEpOk;
}

uint32_t EPMAP_FindByPts(const ClipInfoFile* clip, uint32_t t, uint32_t s, uint64_t pts,
                         uint32_t* c, uint32_t* f) {
    Stc stc;
    if (!c || !f || !LoadStc(clip, s, &stc) || pts < stc.ptsStart || pts > stc.ptsEnd)
        return kEpBadArgument;
    Table tb;
    if (uint32_t r = LoadTable(clip, t, &tb)) return r;
    return FindByPts(tb, stc, pts, c, f);
}

namespace {
uint32_t CheckEntry(const ClipInfoFile* clip, uint32_t t, uint32_t c, uint32_t f, Table* tb) {
    if (uint32_t r = LoadTable(clip, t, tb)) return r;
    // The fine entry must belong to the coarse one, since the high bits of its time and packet
    // number come from there. With references 0, 5 and 9, the pair (1, 7) passes and (1, 9) is
    // refused.
    if (c >= tb->C || f < tb->Ref(c) || f > tb->LastFine(c)) return kEpIndexRange;
    return kEpOk;
}
}  // namespace

uint32_t EPMAP_GetEntrySpn(const ClipInfoFile* clip, uint32_t t, uint32_t c, uint32_t f,
                           uint32_t* spn) {
    Table tb;
    if (uint32_t r = CheckEntry(clip, t, c, f, &tb)) return r;
    if (spn) *spn = tb.Spn(c, f);
    return kEpOk;
}

uint32_t EPMAP_GetEntryPts(const ClipInfoFile* clip, uint32_t t, uint32_t c, uint32_t f,
                           uint64_t* pts) {
    Table tb;
    if (uint32_t r = CheckEntry(clip, t, c, f, &tb)) return r;
    if (pts) *pts = tb.Pts(c, f);
    return kEpOk;
}

uint32_t EPMAP_GetEntrySpnRange(const ClipInfoFile* clip, uint32_t t, uint32_t c, uint32_t f,
                                uint32_t* first, uint32_t* last) {
    Table tb;
    if (uint32_t r = CheckEntry(clip, t, c, f, &tb)) return r;
    uint32_t end;
    // An entry reaches to the packet before the next entry point, which may be the first of the
    // next coarse entry, where f + 1 is still the right index. Entries at packets 100 and 450 give
    // the range 100 to 449; the final entry runs to the end of the clip.
    if (f < tb.LastFine(c))
        end = tb.Spn(c, f + 1) - 1;
    else if (c + 1 < tb.C)
        end = tb.Spn(c + 1, f + 1) - 1;
    else
        end = clip->number_of_source_packets - 1;
    if (first) *first = tb.Spn(c, f);
    if (last) *last = end;
    return kEpOk;
}

uint32_t EPMAP_SearchEntry(const ClipInfoFile* clip, uint32_t t, uint32_t s, int mode, uint64_t pts,
                           uint64_t* outPts, uint32_t* outSpn, int flag) {
    Stc stc;
    if (!outPts || !outSpn || !LoadStc(clip, s, &stc) || pts < stc.ptsStart || pts > stc.ptsEnd)
        return kEpBadArgument;
    Table tb;
    if (uint32_t r = LoadTable(clip, t, &tb)) return r;
    // Mode 0 also reads outPts when flag is set, so the caller fills it beforehand. Other modes
    // ignore flag and find an entry by the IN-point search.
    if (mode == 0) return SearchOut(tb, stc, pts, outPts, outSpn, flag);
    uint32_t c = 0, f = 0;
    if (uint32_t r = FindByPts(tb, stc, pts, &c, &f)) return r;
    if (!tb.Valid(c, f)) return kEpNotFound;
    *outPts = tb.Pts(c, f);
    *outSpn = tb.Spn(c, f);
    return kEpOk;
}

uint32_t EPMAP_NextAngleChange(const ClipInfoFile* clip, uint16_t pid, uint32_t s, uint64_t* pts) {
    uint32_t t = 0, c = 0, f = 0;
    if (!pts || EPMAP_FindStream(clip, pid, &t) != kEpOk ||
        EPMAP_FindByPts(clip, t, s, *pts, &c, &f) != kEpOk)
        return kEpNotFound;
    Table tb;
    if (LoadTable(clip, t, &tb) != kEpOk) return kEpNotFound;
    uint32_t angle = kNoEntry;
    // The entry that pts falls in is left out, even if it is an angle change point itself. The
    // scan crosses coarse entries up to the end of the table.
    for (uint32_t i = f + 1; i < tb.F; ++i)
        if (tb.Fine(i)->is_angle_change_point) {
            angle = i;
            break;
        }
    if (angle == kNoEntry) return kEpNotFound;
    // Counts the coarse entries that start at or before the found one; the last of them owns it.
    // With references 0, 5 and 9 and angle 7 the count is 2, so coarse entry 1 supplies the high
    // bits.
    uint32_t owner = 0;
    while (owner < tb.C && tb.Ref(owner) <= angle) ++owner;
    if (owner == 0) return kEpNoTable;
    *pts = tb.Pts(owner - 1, angle);
    return kEpOk;
}

uint32_t EPMAP_CoarseOfFine(const ClipInfoFile* clip, uint32_t t, uint32_t f, uint32_t* c) {
    Table tb;
    if (!c) return kEpBadArgument;
    if (uint32_t r = LoadTable(clip, t, &tb)) return r;
    for (uint32_t i = 0; i < tb.C; ++i) {
        bool last = i + 1 == tb.C;
        if (tb.Ref(i) == f || (tb.Ref(i) < f && (last ? f < tb.F : f < tb.Ref(i + 1)))) {
            *c = i;
            return kEpOk;
        }
    }
    // No coarse entry owns it: say so rather than leave the output untouched with success.
    return kEpNotFound;
}
