// The Blu-ray benchmarks' disc: a large playlist made once by the media
// script at bench time (the script keeps a disc it made before). The
// including target defines BD_BENCH_PYTHON, BD_BENCH_SCRIPT and BD_BENCH_MEDIA_DIR.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// The disc root, or empty (with a message) when the script failed.
inline std::string MakeBlurayBenchDisc() {
    const std::string make =
        std::string(BD_BENCH_PYTHON) + " '" + BD_BENCH_SCRIPT + "' '" + BD_BENCH_MEDIA_DIR + "'";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "could not make the benchmark disc\n");
        return {};
    }
    return std::string(BD_BENCH_MEDIA_DIR) + "/disc";
}
