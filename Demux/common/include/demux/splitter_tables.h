// The program and stream tables that switching splitters hand the control,
// and the switch request it sends back. Plain linked records owned by the
// splitter; field order is the published one, pointers are pointer-sized.
#pragma once

#include "win32/types.h"

namespace demux {

enum SplitterTrackKind : INT32 { kTrackVideo = 256, kTrackAudio = 512 };

struct SplitterTrackInfo {
    INT32 streamId;
    INT32 streamIndex;
    INT32 selected;
    INT32 kind;  // SplitterTrackKind
    char* name;
    char* reserved;
    SplitterTrackInfo* next;
};

struct SplitterProgramInfo {
    INT32 programIndex;
    INT32 selected;
    INT32 programNumber;
    char* name;
    SplitterTrackInfo* firstTrack;
    SplitterProgramInfo* next;
};

struct SplitterVideoStreamInfo {
    INT32 streamId;
    INT32 codec;
    INT32 duration;
    INT32 bitRate;
    INT32 frameRate100;
    INT32 width;
    INT32 height;
    INT32 aspectX;
    INT32 aspectY;
};
static_assert(sizeof(SplitterVideoStreamInfo) == 36);

struct SplitterAudioStreamInfo {
    INT32 streamId;
    INT32 codec;
    INT32 duration;
    INT32 bitRate;
    INT32 channels;
    INT32 sampleRate;
    INT32 bitsPerSample;
};
static_assert(sizeof(SplitterAudioStreamInfo) == 28);

struct SplitterStreamEntry {
    INT32 kind;    // SplitterTrackKind
    void* record;  // SplitterVideoStreamInfo* or SplitterAudioStreamInfo*
    SplitterStreamEntry* next;
};

struct SplitterStreamList {
    INT32 programNumber;
    char* formatName;
    SplitterStreamEntry* firstEntry;
    SplitterStreamList* next;
};

struct ProgramSwitchRequest {
    INT32 programNumber;
    INT32 programId;
    INT32 videoId;
    INT32 audioId;
    INT32 otherId;
};
static_assert(sizeof(ProgramSwitchRequest) == 20);

// Appending to a table, nodes and texts from malloc; null when out of
// memory (the table stays as it was). A null text stays null.
SplitterProgramInfo* AppendProgram(SplitterProgramInfo** table, INT32 index, INT32 number,
                                   const char* name);
SplitterTrackInfo* AppendTrack(SplitterProgramInfo* program, INT32 streamId, INT32 streamIndex,
                               INT32 kind, const char* name);
SplitterStreamList* AppendStreamProgram(SplitterStreamList** table, INT32 number,
                                        const char* formatName);
bool AppendVideo(SplitterStreamList* program, const SplitterVideoStreamInfo& info);
bool AppendAudio(SplitterStreamList* program, const SplitterAudioStreamInfo& info);

// Frees a table with every node, text and record (null is allowed).
void FreeProgramTable(SplitterProgramInfo* table);
void FreeStreamTable(SplitterStreamList* table);

}  // namespace demux
