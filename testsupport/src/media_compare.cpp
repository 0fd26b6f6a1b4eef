/*
 * Pulls the comparable parts out of rendered output: the body of a named RIFF chunk, and the last
 * field of each line in a checksum listing. Damaged or unsuitable input gives a shorter or empty
 * result, not an error.
 */
#include "testsupport/media_compare.h"

#include <cstring>
#include <sstream>

namespace testsupport {

std::vector<uint8_t> WaveData(const std::vector<uint8_t>& riff) { return WaveChunk(riff, "data"); }

// Walks the chunks after the 12-byte file header; the first one with the id wins.
std::vector<uint8_t> WaveChunk(const std::vector<uint8_t>& riff, const char* id) {
    auto le32 = [&](size_t at) {
        return static_cast<uint32_t>(riff[at]) | static_cast<uint32_t>(riff[at + 1]) << 8 |
               static_cast<uint32_t>(riff[at + 2]) << 16 |
               static_cast<uint32_t>(riff[at + 3]) << 24;
    };
    if (riff.size() < 12 || std::memcmp(riff.data(), "RIFF", 4) != 0) return {};
    for (size_t at = 12; at + 8 <= riff.size();) {
        const uint32_t size = le32(at + 4);
        const size_t body = at + 8;
        if (std::memcmp(&riff[at], id, 4) == 0) {
            // A size beyond the end of the file is cut to what is there: 1000 claimed with 600
            // left gives 600.
            const size_t n = std::min<size_t>(size, riff.size() - body);
            return std::vector<uint8_t>(riff.begin() + static_cast<ptrdiff_t>(body),
                                        riff.begin() + static_cast<ptrdiff_t>(body + n));
        }
        // Stops before the step below could pass the end of the file.
        if (size > riff.size() - body) break;
        // Chunks are padded to an even length: a body at 20 with size 5 puts the next header at
        // 26.
        at = body + size + (size & 1);
    }
    return {};
}

std::vector<std::string> FrameChecksums(const std::string& listing) {
    std::vector<std::string> out;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t comma = line.rfind(',');
        // A line without a comma counts as one field.
        std::string field = comma == std::string::npos ? line : line.substr(comma + 1);
        const size_t first = field.find_first_not_of(" \t\r");
        const size_t last = field.find_last_not_of(" \t\r");
        if (first != std::string::npos) out.push_back(field.substr(first, last - first + 1));
    }
    return out;
}

}  // namespace testsupport
