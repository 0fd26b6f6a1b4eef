// Helpers shared by the MXF reader tests: media paths, running ffprobe and
// ffmpeg, and reading every packet of a file through the parser.
#pragma once

#include "mxfreader/mxf_parser.h"

#include <map>
#include <string>
#include <vector>

namespace mxftest {

struct Packet {
    int track = 0;
    LONGLONG time = 0;
    bool key = false;
    int size = 0;
    std::string md5;
};

std::string MediaPath(const std::string& name);
std::string Md5(const BYTE* data, size_t size);
// Runs a shell command (with a time limit of its own) and returns its output.
std::string Run(const std::string& command);
std::vector<std::string> Lines(const std::string& text);
std::vector<std::string> Split(const std::string& line, char sep);
// Per stream index: (size, md5) of ffmpeg's stream copy.
std::map<int, std::vector<std::pair<int, std::string>>> FrameMd5(const std::string& path);
// ffprobe's extradata of the first video stream.
std::vector<BYTE> FfprobeExtradata(const std::string& path);

// Selects every stream the splitter would give a pin and reads all packets.
// Returns false when a read fails; the packets read so far are kept.
struct ReadResult {
    bool ok = true;
    std::vector<Packet> packets;
    int endedStreams = 0;
};
ReadResult ReadAll(CMxfParser& parser, bool firstIsDiscontinuity = false, size_t limit = 1000000);
void SelectPlayable(CMxfParser& parser);

// Captures the parser's log lines.
struct LogCapture {
    std::vector<std::string> lines;
    static void Sink(void* context, int level, const char* format, va_list args);
    bool Contains(const std::string& text) const;
};

}  // namespace mxftest
