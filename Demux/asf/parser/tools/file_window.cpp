/*
 * Serves byte ranges from one buffered stretch of the file, refilling it from the requested
 * position when the range is not wholly held; ranges are checked against the size recorded by
 * Open.
 */
#include "file_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace asftool {

FileWindow::~FileWindow() {
    if (fd_ >= 0) ::close(fd_);
}

bool FileWindow::Open(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY);
    if (fd_ < 0) return false;
    struct stat st {};
    if (fstat(fd_, &st) != 0 || st.st_size <= 0) return false;
    size_ = static_cast<uint64_t>(st.st_size);
    return true;
}

const uint8_t* FileWindow::At(uint64_t pos, uint32_t n) {
    // Comparing n with size_ - pos avoids the wrap that pos + n could suffer.
    if (fd_ < 0 || pos > size_ || n > size_ - pos) return nullptr;
    if (pos >= start_ && pos - start_ + n <= have_) return buffer_.data() + (pos - start_);
    // The window moves to start at pos; a request larger than it widens it.
    buffer_.resize(std::max<size_t>(kWindow, n));
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), size_ - pos));
    size_t got = 0;
    while (got < want) {
        ssize_t r = ::pread(fd_, buffer_.data() + got, want - got, static_cast<off_t>(pos + got));
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    start_ = pos;
    have_ = got;
    // A fill cut short still succeeds if it covers n: 100 bytes got serve a request for 60.
    return got >= n ? buffer_.data() : nullptr;
}

}  // namespace asftool
