// FFmpeg's subtitle decoders as the reference for the bitmap subtitle
// tests: every subtitle of a file's first subtitle stream, its time and
// its rectangles, and their paint on a transparent canvas.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oracle {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    std::vector<uint8_t> indices;   // w x h
    std::vector<uint32_t> palette;  // 0xAARRGGBB
    bool forced = false;
};

struct Subtitle {
    int64_t pts = 0;                  // 90 kHz, of the packet that completed it
    uint32_t startMs = 0, endMs = 0;  // display times after pts
    std::vector<Rect> rects;
};

// Decoder options, e.g. {"palette", "ffffff,..."}.
using Options = std::vector<std::pair<std::string, std::string>>;

// Every subtitle FFmpeg decodes from the file's subtitle stream (the one
// with this stream id, or the first); empty with a failure noted in *why
// when it cannot be read.
std::vector<Subtitle> Decode(const std::string& path, const Options& options, std::string* why,
                             int streamId = -1);

// The rectangles painted (not blended) over a transparent W x H canvas.
std::vector<uint32_t> Paint(const Subtitle& s, int W, int H);

// The packets of the first subtitle stream with their 90 kHz PTS.
struct Packet {
    int64_t pts = 0;
    std::vector<uint8_t> bytes;
};
std::vector<Packet> Packets(const std::string& path, int streamId = -1);

}  // namespace oracle

namespace oracle {

// Pixels whose alpha differs, and pixels visible in both whose colour
// differs by more than the tolerance in a channel; the first of each named.
// A negative tolerance compares colours through a one-to-one mapping
// instead: each of their colours must stand for one of ours and back
// (for decoders whose colour conversions differ on purpose).
struct CanvasDiff {
    size_t alpha = 0, colour = 0;
    std::string first;
};
CanvasDiff Compare(const std::vector<uint32_t>& ours, const std::vector<uint32_t>& theirs, int W,
                   int colourTolerance);
constexpr int kMappedColours = -1;

}  // namespace oracle
