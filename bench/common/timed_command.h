// Benchmarks that time a whole process (a dump tool, a peer such as ffmpeg).
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>

namespace bench {

// Seconds one shell command took, or -1 when it failed.
inline double TimedCommand(const std::string& command) {
    const auto t0 = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return status == 0 ? seconds : -1;
}

}  // namespace bench
