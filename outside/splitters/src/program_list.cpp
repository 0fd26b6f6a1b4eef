/*
 * Turns the input's programs and streams into linked lists of plain structures and keeps track of
 * which are selected. Build makes the lists and marks default tracks, Select changes the marks on
 * request, and ChosenStream reads them back as a stream index. The links are raw pointers into
 * objects owned by three vectors, so the lists are valid only until Clear, which Build also calls
 * first.
 */
#include "program_list.h"

namespace outside_splitters {

const char* CProgramList::Keep(const char* text) {
    if (!text) return nullptr;
    // Each string has its own allocation: growing a vector of plain strings would move short texts
    // and leave the pointers already handed out dangling.
    texts_.push_back(std::make_unique<std::string>(text));
    return texts_.back()->c_str();
}

void CProgramList::AddProgram(int index, int number, const char* name,
                              const std::vector<int>& streams, const std::vector<INT32>& kinds,
                              const AVFormatContext* context, const unsigned* only,
                              unsigned onlyCount) {
    auto program = std::make_unique<SplitterProgramInfo>();
    *program = {index, 0, number, Keep(name), nullptr, nullptr};
    // Points at the field the next track must be hung on: firstTrack to begin with, then the last
    // track's next. A skipped stream leaves it alone, so the chain has no gaps.
    SplitterTrackInfo** link = &program->firstTrack;
    bool videoSelected = false, audioSelected = false;
    for (size_t i = 0; i < streams.size(); ++i) {
        const int s = streams[i];
        // A null list means every stream belongs. Otherwise only streams named by the program and
        // present in the caller's list get a track.
        if (only) {
            bool inProgram = false;
            for (unsigned k = 0; k < onlyCount; ++k) inProgram |= static_cast<int>(only[k]) == s;
            if (!inProgram) continue;
        }
        const AVStream* st = context->streams[s];
        const AVDictionaryEntry* lang = av_dict_get(st->metadata, "language", nullptr, 0);
        auto track = std::make_unique<SplitterTrackInfo>();
        INT32 selected = 0;
        // The first video and the first audio track are the defaults: video, audio, audio, text
        // gives 1, 1, 0, 0. kinds[i] describes streams[i], so the two vectors must be of equal
        // length.
        if (kinds[i] == SPLITTER_TRACK_VIDEO && !videoSelected) selected = videoSelected = true;
        if (kinds[i] == SPLITTER_TRACK_AUDIO && !audioSelected) selected = audioSelected = true;
        *track = {st->id != 0 ? st->id : s,           s, selected, kinds[i],
                  Keep(lang ? lang->value : nullptr), 0, nullptr};
        if (selected) program->selected = 1;
        *link = track.get();
        link = &track->next;
        tracks_.push_back(std::move(track));
    }
    // Linked before the move below, which leaves the local pointer empty.
    if (!programs_.empty()) programs_.back()->next = program.get();
    programs_.push_back(std::move(program));
}

void CProgramList::Build(const AVFormatContext* context, const std::vector<int>& streams,
                         const std::vector<INT32>& kinds) {
    Clear();
    built_ = true;
    // With no programs declared, a single one with number 0 takes every stream, so users of the
    // list need no special case.
    if (context->nb_programs == 0) {
        AddProgram(0, 0, nullptr, streams, kinds, context, nullptr, 0);
        return;
    }
    for (unsigned p = 0; p < context->nb_programs; ++p) {
        const AVProgram* program = context->programs[p];
        const AVDictionaryEntry* name = av_dict_get(program->metadata, "service_name", nullptr, 0);
        AddProgram(static_cast<int>(p), program->program_num, name ? name->value : nullptr, streams,
                   kinds, context, program->stream_index, program->nb_stream_indexes);
    }
}

int CProgramList::ChosenStream(INT32 kind) const {
    // Also covers an empty list, where chosen_ is 0.
    if (chosen_ >= programs_.size()) return -1;
    for (const SplitterTrackInfo* t = programs_[chosen_]->firstTrack; t; t = t->next)
        if (t->kind == kind && t->selected) return t->streamIndex;
    return -1;
}

bool CProgramList::Select(const ProgramSwitchRequest& request) {
    bool matched = false;
    for (size_t p = 0; p < programs_.size(); ++p) {
        auto& program = programs_[p];
        // A program number of 0 or more decides alone; the index counts only when the number is
        // negative.
        const bool chosen = request.programNumber >= 0
                                ? program->programNumber == request.programNumber
                                : program->programIndex == request.programIndex;
        // The first match wins: for numbers 1, 2, 2 and a request for 2, chosen_ becomes 1, though
        // both matches are marked selected.
        if (chosen && !matched) chosen_ = p;
        program->selected = chosen ? 1 : 0;
        matched |= chosen;
        for (SplitterTrackInfo* t = program->firstTrack; t; t = t->next) {
            // Other programs keep their track marks. In a chosen one, asking for audio 257 among
            // 256 and 257 leaves 0 and 1, and an id no track has leaves that kind with none.
            if (!chosen) continue;
            if (t->kind == SPLITTER_TRACK_VIDEO && request.videoId >= 0)
                t->selected = t->streamId == request.videoId;
            if (t->kind == SPLITTER_TRACK_AUDIO && request.audioId >= 0)
                t->selected = t->streamId == request.audioId;
            // Subtitles: -1 keeps the choice, -2 takes none.
            if (t->kind == SPLITTER_TRACK_TEXT && request.otherId >= -2 && request.otherId != -1)
                t->selected = t->streamId == request.otherId;
        }
    }
    return matched;
}

void CProgramList::Clear() {
    // The three vectors go together because their contents point at one another; pointers obtained
    // from Head() end here too.
    programs_.clear();
    tracks_.clear();
    texts_.clear();
    built_ = false;
    chosen_ = 0;
}

}  // namespace outside_splitters
