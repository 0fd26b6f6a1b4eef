// The program and stream tables that program-capable splitters hand their
// callers, and the program switch request they take. Plain linked records
// in the splitter's memory: 32-bit numbers, pointer slots pointer-sized,
// field order kept. CProgramTables owns every node and text it hands out.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "win32/types.h"

enum SplitterStreamKind : INT32 {
    SPLITTER_STREAM_VIDEO = 256,
    SPLITTER_STREAM_AUDIO = 512,
};

struct SplitterTrackInfo {
    INT32 streamId;     // what a switch request names (a PID, a track id)
    INT32 streamIndex;  // position in the splitter's stream table
    INT32 selected;
    INT32 kind;  // SplitterStreamKind
    const char* name;
    INT32 reserved;
    SplitterTrackInfo* next;
};

struct SplitterProgramInfo {
    INT32 programIndex;  // 0-based position in the input
    INT32 selected;
    INT32 programNumber;
    const char* name;  // or null
    SplitterTrackInfo* firstTrack;
    SplitterProgramInfo* next;
};

struct SplitterVideoStreamInfo {
    INT32 streamId;
    INT32 codec;
    INT32 duration;  // the splitter's unit; -1 when not known
    INT32 bitRate;
    INT32 frameRate100;  // frames per second x 100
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
    INT32 bitRate;  // bits per second
    INT32 channels;
    INT32 sampleRate;
    INT32 bitsPerSample;
};
static_assert(sizeof(SplitterAudioStreamInfo) == 28);

struct SplitterStreamEntry {
    INT32 kind;    // SplitterStreamKind
    void* record;  // SplitterVideoStreamInfo* or SplitterAudioStreamInfo*
    SplitterStreamEntry* next;
};

struct SplitterStreamList {
    INT32 programNumber;     // -1 when the input has no programs
    const char* formatName;  // first node only
    SplitterStreamEntry* firstEntry;
    SplitterStreamList* next;
};

// Stream ids: -1 any stream of that kind, -2 none.
struct ProgramSwitchRequest {
    INT32 programNumber;
    INT32 programId;
    INT32 videoPid;
    INT32 audioPid;
    INT32 subtitlePid;
};
static_assert(sizeof(ProgramSwitchRequest) == 20);

namespace demux {

// Builds the two tables node by node, appending in call order; everything
// lives until Clear or destruction.
class CProgramTables {
public:
    CProgramTables() = default;
    CProgramTables(const CProgramTables&) = delete;
    CProgramTables& operator=(const CProgramTables&) = delete;

    SplitterProgramInfo* Programs() const { return programs_; }
    SplitterStreamList* Streams() const { return streams_; }
    bool HasPrograms() const { return programs_ != nullptr; }
    bool HasStreams() const { return streams_ != nullptr; }

    // Null name: no name.
    SplitterProgramInfo* AddProgram(INT32 index, INT32 number, const char* name);
    SplitterTrackInfo* AddTrack(SplitterProgramInfo* program, INT32 streamId, INT32 streamIndex,
                                INT32 kind, const char* name);
    SplitterStreamList* AddStreamProgram(INT32 number, const char* formatName);
    void AddVideo(SplitterStreamList* program, const SplitterVideoStreamInfo& info);
    void AddAudio(SplitterStreamList* program, const SplitterAudioStreamInfo& info);

    void ClearPrograms();
    void ClearStreams();

private:
    const char* Keep(const char* text);
    SplitterStreamEntry* AddEntry(SplitterStreamList* program, INT32 kind, void* record);

    SplitterProgramInfo* programs_ = nullptr;
    SplitterStreamList* streams_ = nullptr;
    std::vector<std::unique_ptr<SplitterProgramInfo>> programNodes_;
    std::vector<std::unique_ptr<SplitterTrackInfo>> trackNodes_;
    std::vector<std::unique_ptr<std::string>> programTexts_;
    std::vector<std::unique_ptr<SplitterStreamList>> listNodes_;
    std::vector<std::unique_ptr<SplitterStreamEntry>> entryNodes_;
    std::vector<std::unique_ptr<SplitterVideoStreamInfo>> videoRecords_;
    std::vector<std::unique_ptr<SplitterAudioStreamInfo>> audioRecords_;
    std::vector<std::unique_ptr<std::string>> streamTexts_;
};

}  // namespace demux
