/*
 * Keeps the records in a two-level linked list and handles their memory. Obtain and Append add
 * categories and records in arrival order, and Find and FindComponent walk that order. Unlink
 * takes a record out without freeing it. FreeCategories releases the category nodes alone, and
 * with them the only way to reach records still linked there.
 */
#include "store.h"

namespace ledger {

// A GUID outside the three map kinds is taken as a component category, so unknown GUIDs are not
// rejected here.
RecordKind KindOf(REFGUID kind) {
    if (kind == GUID_RavoProtocolMap) return RecordKind::Protocol;
    if (kind == GUID_RavoFileExpMap) return RecordKind::FileExpMap;
    if (kind == GUID_RavoMediaTypeMap) return RecordKind::MediaTypeMap;
    return RecordKind::Component;
}

const char* KindName(RecordKind kind) {
    switch (kind) {
        case RecordKind::Protocol:
            return "Protocol";
        case RecordKind::FileExpMap:
            return "FileExpMap";
        case RecordKind::MediaTypeMap:
            return "MediaTypeMap";
        default:
            return "Component";
    }
}

RegRecord* NewRecord(RecordKind kind) {
    auto* r = static_cast<RegRecord*>(Ravo_Calloc(1, sizeof(RegRecord)));
    if (!r) return nullptr;
    r->kind = kind;
    r->kindName = KindName(kind);
    return r;
}

char* CopyString(const char* text) {
    size_t n = Ravo_Strlen(text) + 1;
    auto* copy = static_cast<char*>(Ravo_Malloc(n));
    if (copy) Ravo_Memcpy(copy, text ? text : "", n);
    if (copy && !text) copy[0] = 0;
    return copy;
}

// Also copes with half-built records: BuildComponent sets pinCount before it allocates pins, which
// is why the loop tests pins too.
void FreeRecord(RegRecord* r) {
    if (!r) return;
    Ravo_Free(r->name);
    Ravo_Free(r->path);
    for (DWORD i = 0; r->pins && i < r->pinCount; ++i) {
        Ravo_Free(r->pins[i].name);
        Ravo_Free(r->pins[i].types);
    }
    Ravo_Free(r->pins);
    Ravo_Free(r->protocol);
    for (DWORD i = 0; r->strings && i < r->stringCount; ++i) Ravo_Free(r->strings[i]);
    Ravo_Free(r->strings);
    Ravo_Free(r->stringLengths);
    Ravo_Free(r);
}

RegCategory* RegStore::Find(REFGUID guid) const {
    for (RegCategory* c = first; c; c = NextCategory(c))
        if (c->guid == guid) return c;
    return nullptr;
}

RegCategory* RegStore::Obtain(REFGUID guid) {
    RegCategory* c = Find(guid);
    if (c) return c;
    c = static_cast<RegCategory*>(Ravo_Calloc(1, sizeof(RegCategory)));
    if (!c) return nullptr;
    c->guid = guid;
    if (last)
        Ravo_AddListTail(&last->links, &c->links);
    else
        first = c;
    last = c;
    return c;
}

bool RegStore::Append(REFGUID guid, RegRecord* record) {
    RegCategory* c = Obtain(guid);
    if (!c) return false;
    record->links.prev = record->links.next = nullptr;
    if (c->last)
        Ravo_AddListTail(&c->last->links, &record->links);
    else
        c->first = record;
    c->last = record;
    return true;
}

// The ends move first, while the record's links still hold. Those are cleared at the end, so a
// loop must fetch NextRecord before it calls this. A category left empty stays in the list and no
// longer counts as holding components.
void RegStore::Unlink(RegCategory* c, RegRecord* r) {
    if (c->first == r) c->first = NextRecord(r);
    if (c->last == r) c->last = reinterpret_cast<RegRecord*>(r->links.prev);
    if (r->links.prev) r->links.prev->next = r->links.next;
    if (r->links.next) r->links.next->prev = r->links.prev;
    r->links.prev = r->links.next = nullptr;
}

void RegStore::FreeCategories() {
    for (RegCategory* c = first; c;) {
        RegCategory* next = NextCategory(c);
        Ravo_Free(c);
        c = next;
    }
    first = last = nullptr;
}

RegRecord* RegStore::FindComponent(REFCLSID clsid) const {
    for (RegCategory* c = first; c; c = NextCategory(c)) {
        if (!HoldsComponents(c)) continue;
        for (RegRecord* r = c->first; r; r = NextRecord(r))
            if (r->clsid == clsid) return r;
    }
    return nullptr;
}

}  // namespace ledger
