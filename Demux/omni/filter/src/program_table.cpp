/*
 * Turns an open FFmpeg input into a linked table of programs and their video and audio tracks.
 * BuildProgramTable walks the programs, or takes the whole input as one when it has none, appends
 * a node for each one kept and has AddTracks fill it from the program's stream indexes. A node or
 * track that cannot be made does not stop the walk but is remembered, and at the end the whole
 * table is freed. On S_OK the table is the caller's to free.
 */
#include "program_table.h"

#include <cstdio>
#include <string>

#include "baseclasses/trace.h"

using demux::kTrackAudio;
using demux::kTrackVideo;
using demux::SplitterProgramInfo;
using demux::SplitterTrackInfo;

namespace omni {

namespace {

bool IsVideo(const AVStream* st) { return st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO; }
bool IsAudio(const AVStream* st) { return st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO; }

// False when a track could not be made.
// An audio track is named by its language where the stream tells one (the
// player lists it as the track's language), else by its number.
bool AddTracks(const AVFormatContext& ctx, FfmpegEntries::av_dict_get_fn dictGet,
               SplitterProgramInfo* node, const unsigned* indexes, unsigned count,
               const AVProgram* prog, int videoStream, int audioStream) {
    // Counts within one program and also advances for a stream named by its language: three audio
    // streams of which the second is tagged eng become Audio 1, eng, Audio 3.
    int audioNumber = 0;
    bool complete = true;
    for (unsigned k = 0; k < count; ++k) {
        const unsigned i = indexes ? indexes[k] : k;
        if (i >= ctx.nb_streams || !ctx.streams[i] || !ctx.streams[i]->codecpar) continue;
        const AVStream* st = ctx.streams[i];
        if (!IsVideo(st) && !IsAudio(st)) continue;
        // The test needs a program: in an input without programs, audio streams without data are
        // listed too. Skipping before the counter leaves no gap in the audio numbers.
        if (prog && DatalessAudio(st->codecpar)) {
            TracePrint(4,
                       "GetTSProgramnfo invalid audio stream with nodata, PMT table error; "
                       "skip it. ProgramID is %d, nIndex is %u, nPID is %d\n",
                       prog->program_num, i, st->id);
            continue;
        }
        char numbered[32] = "Video";
        const char* name = numbered;
        if (IsAudio(st)) {
            std::snprintf(numbered, sizeof numbered, "Audio %d", ++audioNumber);
            const AVDictionaryEntry* language =
                st->metadata && dictGet ? dictGet(st->metadata, "language", nullptr, 0) : nullptr;
            if (language && language->value && language->value[0]) name = language->value;
        }
        SplitterTrackInfo* t = demux::AppendTrack(node, st->id, static_cast<INT32>(i),
                                                  IsVideo(st) ? kTrackVideo : kTrackAudio, name);
        if (!t) {
            complete = false;
            continue;
        }
        t->selected = static_cast<int>(i) == videoStream || static_cast<int>(i) == audioStream;
        node->selected |= t->selected;
    }
    return complete;
}

}  // namespace

bool DatalessAudio(const AVCodecParameters* p) {
    return p->codec_type == AVMEDIA_TYPE_AUDIO && p->ch_layout.nb_channels == 0 &&
           p->sample_rate == 0;
}

HRESULT BuildProgramTable(const AVFormatContext& ctx, FfmpegEntries::av_dict_get_fn dictGet,
                          int videoStream, int audioStream, SplitterProgramInfo** table) {
    if (!table) return E_POINTER;
    *table = nullptr;
    bool complete = true;
    // complete stands last so that tracks are still added after an earlier failure; a null node
    // stops the chain before AddTracks could use it.
    auto add = [&](SplitterProgramInfo* node, const unsigned* indexes, unsigned count,
                   const AVProgram* prog) {
        complete = node &&
                   AddTracks(ctx, dictGet, node, indexes, count, prog, videoStream, audioStream) &&
                   complete;
    };
    if (ctx.nb_programs == 0)
        add(demux::AppendProgram(table, 0, 0, nullptr), nullptr, ctx.nb_streams, nullptr);
    for (unsigned p = 0; p < ctx.nb_programs; ++p) {
        const AVProgram* prog = ctx.programs[p];
        // p stays the input's own index, so skipped programs leave gaps: if the middle one of
        // three has no streams, the nodes carry 0 and 2. When all are skipped, the result is S_OK
        // with a null table.
        if (!prog || prog->nb_stream_indexes == 0 || prog->program_num <= 0) continue;
        // Declared outside the branch because name may point into it until AppendProgram has run.
        std::string numbered;
        const char* name = nullptr;
        if (prog->metadata) {
            // Metadata without a service name: the program stays nameless.
            const AVDictionaryEntry* e =
                dictGet ? dictGet(prog->metadata, "service_name", nullptr, 0) : nullptr;
            name = e ? e->value : nullptr;
        } else {
            numbered = "Program " + std::to_string(p + 1);
            name = numbered.c_str();
        }
        add(demux::AppendProgram(table, static_cast<INT32>(p), prog->program_num, name),
            prog->stream_index, prog->nb_stream_indexes, prog);
    }
    if (complete) return S_OK;
    demux::FreeProgramTable(*table);
    *table = nullptr;
    return E_OUTOFMEMORY;
}

}  // namespace omni
