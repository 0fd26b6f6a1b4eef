// The large MXF file the MXF benchmarks read (made on first use), and the
// time ffmpeg takes to copy it to nothing.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace mxfbench {

inline bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// 720p MPEG-2 long GOP with 16-bit stereo PCM, 160 s, in dir/large.mxf.
inline bool MakeLargeMxf(const std::string& dir, std::string* path) {
    const std::string clip = dir + "/clip.mxf";
    const std::string big = dir + "/large.mxf";
    if (!Exists(big)) {
        const std::string cmd =
            "mkdir -p '" + dir +
            "' && ffmpeg -hide_banner -loglevel error -y "
            "-f lavfi -i testsrc=size=1280x720:rate=25,noise=alls=20:allf=t+u -f lavfi -i "
            "sine=sample_rate=48000 -t 4 -c:v mpeg2video -qscale:v 2 -g 12 -bf 2 -c:a pcm_s16le "
            "-ac 2 -f mxf '" +
            clip + "' && ffmpeg -hide_banner -loglevel error -y -stream_loop 39 -i '" + clip +
            "' -c copy -f mxf '" + big + "'";
        if (std::system(cmd.c_str()) != 0 || !Exists(big)) return false;
    }
    *path = big;
    return true;
}

// Seconds of one `ffmpeg -i F -c copy -f null -`; negative when it failed.
inline double FfmpegCopySeconds(const std::string& file) {
    const std::string cmd =
        "ffmpeg -hide_banner -loglevel error -i '" + file + "' -c copy -f null -";
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace mxfbench
