// What renderers wrote, in the form ffmpeg's listings give it: the sound of
// a RIFF/WAVE file and the checksums of a framemd5-style listing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The bytes of the file's "data" chunk (cut to what the file holds); empty
// when there is none.
std::vector<uint8_t> WaveData(const std::vector<uint8_t>& riff);
// The body of the file's first chunk with the four-letter id, cut the same way.
std::vector<uint8_t> WaveChunk(const std::vector<uint8_t>& riff, const char* id);

// The last comma-separated field of every line that is not a comment or
// blank: the checksums of `ffmpeg -f framemd5` or of a renderer's frame log.
std::vector<std::string> FrameChecksums(const std::string& listing);

}  // namespace testsupport
