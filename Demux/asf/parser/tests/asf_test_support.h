// Shared by the ASF parser tests: test media, reference output of ffprobe and
// ffmpeg, and temporary files.
#pragma once

#include "file_driver.h"
#include "testsupport/bytes.h"
#include "testsupport/process.h"

#include <cstdint>
#include <string>
#include <vector>

namespace asftest {

// $RAVO_TEST_MEDIA/asf/<name>; the test fails naming what is missing.
std::string MediaPath(const std::string& name);
// A file under $RAVO_TEST_TMP holding the bytes.
std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes);

struct RefPacket {
    int type = 0;  // 1 video, 2 audio
    int64_t ptsMs = 0;
    uint32_t size = 0;
    bool key = false;
    std::string md5;
};

struct RefStream {
    int type = 0;
    uint32_t tag = 0;
    int width = 0, height = 0, sampleRate = 0, channels = 0;
    uint32_t sarNum = 0, sarDen = 0;  // 0: not given
    std::string extradataMd5;         // empty without extradata
};

struct Reference {
    std::vector<RefStream> streams;
    std::vector<RefPacket> packets;  // in ffmpeg's order
};

// ffprobe -show_packets / -show_streams and ffmpeg -c copy -f framemd5, merged.
Reference LoadReference(const std::string& file);

// Every object the parser delivers, in delivery order.
std::vector<asftool::Object> RunAll(asftool::FileDriver& d, uint32_t maxCalls = 0);

}  // namespace asftest
