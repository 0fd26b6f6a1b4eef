// The program list of GetParameter 3, from an open input alone: one node a
// program (or one nameless node for an input without programs), its video
// and audio streams as tracks.
#pragma once

#include "com/com.h"
#include "demux/splitter_tables.h"
#include "omnicore/ffmpeg_binding.h"

namespace omni {

// An audio stream of a program table FFmpeg never found data for.
bool DatalessAudio(const AVCodecParameters* p);

// Tracks whose stream index is videoStream or audioStream are selected, and
// so is their program. On failure *table stays null.
HRESULT BuildProgramTable(const AVFormatContext& ctx, FfmpegEntries::av_dict_get_fn dictGet,
                          int videoStream, int audioStream, demux::SplitterProgramInfo** table);

}  // namespace omni
