// Whole-file reads and writes for tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace testsupport {

// Every byte of the file; empty when it cannot be read.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);
std::string ReadText(const std::filesystem::path& path);

// Replaces the file (its folder is created); false when it cannot be written.
bool WriteBytes(const std::filesystem::path& path, const void* data, size_t size);
inline bool WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    return WriteBytes(path, bytes.data(), bytes.size());
}
inline bool WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
    return WriteBytes(path, bytes.data(), bytes.size());
}

}  // namespace testsupport
