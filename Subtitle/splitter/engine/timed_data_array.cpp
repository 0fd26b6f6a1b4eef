// One track: sort and normalise after parsing, fetch by index and lookup by
// time (with merging of overlapping entries) at playback.
#include <algorithm>
#include <new>
#include <vector>

#include "subtitle/timed_data.h"

// Holds a track's entries in one list, where slot 0 is a working copy and the real entries start
// at slot 1. InitEmpty makes the pool and slot 0, NewEntry appends, and SortAndNormalise has to
// run before Find, whose binary search relies on start order. Find and GetEntry copy the chosen
// entry into slot 0 and record currentIndex and currentTime, which IsVisible then reads. The track
// owns its entries and the pool they share.
CTimedDataArray::~CTimedDataArray() {
    for (int32_t i = 0; i < entries_.Length(); ++i) delete At(i);
    delete pool_;
}

int CTimedDataArray::InitEmpty() {
    if (entries_.Length() > 0) return 0;
    if (!factory) return 2;
    if (!pool_) {
        pool_ = new (std::nothrow) CStringPool;
        if (!pool_ || pool_->Init() != 0) {
            delete pool_;
            pool_ = nullptr;
            return 4;
        }
    }
    return NewEntry() ? 0 : 4;
}

CTimedData* CTimedDataArray::NewEntry() {
    if (!factory || !pool_) return nullptr;
    CTimedData* e = factory->CreateTimedData();
    if (!e) return nullptr;
    e->SetPool(pool_);
    if (entries_.Push(e) != 0) {
        delete e;
        return nullptr;
    }
    return e;
}

void CTimedDataArray::Sort() {
    const int32_t n = entries_.Length();
    // Slot 0 is not sorted, so two real entries, and thus three slots, are needed before there is
    // any order to set.
    if (n < 3) return;
    std::vector<CTimedData*> v;
    v.reserve(size_t(n - 1));
    for (int32_t i = 1; i < n; ++i) v.push_back(At(i));
    // The sort is stable, so entries with equal starts keep the order they were added in, and
    // Normalise joins their lines in that order.
    std::stable_sort(v.begin(), v.end(), [](const CTimedData* a, const CTimedData* b) {
        return a->GetStart() < b->GetStart();
    });
    for (int32_t i = 1; i < n; ++i) entries_.Set(i, v[size_t(i - 1)]);
}

void CTimedDataArray::DestroyEntry(int32_t index) {
    delete At(index);
    entries_.RemoveAt(index);
}

void CTimedDataArray::Normalise() {
    // The last entry is only ever looked at as r. Its duration is not needed in longestDuration,
    // because Merge applies that limit to entries before the current one.
    for (int32_t i = 1; i < entries_.Length() - 1;) {
        CTimedData* q = At(i);
        CTimedData* r = At(i + 1);
        if (r->GetStart() == q->GetStart() && r->GetEnd() == q->GetEnd()) {
            q->AppendLines(*r);
            DestroyEntry(i + 1);
            NoteTextLength(q->TextLength() + 1);
            // The index stays put after a join, so a run of several equal intervals folds into its
            // first entry.
            continue;
        }
        // With raw starts of 1000 and 3000, an end of 0 becomes 2999. Entries with equal starts
        // are left open, since the end would fall before the start.
        if (q->GetEnd() == 0 && q->GetStart() < r->GetStart()) {
            // Open entries end where the next one starts (in the entry's own unit).
            q->SetRaw(q->RawStart(), r->RawStart() - 1);
        }
        if (q->GetEnd() > q->GetStart() && q->GetEnd() - q->GetStart() > longestDuration)
            longestDuration = q->GetEnd() - q->GetStart();
        // An entry's data may not run into the next one's: positions 100 and 160 cut a size of 80
        // down to 60.
        if (r->dataPos > q->dataPos && r->dataPos - q->dataPos < q->dataSize)
            q->dataSize = r->dataPos - q->dataPos;
        ++i;
    }
}

void CTimedDataArray::SortAndNormalise() {
    Sort();
    Normalise();
}

// Overwrites slot 0 with the entry's times, kind, data range and line ids, leaving the entry
// itself unchanged. An index below 1 blanks slot 0 instead.
int CTimedDataArray::LoadCurrent(int32_t index) {
    CTimedData* s = At(0);
    if (!s) return 5;
    if (index < 1) {
        s->SetRaw(0, 0);
        s->ClearLines();
        s->kind = TIMED_TEXT;
        s->dataPos = s->dataSize = 0;
        return 0;
    }
    CTimedData* e = At(index);
    if (!e) return 2;
    s->SetRaw(e->RawStart(), e->RawEnd());
    s->kind = e->kind;
    s->dataPos = e->dataPos;
    s->dataSize = e->dataSize;
    return s->CopyLines(*e);
}

// Index 0 returns slot 0 as the last lookup left it, merged lines included. A real index reloads
// slot 0 with that entry alone and moves the current time to its start. Either way the caller gets
// slot 0, which the next lookup overwrites.
CTimedData* CTimedDataArray::GetEntry(int32_t index) {
    const int32_t n = entries_.Length();
    if (n == 0 || index < 0 || index >= n || !At(0)) return nullptr;
    if (index == 0) return At(0);
    if (LoadCurrent(index) != 0) return nullptr;
    currentIndex = index;
    currentTime = At(index)->GetStart();
    return At(0);
}

