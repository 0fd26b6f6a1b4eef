/*
 * Builds two linked structures of plain records, programs with their tracks and stream lists with
 * their entries, and owns everything they point to. Each Add method stores a node in a vector of
 * unique_ptr and links its raw pointer into a list, so nodes keep their address when the vector
 * grows. The two structures have separate storage and are cleared independently.
 */
#include "demux/program_tables.h"

namespace demux {

namespace {

// head moves from one next field to the following one until it finds a null. An empty list needs
// no special case, because the list head is then the slot to fill.
template <class T>
void Append(T** head, T* node) {
    while (*head) head = &(*head)->next;
    *head = node;
}

}  // namespace

// Each string has its own heap object, since short text may lie inside the std::string and would
// move with a growing vector. A null text stays null.
const char* CProgramTables::Keep(const char* text) {
    if (!text) return nullptr;
    programTexts_.push_back(std::make_unique<std::string>(text));
    return programTexts_.back()->c_str();
}

SplitterProgramInfo* CProgramTables::AddProgram(INT32 index, INT32 number, const char* name) {
    programNodes_.push_back(std::make_unique<SplitterProgramInfo>());
    SplitterProgramInfo* p = programNodes_.back().get();
    *p = {index, 0, number, Keep(name), nullptr, nullptr};
    Append(&programs_, p);
    return p;
}

SplitterTrackInfo* CProgramTables::AddTrack(SplitterProgramInfo* program, INT32 streamId,
                                            INT32 streamIndex, INT32 kind, const char* name) {
    trackNodes_.push_back(std::make_unique<SplitterTrackInfo>());
    SplitterTrackInfo* t = trackNodes_.back().get();
    *t = {streamId, streamIndex, 0, kind, Keep(name), 0, nullptr};
    Append(&program->firstTrack, t);
    return t;
}

SplitterStreamList* CProgramTables::AddStreamProgram(INT32 number, const char* formatName) {
    listNodes_.push_back(std::make_unique<SplitterStreamList>());
    SplitterStreamList* l = listNodes_.back().get();
    const char* kept = nullptr;
    if (formatName) {
        // Stored apart from programTexts_, so ClearPrograms does not invalidate a format name.
        streamTexts_.push_back(std::make_unique<std::string>(formatName));
        kept = streamTexts_.back()->c_str();
    }
    *l = {number, kept, nullptr, nullptr};
    Append(&streams_, l);
    return l;
}

// record is stored as a bare pointer, with kind telling its type, and must outlive the entry.
// AddVideo and AddAudio ensure this by keeping their own copy.
SplitterStreamEntry* CProgramTables::AddEntry(SplitterStreamList* program, INT32 kind,
                                              void* record) {
    entryNodes_.push_back(std::make_unique<SplitterStreamEntry>());
    SplitterStreamEntry* e = entryNodes_.back().get();
    *e = {kind, record, nullptr};
    Append(&program->firstEntry, e);
    return e;
}

void CProgramTables::AddVideo(SplitterStreamList* program, const SplitterVideoStreamInfo& info) {
    videoRecords_.push_back(std::make_unique<SplitterVideoStreamInfo>(info));
    AddEntry(program, SPLITTER_STREAM_VIDEO, videoRecords_.back().get());
}

void CProgramTables::AddAudio(SplitterStreamList* program, const SplitterAudioStreamInfo& info) {
    audioRecords_.push_back(std::make_unique<SplitterAudioStreamInfo>(info));
    AddEntry(program, SPLITTER_STREAM_AUDIO, audioRecords_.back().get());
}

// Frees the nodes and their texts, so pointers returned by AddProgram and AddTrack are invalid
// afterwards.
void CProgramTables::ClearPrograms() {
    programs_ = nullptr;
    programNodes_.clear();
    trackNodes_.clear();
    programTexts_.clear();
}

void CProgramTables::ClearStreams() {
    streams_ = nullptr;
    listNodes_.clear();
    entryNodes_.clear();
    videoRecords_.clear();
    audioRecords_.clear();
    streamTexts_.clear();
}

}  // namespace demux
