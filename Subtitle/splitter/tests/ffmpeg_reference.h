// What ffmpeg reads from a subtitle file: start, duration and text per packet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RefEntry {
    int64_t startMs;
    int64_t durationMs;  // -1 when ffmpeg has none
    std::string text;    // packet data as read (bitmap formats: empty)
};

// Text packets as the demuxer delivers them; bitmap subtitles are decoded so
// that their display times count. Empty on failure.
std::vector<RefEntry> ReadWithFfmpeg(const std::string& path);
