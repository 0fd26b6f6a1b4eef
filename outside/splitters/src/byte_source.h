// Where a splitter's bytes come from: the upstream IAsyncReader, or a file
// the filter opened itself. Reads are bounded; Abort ends a waiting read.
#pragma once

#include <atomic>
#include <cstdint>

#include "dshow/dshow.h"

namespace outside_splitters {

class CByteSource {
public:
    virtual ~CByteSource() = default;
    // Bytes read (0 at the end), or -1 on failure or abort.
    virtual int Read(int64_t position, uint8_t* buffer, int size) = 0;
    virtual int64_t Length() = 0;  // -1 when unknown
    virtual void Abort(bool on) { aborted_ = on; }
    bool Aborted() const { return aborted_; }

protected:
    std::atomic<bool> aborted_{false};
};

// Over IAsyncReader::SyncRead; Abort flushes the reader so a blocked read ends.
class CAsyncReaderSource final : public CByteSource {
public:
    explicit CAsyncReaderSource(IAsyncReader* reader);  // referenced
    ~CAsyncReaderSource() override;
    int Read(int64_t position, uint8_t* buffer, int size) override;
    int64_t Length() override;
    void Abort(bool on) override;

private:
    IAsyncReader* reader_;
};

// Over a file of the host file system.
class CFileSource final : public CByteSource {
public:
    ~CFileSource() override;
    HRESULT Open(LPCWSTR path);
    int Read(int64_t position, uint8_t* buffer, int size) override;
    int64_t Length() override { return length_; }

private:
    HANDLE file_ = nullptr;
    int64_t length_ = -1;
};

}  // namespace outside_splitters
