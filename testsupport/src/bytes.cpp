/*
 * Reads and writes whole files in binary mode, so the bytes pass through unchanged; a file that
 * cannot be opened reads as empty.
 */
#include "testsupport/bytes.h"

#include <fstream>
#include <iterator>

namespace testsupport {

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteBytes(const std::filesystem::path& path, const void* data, size_t size) {
    std::error_code ec;
    // An error here is dropped: a folder that could not be made shows up as a failed open below.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // The flush hands buffered bytes to the system, so a late write error, like a failed open,
    // gives false.
    return static_cast<bool>(out.flush());
}

}  // namespace testsupport
