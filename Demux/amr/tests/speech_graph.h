// Graphs around Speechdemux for the tests: a reader -> the splitter -> a
// recording sink on "Audio", and what the files should give.
#pragma once

#include <string>
#include <vector>

#include "speechdemux/speechdemux.h"
#include "testsupport/splitter_graph.h"

namespace speechtest {

constexpr REFERENCE_TIME kSecond = 10000000;

std::string MediaPath(const std::string& name);

// An LPCM file of the media set: its layout from the name.
struct LpcmFile {
    std::string name;
    std::string ffmpegFormat;  // s16be, ...
    AmrPcmFormat format;
};
std::vector<LpcmFile> LpcmFiles();

// ffprobe's packet count of a file.
int ProbePackets(const std::string& file);

// The sample bytes joined in order.
std::vector<BYTE> Joined(const testsupport::SinkRecord& r, int segment = -2);

class SpeechGraphTest : public testsupport::SplitterGraphTest {
protected:
    testsupport::SplitterGraphConfig Config() const override;
    // The splitter's parameter interface (not referenced; the filter keeps it).
    IAmrPcmSplitter* Params();
    // LPCM needs its layout before the connection.
    HRESULT SetLpcm(const AmrPcmFormat& format, LONGLONG total);
    void OpenKept(const std::string& file);
};

}  // namespace speechtest
