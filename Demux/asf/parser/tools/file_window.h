// A file read through one bounded buffer: memory stays the same however
// large the file grows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace asftool {

class FileWindow {
public:
    FileWindow() = default;
    ~FileWindow();
    FileWindow(const FileWindow&) = delete;
    FileWindow& operator=(const FileWindow&) = delete;

    // False when the file cannot be opened or is empty.
    bool Open(const std::string& path);
    uint64_t Size() const { return size_; }
    // The n bytes at pos (pos + n within the file), valid until the next
    // call; null when they cannot be read.
    const uint8_t* At(uint64_t pos, uint32_t n);

private:
    static constexpr size_t kWindow = 4u << 20;

    int fd_ = -1;
    uint64_t size_ = 0;
    std::vector<uint8_t> buffer_;
    uint64_t start_ = 0;
    size_t have_ = 0;
};

}  // namespace asftool
