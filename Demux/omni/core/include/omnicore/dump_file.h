// The dump log "OmnidemuxDump.log" and the send-queue level file: lines
// appended one at a time; a file above 100 MB is emptied first.
#pragma once

#include <string>

namespace omni {

constexpr long long kDumpFileLimit = 104857600;

// Appends the line to the file (mode "ab+"; "aw+" empties it when it is
// above the limit). A file that cannot be opened loses the line.
void WriteDumpLine(const char* path, const std::string& line);

// One dump-log line: local time, the URL, the chosen streams, FFmpeg's error.
std::string FormatDumpLine(const char* url, int videoStream, int audioStream, int error);

// The level file's name for this moment: "0_Y_M_D_h_m_s.txt" after the folder.
std::string LevelFileName(const char* tempFolder);

}  // namespace omni
