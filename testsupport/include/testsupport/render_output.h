// What the stand-in renderers leave behind, read for comparison with ffmpeg:
// the audio renderer's WAV file and the video renderer's frame log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The data chunk of a RIFF/WAVE file; empty when there is none.
std::vector<uint8_t> WaveData(const std::vector<uint8_t>& file);

// The last comma-separated field of every line that is not a comment: the
// checksums of a frame log or of `ffmpeg -f framemd5`.
std::vector<std::string> LastFields(const std::string& text);

}  // namespace testsupport
