// Helpers for the tests that work on real media made by ffmpeg.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "avcore/avcore.h"
#include "testsupport/bytes.h"
#include "testsupport/media.h"
#include "testsupport/process.h"

namespace avtest {

std::string MediaPath(const std::string& name);  // under $RAVO_TEST_MEDIA/avcore
using testsupport::ReadBytes;
using testsupport::RunCommand;
using testsupport::TempPath;
// "key=value" lines.
std::map<std::string, std::string> KeyValues(const std::string& text);
// The checksum column of an ffmpeg framemd5 file, one per frame.
std::vector<std::string> FrameMd5(const std::string& path);

// Everything the decoder hands over, with a checksum per frame laid out as
// ffmpeg's framemd5 lays it out (planar YUV 4:2:0; interleaved samples).
struct Collected : VQDecodedFrame {
    std::vector<std::string> hashes;
    std::vector<int64_t> times;
    std::vector<std::pair<int, int>> aspects;
    std::vector<int> flags;
    std::vector<std::vector<uint8_t>> lumas;  // kept when keepLuma is set
    std::vector<std::pair<int, int>> chroma;  // Cb and Cr at one point, with the lumas
    bool keepLuma = false;
};
void CollectFrame(VQDecodedFrame* frame);

// A decoder for an FFmpeg codec number, through the caller-named subtype.
IVQDecoder* OpenDecoder(int codec, bool parser, int64_t frameDuration = 0);

// Compressed packets of the first stream of a file, as FFmpeg demuxes them,
// with their times in 100-ns units (or the unset marker).
struct Packet {
    std::vector<uint8_t> data;
    int64_t time;
};
std::vector<Packet> DemuxPackets(const std::string& path);

void Decode(IVQDecoder* decoder, const uint8_t* data, size_t size, int64_t time, Collected* out);

}  // namespace avtest
