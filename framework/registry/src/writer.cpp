/*
 * Turns a record into the bytes of the register file: marker, length, kind GUID, body and any zero
 * padding. ComputedLength sets the length when a record is built, SerializeRecord writes the
 * record into a Bytes buffer, and ReadsBack scans the result for marker bytes that would split it.
 * ComputedLength and PutBody each spell out the body layout, so a change to one needs a matching
 * change in the other.
 */
#include "writer.h"

#include <cstring>

namespace ledger {
namespace {

bool FileExpMapHasTypes(const RegRecord* r) {
    return r->majorType != GUID_NULL || r->subtype != GUID_NULL;
}

bool PutBody(const RegRecord* r, Bytes* b) {
    switch (r->kind) {
        case RecordKind::Component: {
            if (!b->Guid(r->clsid) || !b->String(r->name) || !b->String(r->path)) return false;
            if (!r->hasFilterData) return true;
            if (!b->U32(r->filterDataFlag) || !b->U32(r->merit) || !b->U32(r->pinCount))
                return false;
            for (DWORD i = 0; i < r->pinCount; ++i) {
                const RegPin& p = r->pins[i];
                // Bits from the lowest: many, output, rendered, zero. An output pin that is also
                // rendered gives 2 + 4 = 6.
                BYTE flags = BYTE(p.bMany | p.bOutput << 1 | p.bRendered << 2 | p.bZero << 3);
                if (!b->String(p.name) || !b->Put(&flags, 1) || !b->U32(p.typeCount)) return false;
                for (DWORD t = 0; t < p.typeCount * 2; ++t)
                    if (!b->Guid(p.types[t])) return false;
            }
            return true;
        }
        case RecordKind::Protocol:
            if (!b->String(r->protocol) || !b->Guid(r->source) || !b->U32(r->stringCount))
                return false;
            for (DWORD i = 0; i < r->stringCount; ++i)
                if (!b->String(r->strings[i])) return false;
            return true;
        case RecordKind::FileExpMap:
            if (!b->String(r->protocol)) return false;
            // The number written is the byte count of the GUIDs that follow: 16 for source alone,
            // 48 for three.
            if (!FileExpMapHasTypes(r)) return b->U32(16) && b->Guid(r->source);
            return b->U32(48) && b->Guid(r->source) && b->Guid(r->majorType) && b->Guid(r->subtype);
        case RecordKind::MediaTypeMap:
            if (!b->Guid(r->guids[0]) || !b->Guid(r->guids[1]) || !b->Guid(r->guids[2]) ||
                !b->U32(r->stringCount))
                return false;
            for (DWORD i = 0; i < r->stringCount; ++i)
                if (!b->U32(i) || !b->String(r->strings[i])) return false;
            return true;
    }
    return false;
}

}  // namespace

bool Bytes::Put(const void* p, size_t n) {
    // Grows by doubling from 256: with 250 bytes held, 10 more need 260 and the capacity becomes
    // 512. On failure the old block and its bytes stay as they were.
    if (size_ + n > cap_) {
        size_t cap = cap_ ? cap_ : 256;
        while (cap < size_ + n) cap *= 2;
        auto* grown = static_cast<BYTE*>(Ravo_Realloc(data_, cap));
        if (!grown) return false;
        data_ = grown;
        cap_ = cap;
    }
    if (n) std::memcpy(data_ + size_, p, n);
    size_ += n;
    return true;
}

bool Bytes::U32(DWORD v) {
    BYTE b[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
    return Put(b, 4);
}

bool Bytes::Guid(REFGUID g) {
    BYTE b[8] = {BYTE(g.Data2), BYTE(g.Data2 >> 8), BYTE(g.Data3), BYTE(g.Data3 >> 8)};
    return U32(g.Data1) && Put(b, 4) && Put(g.Data4, 8);
}

bool Bytes::Zeros(size_t n) {
    static const BYTE zero[64] = {};
    for (; n > 0; n -= n > 64 ? 64 : n)
        if (!Put(zero, n > 64 ? 64 : n)) return false;
    return true;
}

DWORD ComputedLength(const RegRecord* r) {
    size_t n = 16;
    switch (r->kind) {
        case RecordKind::Component:
            n += 16 + Ravo_Strlen(r->name) + 1 + Ravo_Strlen(r->path) + 1;
            if (r->hasFilterData) {
                n += 12;
                for (DWORD i = 0; i < r->pinCount; ++i)
                    n += Ravo_Strlen(r->pins[i].name) + 1 + 1 + 4 +
                         32 * size_t(r->pins[i].typeCount);
            }
            break;
        case RecordKind::Protocol:
            n += Ravo_Strlen(r->protocol) + 1 + 16 + 4;
            for (DWORD i = 0; i < r->stringCount; ++i) n += Ravo_Strlen(r->strings[i]) + 1;
            break;
        case RecordKind::FileExpMap:
            // Reserves 48 bytes for GUIDs even when PutBody writes just 16. For the extension
            // "abc" that makes 16 + 4 + 4 + 48 = 72 against 40 written, and SerializeRecord fills
            // the other 32 with zeros.
            n += Ravo_Strlen(r->protocol) + 1 + 4 + 48;
            break;
        case RecordKind::MediaTypeMap:
            n += 48 + 4;
            for (DWORD i = 0; i < r->stringCount; ++i) n += 4 + Ravo_Strlen(r->strings[i]) + 1;
            break;
    }
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(n);
}

bool SerializeRecord(const RegRecord* r, REFGUID kind, Bytes* out) {
    out->Clear();
    if (!out->Put(">>>>", 4) || !out->U32(r->length) || !out->Guid(kind) || !PutBody(r, out))
        return false;
    // The 8 bytes of marker and length do not count towards L. With L 60 and 63 bytes used, the
    // length field is overwritten with 63; with 50 used, 10 zeros follow.
    size_t used = out->Size() - 8;
    if (used > r->length) {
        // Read from a file with its last body bytes beyond L: keep them.
        DWORD grown = static_cast<DWORD>(used);
        BYTE* p = out->MutableData() + 4;
        p[0] = BYTE(grown), p[1] = BYTE(grown >> 8), p[2] = BYTE(grown >> 16),
        p[3] = BYTE(grown >> 24);
        return true;
    }
    return out->Zeros(r->length - used);
}

// False when four '>' in a row start after the first 8 bytes, which hold the record's own marker
// and length. Bytes past the end count as '>', since another record's marker may follow: a record
// ending in a single '>' is refused, because that byte and three of the next marker would look
// like a marker one byte early.
bool ReadsBack(const Bytes& record) {
    const BYTE* p = record.Data();
    size_t n = record.Size();
    for (size_t i = 8; i < n; ++i) {
        // The marker may begin inside the record and end in the next one's.
        size_t run = 0;
        while (run < 4 && i + run < n + 4 && (i + run >= n || p[i + run] == '>')) ++run;
        if (run == 4) return false;
    }
    return true;
}

}  // namespace ledger
