// Scratch files for harnesses whose parser reads a file by name.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace ravofuzz {

// A folder of this process's own under the temporary folder.
inline const std::string& ScratchDir() {
    static const std::string dir = [] {
        std::string d =
            (std::filesystem::temp_directory_path() / ("ravo_fuzz_" + std::to_string(getpid())))
                .string();
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

inline std::string WriteScratch(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = ScratchDir() + "/" + name;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

}  // namespace ravofuzz
