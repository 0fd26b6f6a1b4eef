// The registry records in memory: categories (one per kind GUID) in the order
// they were first met, each holding its records in order.
#pragma once

#include "com/com.h"
#include "ravobase/ravobase.h"

namespace ledger {

enum class RecordKind { Component, Protocol, FileExpMap, MediaTypeMap };

RAVO_DEFINE_GUID(GUID_RavoProtocolMap, 0x204BA3B1, 0x2C3B, 0x438B, 0x9D, 0x78, 0xC9, 0x1F, 0x70,
                 0x88, 0x68, 0x1A);
RAVO_DEFINE_GUID(GUID_RavoFileExpMap, 0xE281A12C, 0x2046, 0x4A12, 0x90, 0x3A, 0x76, 0x68, 0x89,
                 0xC5, 0xA9, 0xB6);
RAVO_DEFINE_GUID(GUID_RavoMediaTypeMap, 0x5BAE1E82, 0x3EE3, 0x4FA9, 0x92, 0xEA, 0xFB, 0x97, 0xBA,
                 0x90, 0x5E, 0xC1);

constexpr DWORD kMaxPins = 15;

RecordKind KindOf(REFGUID kind);
const char* KindName(RecordKind kind);

struct RegPin {
    char* name;
    BYTE bMany, bOutput, bRendered, bZero;
    DWORD typeCount;
    GUID* types;  // 2 x typeCount: major, subtype
};

// One record of any kind; only the fields of its kind are used. Strings and
// arrays are Ravobase heap blocks owned by the record.
struct RegRecord {
    RavoListNode links;
    const char* kindName;
    RecordKind kind;
    DWORD length;  // L as read, or as computed for a built record

    // Component
    GUID clsid;
    char* name;
    char* path;
    DWORD merit;
    DWORD pinCount;
    RegPin* pins;
    DWORD filterDataFlag;
    bool hasFilterData;
    HMODULE module;        // owned
    IUnknown* subManager;  // one reference, given up by the object's own Save
    DWORD inputPins, outputPins;

    // Protocol (name in protocol, extensions in strings) and FileExpMap
    // (extension in protocol)
    char* protocol;
    GUID source;
    GUID majorType, subtype;

    // MediaTypeMap
    GUID guids[3];

    // Protocol extensions / MediaTypeMap strings by index
    DWORD stringCount;
    char** strings;
    DWORD* stringLengths;  // MediaTypeMap: stored length with the NUL
};

struct RegCategory {
    RavoListNode links;
    GUID guid;
    RegRecord* first;
    RegRecord* last;
};

inline RegRecord* NextRecord(RegRecord* r) { return reinterpret_cast<RegRecord*>(r->links.next); }
inline RegCategory* NextCategory(RegCategory* c) {
    return reinterpret_cast<RegCategory*>(c->links.next);
}
// A category's kind is that of its first record; an empty one has none.
inline bool HoldsComponents(const RegCategory* c) {
    return c->first && c->first->kind == RecordKind::Component;
}

RegRecord* NewRecord(RecordKind kind);
// Frees the body's strings and arrays and the record (not module or object).
void FreeRecord(RegRecord* record);
char* CopyString(const char* text);

class RegStore {
public:
    RegCategory* first = nullptr;
    RegCategory* last = nullptr;

    RegCategory* Find(REFGUID guid) const;
    // The category of that GUID, created at the end when new; null on no memory.
    RegCategory* Obtain(REFGUID guid);
    // Appends to the category of that GUID, created at the end when new;
    // false (record untouched) when no memory.
    bool Append(REFGUID guid, RegRecord* record);
    void Unlink(RegCategory* category, RegRecord* record);
    // Frees the category list only; the caller has dropped the records.
    void FreeCategories();
    // First Component record of that CLSID in category then record order.
    RegRecord* FindComponent(REFCLSID clsid) const;
};

}  // namespace ledger