// Tests the times in slot 0 even when the current index is passed, because a merge may have
// changed them there. An end of 0 means the entry stays open.
bool CTimedDataArray::IsVisible(int32_t index) const {
    if (index != 0 && index != currentIndex) return false;
    const CTimedData* s = At(0);
    if (!s) return false;
    return s->GetStart() <= currentTime && (s->GetEnd() == 0 || s->GetEnd() >= currentTime);
}

int CTimedDataArray::RemoveEntry(int32_t index) {
    if (index < 0 || index >= entries_.Length()) return 2;
    if (index == currentIndex) {
        if (IsVisible(index)) currentTime = 0;
        currentIndex = 0;
    }
    DestroyEntry(index);
    return 0;
}

namespace {
// A time equal to the end still counts as inside the entry, and an end of 0 is never over.
bool Over(const CTimedData* e, uint32_t t) { return e->GetEnd() != 0 && e->GetEnd() < t; }
}  // namespace

int CTimedDataArray::Find(uint32_t t, int32_t* index) {
    const int32_t n = entries_.Length();
    if (n == 0) {
        if (index) *index = -2;
        return 5;
    }
    // Only slot 0 exists, so it is blanked and the call succeeds with an index of -2.
    if (n == 1) {
        if (index) *index = -2;
        LoadCurrent(-2);
        currentTime = t;
        return 0;
    }
    const int32_t last = n - 1;
    int32_t found = -1;
    int32_t low = 1, high = last;
    if (t < At(1)->GetStart()) {
        found = 1;
    } else if (currentIndex >= 1 && currentIndex <= last) {
        // The previous hit is tried first. While the time is inside its interval it is kept, even
        // if a later entry has started too; otherwise its index narrows the search from one side.
        const CTimedData* c = At(currentIndex);
        if (c->GetStart() <= t && (currentIndex == last || t < c->GetEnd()))
            found = currentIndex;
        else if (t < c->GetStart())
            high = currentIndex;
        else if (t == c->GetStart())
            found = currentIndex;
        else
            low = currentIndex;
    }
    if (found < 0) {
        if (t < At(low)->GetStart()) {
            found = low;
        } else {
            while (low <= high) {
                const int32_t mid = (low + high) / 2;
                const uint32_t ms = At(mid)->GetStart();
                // This test comes before mid + 1 is read, since the last entry has no follower.
                // The search gets here only once low has reached the last entry, and by then t is
                // at or after its start.
                if (mid == last) {
                    found = mid;
                    break;
                }
                if (t < ms) {
                    high = mid - 1;
                } else if (t == ms || t < At(mid + 1)->GetStart()) {
                    found = mid;
                    break;
                } else {
                    low = mid + 1;
                }
            }
        }
    }
    if (found < 0) {
        if (index) *index = -2;
        return 1;
    }
    const CTimedData* f = At(found);
    // The entry found may have ended before t. If the next one has not started yet, it is chosen:
    // with 1000-2000 and 5000-6000, t = 3000 loads the second entry while currentTime stays 3000,
    // so IsVisible says no. Otherwise t moves back to the end of the entry found.
    if (Over(f, t)) {
        if (found == last || At(found + 1)->GetStart() <= t)
            t = f->GetEnd();
        else
            found = found + 1;
    }
    currentIndex = found;
    const int status = LoadCurrent(found);
    if (status != 0) {
        if (index) *index = -1;
        return status;
    }
    currentTime = t;
    if (merge) Merge(t);
    if (index) *index = found;
    return 0;
}

// Rebuilds the lines and times of slot 0 from the entries that are not over at T: the current one
// and earlier ones still running. LoadCurrent must have filled slot 0 first, because kind and data
// range are not set here.
void CTimedDataArray::Merge(uint32_t T) {
    const int32_t c = currentIndex;
    const int32_t n = entries_.Length();
    if (c < 1 || c >= n) return;
    CTimedData* e = At(c);
    CTimedData* s = At(0);
    uint32_t sStart = e->GetStart(), sEnd = e->GetEnd();
    for (int32_t j = c + 1; j < n && e->GetEnd() != 0 && At(j)->GetStart() <= e->GetEnd(); ++j)
        sEnd = At(j)->GetStart() - 1;
    s->ClearLines();
    std::vector<CTimedData*> active;
    uint32_t minEnd = sEnd;
    if (Over(e, T))
        sStart = e->GetEnd() + 1;
    else
        active.push_back(e);
    for (int32_t j = c - 1; j >= 1; --j) {
        CTimedData* p = At(j);
        // Starts are sorted, so the walk back can stop early: with a longest duration of 4000 and
        // a current start of 10000, the first entry starting before 6000 ends it.
        if (p->GetStart() + longestDuration < e->GetStart()) break;
        if (Over(p, T)) {
            if (sStart < p->GetEnd()) sStart = p->GetEnd() + 1;
        } else {
            active.push_back(p);
            if (sEnd != 0 && sEnd < T) sEnd = p->GetEnd();
            if (p->GetEnd() != 0 && (minEnd == 0 || p->GetEnd() < minEnd)) minEnd = p->GetEnd();
        }
    }
    // Entries were collected from the current one backwards, so they are put in start order before
    // their lines are joined. Equal starts keep the collected order, higher index first.
    std::stable_sort(active.begin(), active.end(), [](const CTimedData* a, const CTimedData* b) {
        return a->GetStart() < b->GetStart();
    });
    for (CTimedData* a : active) {
        s->AppendLines(*a);
        // The merged interval stops at the earliest known end, because the set of lines changes
        // there.
        if (a->GetEnd() != 0 && (minEnd == 0 || a->GetEnd() < minEnd)) minEnd = a->GetEnd();
    }
    s->SetTimesMs(sStart, minEnd);
}
