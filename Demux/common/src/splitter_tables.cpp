#include "demux/splitter_tables.h"

#include <cstdlib>

namespace demux {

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
