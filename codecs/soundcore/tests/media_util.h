// Shared helpers of the Soundcore tests: media files and whole-stream decoding
// through the exported interface.
#pragma once

#include <soundcore/soundcore.h>

#include "testsupport/bytes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace soundcore_test {

std::string MediaPath(const std::string& name);
using testsupport::ReadBytes;
std::vector<int16_t> ReadPcm(const std::string& path);

struct DecodedStream {
    std::vector<int16_t> pcm;
    int frames = 0;   // result 1
    int damaged = 0;  // result 2
    size_t consumed = 0;
};

// Feeds the rest of the stream to DecodeOneFrame until it finds no frame.
DecodedStream DecodeAll(LONG handle, const std::vector<uint8_t>& data);
DecodedStream DecodeAll(const std::vector<uint8_t>& data);  // with a fresh handle

// Largest absolute difference; -1 when the lengths differ.
int MaxDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b);

// Byte offsets of the frames of a stream with fixed-size frames.
std::vector<size_t> FrameOffsets(const std::vector<uint8_t>& data);

// Closes the handle when leaving scope.
class Handle {
public:
    Handle() : value_(CreateAudioDecoder()) {}
    ~Handle() { CloseAudioDecoder(value_); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    operator LONG() const { return value_; }

private:
    LONG value_;
};

}  // namespace soundcore_test
