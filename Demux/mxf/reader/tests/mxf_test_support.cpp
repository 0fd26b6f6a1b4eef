/*
 * Turns the text output of ffmpeg and ffprobe into C++ containers, and drains a parser into a
 * packet list that holds an MD5 for the bytes of each packet. FrameMd5 and FfprobeExtradata share
 * one path: Run captures the output of the command, Lines cuts it up, and the caller picks out its
 * fields. ReadAll reads from wherever the parser stands and leaves the selected flags as they are,
 * so SelectPlayable has to run before it when streams still need selecting. LogCapture::Sink is a
 * plain callback that finds its object through the context pointer.
 */
#include "mxf_test_support.h"

#include "mxfreader/mxf_video_form.h"
#include "testsupport/media.h"

extern "C" {
#include <libavutil/md5.h>
}

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace mxftest {

std::string MediaPath(const std::string& name) { return testsupport::MediaPath("mxf", name); }

// Each snprintf writes two lowercase hex digits and a terminator that the next round overwrites;
// the last terminator lands in text[32], hence 33 bytes.
std::string Md5(const BYTE* data, size_t size) {
    uint8_t digest[16];
    av_md5_sum(digest, data, static_cast<int>(size));
    char text[33];
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

// Captures standard output and drops the exit status, so a command that fails or hits the 120
// seconds looks like one with short or empty output.
std::string Run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(("timeout 120 " + command).c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Empty lines are dropped, which lets FrameMd5 look at line[0] without a length check.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) out.push_back(line);
    return out;
}

// Strips leading blanks but keeps trailing ones. "0, 7" gives "0" and "7"; a field of blanks
// becomes an empty string, and nothing is added after a final separator.
std::vector<std::string> Split(const std::string& line, char sep) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, sep)) {
        size_t a = field.find_first_not_of(' ');
        out.push_back(a == std::string::npos ? "" : field.substr(a));
    }
    return out;
}

std::map<int, std::vector<std::pair<int, std::string>>> FrameMd5(const std::string& path) {
    std::map<int, std::vector<std::pair<int, std::string>>> out;
    for (const auto& line : Lines(Run("ffmpeg -v error -i '" + path + "' -c copy -f framemd5 -"))) {
        if (line[0] == '#') continue;
        auto f = Split(line, ',');
        // The fields are stream index, dts, pts, duration, size and hash, so 0, 4 and 5 are the
        // ones kept.
        if (f.size() >= 6) out[std::stoi(f[0])].emplace_back(std::stoi(f[4]), f[5]);
    }
    return out;
}

std::vector<BYTE> FfprobeExtradata(const std::string& path) {
    std::vector<BYTE> bytes;
    const std::string command =
        "ffprobe -v error -select_streams v:0 -show_entries stream=extradata -show_data '" + path +
        "'";
    for (const auto& line : Lines(Run(command))) {
        // "00000000: 0000 0167 ...  text": hex groups up to the double blank.
        if (line.size() < 10 || line[8] != ':') continue;
        // The offset takes eight digits, then a colon and a blank, so the hex starts at column 10.
        // Without a double blank, find returns npos and the rest of the line is taken.
        std::string digits;
        for (char c : line.substr(10, line.find("  ", 10) - 10))
            if (c != ' ') digits.push_back(c);
        for (size_t i = 0; i + 1 < digits.size(); i += 2)
            bytes.push_back(static_cast<BYTE>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

void SelectPlayable(CMxfParser& parser) {
    for (StreamRecord* s : parser.Streams()) {
        MxfVideoForm form;
        // Audio is selected whatever its descriptor says; other streams need a video form that the
        // decision accepts.
        s->selected = s->kind == MxfStreamKind::Audio || MxfDecideVideoForm(*s, &form) == MXF_S_OK;
    }
}

ReadResult ReadAll(CMxfParser& parser, bool firstIsDiscontinuity, size_t limit) {
    ReadResult result;
    constexpr LONG kCapacity = 8 << 20;
    // One buffer per thread: a fresh 8 MB block per call costs the sanitizer
    // build far more than the parsing (the damaged-file rounds call this often).
    thread_local std::unique_ptr<BYTE[]> buffer(new BYTE[kCapacity]);
    MxfSample sample;
    sample.data = buffer.get();
    sample.capacity = kCapacity;
    sample.discontinuity = firstIsDiscontinuity;
    while (result.packets.size() < limit) {
        StreamRecord* s = nullptr;
        // A negative result is a failure, while success with a null stream is the normal end of
        // the file.
        if (parser.ReadPacket(&sample, &s) < 0) {
            result.ok = false;
            break;
        }
        if (!s) break;
        // A stream marked skip also ends the loop: it is counted and no packet is stored for it.
        if (s->skip) {
            ++result.endedStreams;
            break;
        }
        // The hash has to be taken here, because the next ReadPacket writes into the same buffer.
        result.packets.push_back({s->trackId, sample.start, sample.syncPoint, sample.length,
                                  Md5(sample.data, static_cast<size_t>(sample.length))});
        sample.discontinuity = false;
    }
    return result;
}

void LogCapture::Sink(void* context, int, const char* format, va_list args) {
    // Longer messages are cut to 1023 characters, so Contains can't find text beyond that.
    char text[1024];
    std::vsnprintf(text, sizeof(text), format, args);
    static_cast<LogCapture*>(context)->lines.push_back(text);
}

bool LogCapture::Contains(const std::string& text) const {
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace mxftest
