/*
 * Helpers shared by the tests: they locate media, hash bytes, run commands and cut text into
 * fields, and drive a parser through a file. SelectPlayable works on the streams of an opened
 * parser, ahead of ReadAll. ReadAll keeps an MD5 per packet instead of the data, because its one
 * buffer is reused. LogCapture gathers messages for later searching.
 */
#include "MxfTestSupport.h"

#include "MxfVideoForm.h"

extern "C" {
#include <libavutil/md5.h>
}

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace mxftest {

std::string MediaPath(const std::string& name)
{
    const char* dir = std::getenv("RAVO_TEST_MEDIA");
    return std::string(dir ? dir : ".") + "/mxf/" + name;
}

std::string Md5(const BYTE* data, size_t size)
{
    uint8_t digest[16];
    av_md5_sum(digest, data, static_cast<int>(size));
    char text[33];
    // Two digits and a terminator are written per byte; the next pass overwrites the terminator,
    // and the last one fills text[32].
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

std::string Run(const std::string& command)
{
    std::string out;
    // A command that cannot start or is stopped after 120 seconds gives empty or partial output,
    // not an error.
    FILE* pipe = popen(("timeout 120 " + command).c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            out.push_back(line);
    return out;
}

std::vector<std::string> Split(const std::string& line, char sep)
{
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    // "a, b," gives "a" and "b": leading spaces go, and a trailing separator adds no empty field.
    while (std::getline(in, field, sep)) {
        size_t a = field.find_first_not_of(' ');
        out.push_back(a == std::string::npos ? "" : field.substr(a));
    }
    return out;
}

void SelectPlayable(CMxfParser& parser)
{
    for (StreamRecord* s : parser.Streams()) {
        MxfVideoForm form;
        // Kind 4 is selected without asking for a video form; other kinds need one that is
        // accepted.
        s->selected = s->kind == 4 || MxfDecideVideoForm(*s, &form) == MXF_S_OK;
    }
}

ReadResult ReadAll(CMxfParser& parser, bool firstIsDiscontinuity, size_t limit)
{
    ReadResult result;
    constexpr LONG kCapacity = 8 << 20;
    std::unique_ptr<BYTE[]> buffer(new BYTE[kCapacity]);
    MxfSample sample;
    sample.data = buffer.get();
    sample.capacity = kCapacity;
    sample.discontinuity = firstIsDiscontinuity;
    while (result.packets.size() < limit) {
        StreamRecord* s = nullptr;
        if (parser.ReadPacket(&sample, &s) < 0) {
            result.ok = false;
            break;
        }
        if (!s)
            break;
        // A null stream above is the end of the data, while a skip mark means this stream has
        // ended, so no packet is stored for it.
        if (s->skip) {
            ++result.endedStreams;
            break;
        }
        result.packets.push_back({s->trackId, sample.start, sample.syncPoint, sample.length,
                                  Md5(sample.data, static_cast<size_t>(sample.length))});
        sample.discontinuity = false;
    }
    return result;
}

void LogCapture::Sink(void* context, int, const char* format, va_list args)
{
    char text[1024];
    std::vsnprintf(text, sizeof(text), format, args);
    static_cast<LogCapture*>(context)->lines.push_back(text);
}

bool LogCapture::Contains(const std::string& text) const
{
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

}  // namespace mxftest
