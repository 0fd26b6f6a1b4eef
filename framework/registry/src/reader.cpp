/*
 * Turns the registry file's bytes into heap records. Each record is the marker ">>>>", a 4-byte
 * little-endian length, a 16-byte kind GUID and a body that runs to the next marker or the end of
 * the file. RegReader keeps a growing window of the file and cuts out one span at a time;
 * ParseRecord picks a parser by kind, and Cursor keeps every read inside the span. Start must
 * succeed before Next is called, and after Next returns null the state tells a complete read from
 * one that stopped early.
 */
#include "reader.h"

#include <cstring>

namespace ledger {
namespace {

constexpr size_t kInitialBuffer = 2048;

bool IsMarker(const BYTE* p) { return p[0] == '>' && p[1] == '>' && p[2] == '>' && p[3] == '>'; }

// Bounds-checked reads over one record's span.
class Cursor {
public:
    Cursor(const BYTE* p, size_t n) : p_(p), end_(p + n) {}
    size_t Left() const { return static_cast<size_t>(end_ - p_); }
    bool AtEnd() const { return p_ == end_; }
    // Least significant byte first: 10 01 00 00 in hex reads as 0x110. On failure the cursor does
    // not move.
    bool U32(DWORD* v) {
        if (Left() < 4) return false;
        *v = DWORD(p_[0]) | DWORD(p_[1]) << 8 | DWORD(p_[2]) << 16 | DWORD(p_[3]) << 24;
        p_ += 4;
        return true;
    }
    bool Byte(BYTE* v) {
        if (Left() < 1) return false;
        *v = *p_++;
        return true;
    }
    bool Guid(GUID* g) {
        DWORD d1;
        // Checking all 16 bytes up front covers the 12 read below without further tests.
        if (Left() < 16 || !U32(&d1)) return false;
        g->Data1 = d1;
        g->Data2 = static_cast<WORD>(p_[0] | p_[1] << 8);
        g->Data3 = static_cast<WORD>(p_[2] | p_[3] << 8);
        std::memcpy(g->Data4, p_ + 4, 8);
        p_ += 12;
        return true;
    }
    // A heap copy of the NUL-terminated text at the cursor; null when the
    // span ends first or memory runs out.
    char* String(DWORD* storedLength = nullptr) {
        const void* nul = std::memchr(p_, 0, Left());
        if (!nul) return nullptr;
        // Counts the terminator, so "ab" gives 3; storedLength reports the same number.
        size_t n = static_cast<const BYTE*>(nul) - p_ + 1;
        auto* s = static_cast<char*>(Ravo_Malloc(n));
        if (!s) return nullptr;
        std::memcpy(s, p_, n);
        p_ += n;
        if (storedLength) *storedLength = static_cast<DWORD>(n);
        return s;
    }

private:
    const BYTE* p_;
    const BYTE* end_;
};

bool ParsePin(Cursor& c, RegPin* pin) {
    BYTE flags;
    if (!(pin->name = c.String()) || !c.Byte(&flags) || !c.U32(&pin->typeCount)) return false;
    // One bit per flag from the lowest up: a byte of 5 sets bMany and bRendered.
    pin->bMany = flags & 1;
    pin->bOutput = (flags >> 1) & 1;
    pin->bRendered = (flags >> 2) & 1;
    pin->bZero = (flags >> 3) & 1;
    // A type is two GUIDs, 32 bytes, so 70 bytes left allow at most 2. This keeps a bad count from
    // causing a huge allocation and means the Guid calls below cannot fail.
    if (pin->typeCount > c.Left() / 32) return false;
    if (pin->typeCount == 0) return true;
    pin->types = static_cast<GUID*>(Ravo_Malloc(size_t(pin->typeCount) * 2 * sizeof(GUID)));
    if (!pin->types) return false;
    for (DWORD i = 0; i < pin->typeCount * 2; ++i) c.Guid(&pin->types[i]);
    return true;
}

bool ParseComponent(Cursor& c, RegRecord* r) {
    if (!c.Guid(&r->clsid) || !(r->name = c.String()) || !(r->path = c.String())) return false;
    if (c.AtEnd()) return true;  // no filter data
    r->hasFilterData = true;
    if (!c.U32(&r->filterDataFlag) || !c.U32(&r->merit) || !c.U32(&r->pinCount)) return false;
    if (r->pinCount > kMaxPins) return false;
    if (r->pinCount == 0) return true;
    // Zeroed, so that pins not yet parsed hold null pointers if a later one fails and the record
    // is freed.
    r->pins = static_cast<RegPin*>(Ravo_Calloc(r->pinCount, sizeof(RegPin)));
    if (!r->pins) return false;
    for (DWORD i = 0; i < r->pinCount; ++i) {
        if (!ParsePin(c, &r->pins[i])) return false;
        if (r->pins[i].bOutput)
            ++r->outputPins;
        else
            ++r->inputPins;
    }
    return true;
}

bool ParseStrings(Cursor& c, RegRecord* r, bool indexed) {
    if (!c.U32(&r->stringCount)) return false;
    // Each entry takes at least its NUL (and its index).
    if (r->stringCount > c.Left() / (indexed ? 5 : 1)) return false;
    if (r->stringCount == 0) return true;
    r->strings = static_cast<char**>(Ravo_Calloc(r->stringCount, sizeof(char*)));
    if (!r->strings) return false;
    if (indexed) {
        r->stringLengths = static_cast<DWORD*>(Ravo_Calloc(r->stringCount, sizeof(DWORD)));
        if (!r->stringLengths) return false;
    }
    for (DWORD i = 0; i < r->stringCount; ++i) {
        DWORD slot = i;
        // An index out of range or used twice is refused. As there are as many entries as slots,
        // success means every slot is filled.
        if (indexed && (!c.U32(&slot) || slot >= r->stringCount || r->strings[slot])) return false;
        if (!(r->strings[slot] = c.String(indexed ? &r->stringLengths[slot] : nullptr)))
            return false;
    }
    return true;
}

bool ParseFileExpMap(Cursor& c, RegRecord* r) {
    DWORD size;
    if (!(r->protocol = c.String()) || !c.U32(&size)) return false;
    // A size of 16 means the source GUID alone, 48 means two type GUIDs follow it. Other sizes are
    // refused.
    if ((size != 16 && size != 48) || !c.Guid(&r->source)) return false;
    return size == 16 || (c.Guid(&r->majorType) && c.Guid(&r->subtype));
}

}  // namespace

// The result owns copies of its texts, so it stays valid when the reader's buffer moves. Reads are
// limited by size; length is only stored. Bytes left over after the body are ignored.
RegRecord* ParseRecord(const BYTE* span, size_t size, DWORD length, GUID* kind) {
    Cursor c(span, size);
    if (!c.Guid(kind)) return nullptr;
    RegRecord* r = NewRecord(KindOf(*kind));
    if (!r) return nullptr;
    r->length = length;
    bool ok = false;
    switch (r->kind) {
        case RecordKind::Component:
            ok = ParseComponent(c, r);
            break;
        case RecordKind::Protocol:
            ok = (r->protocol = c.String()) && c.Guid(&r->source) && ParseStrings(c, r, false);
            break;
        case RecordKind::FileExpMap:
            ok = ParseFileExpMap(c, r);
            break;
        case RecordKind::MediaTypeMap:
            ok = c.Guid(&r->guids[0]) && c.Guid(&r->guids[1]) && c.Guid(&r->guids[2]) &&
                 ParseStrings(c, r, true);
            break;
    }
    if (!ok) {
        FreeRecord(r);
        return nullptr;
    }
    return r;
}

RegReader::~RegReader() { Ravo_Free(buf_); }

// Moves the unread bytes to the front, then doubles the buffer only if they fill it. Pointers into
// buf_ are invalid afterwards, while offsets from beg_ still hold. False with eof_ unset means
// there was no memory.
bool RegReader::Fill() {
    if (eof_) return false;
    if (beg_ > 0) {
        std::memmove(buf_, buf_ + beg_, Avail());
        end_ -= beg_;
        beg_ = 0;
    }
    if (end_ == cap_) {
        size_t cap = cap_ ? cap_ * 2 : kInitialBuffer;
        auto* grown = static_cast<BYTE*>(Ravo_Realloc(buf_, cap));
        if (!grown) return false;
        buf_ = grown;
        cap_ = cap;
    }
    DWORD want = static_cast<DWORD>(cap_ - end_ > 0x40000000u ? 0x40000000u : cap_ - end_);
    DWORD got = file_->Read(buf_ + end_, want);
    if (got == 0 || got > want) {
        eof_ = true;
        return false;
    }
    end_ += got;
    return true;
}

// Returns an offset from beg_, or -1 when no more can be read. With discard, bytes already
// searched are dropped, so skipping a long prefix does not grow the buffer.
long long RegReader::FindMarker(size_t from, bool discard) {
    for (;;) {
        for (size_t i = from; i + 4 <= Avail(); ++i)
            if (IsMarker(buf_ + beg_ + i)) return static_cast<long long>(i);
        // A marker may be split between two reads, so the last 3 bytes are searched again: of 10
        // bytes, offsets 0 to 6 were tested and the search resumes at 7.
        if (Avail() >= 3 && from < Avail() - 3) from = Avail() - 3;
        if (discard && from > 0) {
            beg_ += from;
            from = 0;
        }
        if (!Fill()) return -1;
    }
}

ReadState RegReader::Start() {
    if (!file_ || !file_->IsOpen()) return state_ = ReadState::Stopped;
    if (!Fill()) return state_ = ReadState::Empty;
    long long at = FindMarker(0, true);
    if (at < 0) return state_ = ReadState::NoMarker;
    beg_ += static_cast<size_t>(at);
    return state_ = ReadState::Reading;
}

RegRecord* RegReader::Next(GUID* kind) {
    if (state_ != ReadState::Reading) return nullptr;
    if (Avail() == 0 && !Fill()) {
        state_ = ReadState::Complete;
        return nullptr;
    }
    while (Avail() < 8 && Fill()) {
    }
    if (Avail() < 8) {
        state_ = ReadState::Stopped;
        return nullptr;
    }
    const BYTE* p = buf_ + beg_ + 4;
    DWORD length = DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
    // Starting at 8 passes this record's own marker and length. Nothing is discarded, because the
    // body is still needed. The search may move the buffer, so p must not be used after it.
    long long next = FindMarker(8, false);
    if (next < 0 && !eof_) {  // no memory to hold the record
        state_ = ReadState::Stopped;
        return nullptr;
    }
    size_t spanEnd = next >= 0 ? static_cast<size_t>(next) : Avail();
    size_t span = spanEnd - 8;
    RegRecord* r = nullptr;
    // The span must hold the stated length and a kind GUID: with the next marker at 60 the span is
    // 52, so a length of 40 passes and 53 does not. A body that contains the marker is cut there.
    if (length <= span && span >= 16) r = ParseRecord(buf_ + beg_ + 8, span, length, kind);
    if (!r) {
        state_ = ReadState::Stopped;
        return nullptr;
    }
    beg_ += spanEnd;
    // The last record is still returned; the call after it gets null with the state Complete.
    if (next < 0) state_ = ReadState::Complete;
    return r;
}

}  // namespace ledger
