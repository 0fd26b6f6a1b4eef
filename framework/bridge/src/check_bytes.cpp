/*
 * Checks a host file against a check-bytes text by turning both strings into the ANSI code page
 * and giving the matcher a byte source that opens the file on its first read.
 */
#include "check_bytes.h"

#include <string>

#include "ravobase/file.h"
#include "win32/text.h"

namespace hostbridge {
namespace {

class FileSource final : public ByteSource {
public:
    explicit FileSource(const std::string& path) : path_(path) {}
    ~FileSource() override {
        if (file_) Ravo_FreeFile(file_);
    }
    bool Read(LONGLONG offset, DWORD cb, BYTE* out) override {
        if (!file_) {
            // The file is opened at most once: after a failed attempt later reads fail at once
            // instead of trying again.
            if (tried_) return false;
            tried_ = true;
            file_ = Ravo_CreateFile();
            if (!file_ || !file_->Open(path_.c_str(), "rb")) return false;
        }
        if (!file_->IsOpen()) return false;
        // A negative offset counts from the end of the file, so -16 starts 16 bytes before it. A
        // short read counts as a failure.
        const int placed = offset >= 0 ? file_->SeekBegin(offset) : file_->SeekEnd(offset);
        return placed && file_->Read(out, cb) == cb;
    }

private:
    const std::string path_;
    CRavoFile* file_ = nullptr;
    bool tried_ = false;
};

std::string ToAnsi(const WCHAR* text) {
    const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), n, nullptr, nullptr);
    // The size reported for a -1 length includes the terminating zero, which is cut off here:
    // "abc" reports 4 and leaves 3.
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

}  // namespace

bool MatchFileCheckBytes(const WCHAR* text, const WCHAR* path) {
    if (!text || !path) return false;
    FileSource file(ToAnsi(path));
    return MatchCheckBytes(ToAnsi(text).c_str(), &file);
}

}  // namespace hostbridge
