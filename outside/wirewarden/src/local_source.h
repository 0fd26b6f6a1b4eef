// A stream job's source on the local file system.
#pragma once

#include <atomic>
#include <memory>

#include "source.h"

namespace wirewarden {

class LocalSource final : public Source {
public:
    // Opens the file; a missing file or a folder is refused.
    static HRESULT Open(const std::string& path, std::unique_ptr<Source>* out);
    ~LocalSource() override;

    HRESULT Start(DWORD) override { return S_OK; }
    HRESULT Stop() override { return S_OK; }
    HRESULT Read(BYTE* buffer, LONGLONG position, DWORD length, DWORD* got, bool wait,
                 DWORD timeoutMs) override;
    HRESULT Size(LONGLONG* total, LONGLONG* buffered) override;
    HRESULT SeekTime(double milliseconds) override;
    void Exit() override { exited_ = true; }
    bool Lost() override { return false; }
    bool Ready() override { return true; }
    bool Seekable() override { return true; }
    bool LengthKnown() override { return true; }
    std::string ProtocolInfo() override { return std::string(); }

private:
    LocalSource(int fd, LONGLONG size) : fd_(fd), size_(size) {}
    int fd_;
    LONGLONG size_;
    std::atomic<bool> exited_{false};
};

}  // namespace wirewarden
