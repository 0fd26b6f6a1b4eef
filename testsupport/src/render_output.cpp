/*
 * Picks test results out of the renderers' output: WaveData walks a WAV file's chunks to the audio
 * bytes, and LastFields takes the text after the last comma of each log line.
 */
#include "testsupport/render_output.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace testsupport {

std::vector<uint8_t> WaveData(const std::vector<uint8_t>& file) {
    // Skips the RIFF header: two four-byte tags and a size.
    size_t at = 12;
    while (file.size() >= 12 && at + 8 <= file.size()) {
        const uint32_t size = file[at + 4] | (file[at + 5] << 8) | (file[at + 6] << 16) |
                              (static_cast<uint32_t>(file[at + 7]) << 24);
        if (std::memcmp(&file[at], "data", 4) == 0) {
            // Cut to what the file holds, so a truncated file still gives its audio.
            const size_t n = std::min<size_t>(size, file.size() - at - 8);
            return std::vector<uint8_t>(file.begin() + static_cast<ptrdiff_t>(at + 8),
                                        file.begin() + static_cast<ptrdiff_t>(at + 8 + n));
        }
        // Chunks are padded to even length: a size of 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + static_cast<size_t>(size) + (size & 1);
    }
    return {};
}

std::vector<std::string> LastFields(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t comma = line.find_last_of(',');
        std::string f = comma == std::string::npos ? line : line.substr(comma + 1);
        // "0, 7, ab" gives "ab"; a field of spaces alone becomes empty.
        f.erase(0, f.find_first_not_of(' '));
        out.push_back(f);
    }
    return out;
}

}  // namespace testsupport
