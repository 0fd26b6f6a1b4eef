// What the player is measured against: libavformat and libavcodec opening a
// file and seeking in it the way a plain player would.
#pragma once

#include <string>
#include <vector>

namespace plovexbench {

// One picture: its time in 100-ns units from the file's start and the MD5 of
// its packed 4:2:0 planes (as `ffmpeg -f framemd5 -pix_fmt yuv420p` gives it).
struct Picture {
    long long time = -1;
    std::string md5;
};

struct AvRun {
    bool ok = false;
    std::string error;
    double openSeconds = 0;         // open, both decoders ready, first picture decoded
    double seekSeconds = 0;         // all seeks, each until its picture is decoded
    std::vector<Picture> pictures;  // the first, then one per seek
};

// Opens `file` (video and audio decoders, as many decoding threads as the
// player's decoder uses), decodes the first picture, then for each target
// (100-ns units) seeks to the key frame at or before it and decodes forward
// to the first picture at or after the target, as ffmpeg's accurate seeking
// does. Each picture's checksum is taken on the clock, as the player's
// renderer takes it while showing the picture.
AvRun RunWithLibav(const std::string& file, const std::vector<long long>& targets);

}  // namespace plovexbench
