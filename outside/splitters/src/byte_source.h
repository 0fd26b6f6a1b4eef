// Where a splitter's bytes come from: the upstream IAsyncReader, or a file
// the filter opened itself. Reads are bounded; Abort ends a waiting read.
#pragma once

#include <atomic>
#include <cstdint>

#include "dshow/dshow.h"
#include "sourcecommon/base_src.h"

namespace outside_splitters {

class CByteSource {
public:
    virtual ~CByteSource() = default;
    // Bytes read (0 at the end), or -1 on failure or abort.
    virtual int Read(int64_t position, uint8_t* buffer, int size) = 0;
    // Why a read failed since the last ClearFailure (aborts do not count);
    // S_OK when none did.
    HRESULT Failure() const { return failure_; }
    void ClearFailure() { failure_ = S_OK; }
    virtual int64_t Length() = 0;  // -1 when unknown
    virtual void Abort(bool on) { aborted_ = on; }
    bool Aborted() const { return aborted_; }
    // A source that seeks by time (an on-demand HLS playlist) starts over at
    // the segment that holds the time; *position: where its bytes now begin.
    virtual bool SeeksByTime() const { return false; }
    virtual bool SeekTime(int64_t, int64_t*) { return false; }

protected:
    // Keeps why a read failed, unless the read was aborted; answers -1.
    int Fail(HRESULT why) {
        if (!aborted_) failure_ = FAILED(why) ? why : E_FAIL;
        return -1;
    }

    std::atomic<bool> aborted_{false};
    std::atomic<HRESULT> failure_{S_OK};
};

// Over IAsyncReader::SyncRead; Abort flushes the reader so a blocked read ends.
class CAsyncReaderSource final : public CByteSource {
public:
    // timeSeek: the upstream source when it seeks by time, or null; both referenced.
    CAsyncReaderSource(IAsyncReader* reader, IBaseSrc* timeSeek);
    ~CAsyncReaderSource() override;
    int Read(int64_t position, uint8_t* buffer, int size) override;
    int64_t Length() override;
    void Abort(bool on) override;
    bool SeeksByTime() const override { return timeSeek_ != nullptr; }
    bool SeekTime(int64_t time, int64_t* position) override;

private:
    IAsyncReader* reader_;
    IBaseSrc* timeSeek_;
};

// The upstream filter's IBaseSrc (referenced) when it answers that it seeks
// by time through IBaseSrc::Seek, else null.
IBaseSrc* TimeSeekingSource(IPin* upstream);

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
