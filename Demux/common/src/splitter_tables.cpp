/*
 * Builds and frees linked tables of programs with their tracks, and of stream programs with typed
 * entries. The append functions fill a zeroed node and link it at the tail only once it is
 * complete, so a failed append leaves the table as it was. Nodes belong to the table and go with
 * the matching free function.
 */
#include "demux/splitter_tables.h"

#include <cstdlib>
#include <cstring>

namespace demux {

namespace {

template <class T>
T* Alloc() {
    // Zeroed memory makes the next, child and text pointers null, which Link and the free loops
    // rely on to find the end.
    return static_cast<T*>(std::calloc(1, sizeof(T)));
}

// False when a text was given but could not be copied.
bool CopyText(const char* text, char** out) {
    *out = text ? strdup(text) : nullptr;
    return !text || *out;
}

// Walks the address of each next pointer, so an empty list needs no special case. For A, B and a
// new C, head ends at &B->next and C is stored there.
template <class T>
void Link(T** head, T* node) {
    while (*head) head = &(*head)->next;
    *head = node;
}

// The record is copied by plain assignment and later released with free alone, so it must not own
// memory of its own.
template <class Record>
bool AppendEntry(SplitterStreamList* program, INT32 kind, const Record& info) {
    auto* entry = Alloc<SplitterStreamEntry>();
    auto* record = Alloc<Record>();
    if (!entry || !record) {
        std::free(entry);
        std::free(record);
        return false;
    }
    *record = info;
    entry->kind = kind;
    entry->record = record;
    Link(&program->firstEntry, entry);
    return true;
}

}  // namespace

SplitterProgramInfo* AppendProgram(SplitterProgramInfo** table, INT32 index, INT32 number,
                                   const char* name) {
    auto* p = Alloc<SplitterProgramInfo>();
    // If the copy fails the name is null, so freeing the node alone is enough.
    if (!p || !CopyText(name, &p->name)) {
        std::free(p);
        return nullptr;
    }
    p->programIndex = index;
    p->programNumber = number;
    Link(table, p);
    return p;
}

SplitterTrackInfo* AppendTrack(SplitterProgramInfo* program, INT32 streamId, INT32 streamIndex,
                               INT32 kind, const char* name) {
    auto* t = Alloc<SplitterTrackInfo>();
    if (!t || !CopyText(name, &t->name)) {
        std::free(t);
        return nullptr;
    }
    t->streamId = streamId;
    t->streamIndex = streamIndex;
    t->kind = kind;
    Link(&program->firstTrack, t);
    return t;
}

SplitterStreamList* AppendStreamProgram(SplitterStreamList** table, INT32 number,
                                        const char* formatName) {
    auto* l = Alloc<SplitterStreamList>();
    if (!l || !CopyText(formatName, &l->formatName)) {
        std::free(l);
        return nullptr;
    }
    l->programNumber = number;
    Link(table, l);
    return l;
}

bool AppendVideo(SplitterStreamList* program, const SplitterVideoStreamInfo& info) {
    // The kind and the record type must match, since the entry keeps the kind to tell its records
    // apart.
    return AppendEntry(program, kTrackVideo, info);
}

bool AppendAudio(SplitterStreamList* program, const SplitterAudioStreamInfo& info) {
    return AppendEntry(program, kTrackAudio, info);
}

// Next pointers are read before their node is freed. A null table is accepted, and the caller's
// own pointer is stale afterwards.
void FreeProgramTable(SplitterProgramInfo* table) {
    while (table) {
        SplitterProgramInfo* nextProgram = table->next;
        for (SplitterTrackInfo* t = table->firstTrack; t;) {
            SplitterTrackInfo* next = t->next;
            std::free(t->name);
            std::free(t->reserved);
            std::free(t);
            t = next;
        }
        std::free(table->name);
        std::free(table);
        table = nextProgram;
    }
}

void FreeStreamTable(SplitterStreamList* table) {
    while (table) {
        SplitterStreamList* nextProgram = table->next;
        for (SplitterStreamEntry* e = table->firstEntry; e;) {
            SplitterStreamEntry* next = e->next;
            std::free(e->record);
            std::free(e);
            e = next;
        }
        std::free(table->formatName);
        std::free(table);
        table = nextProgram;
    }
}

}  // namespace demux
