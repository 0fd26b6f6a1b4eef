// Source filters over bytes or a file that misbehave where a test asks:
// short reads, errors at chosen offsets, a read that blocks until the
// reader is flushed or stopped. FaultReaderFilter offers IAsyncReader on
// its output pin "Output"; FaultPushSource pushes the same bytes in samples.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "baseclasses/source.h"
#include "dshow_filters/async_reader.h"

namespace testsupport {

enum class ReadFault {
    kShort,            // the read ends just before the offset (S_FALSE)
    kError,            // the read fails with FaultSpec::error
    kBlockUntilFlush,  // the read waits until a flush or a stop, then fails
};

struct FaultSpec {
    LONGLONG offset;  // fires on a read that covers this byte
    ReadFault kind;
    HRESULT error = E_FAIL;
    int times = 0;  // how often it fires; 0 = every time
};

struct ReaderStats {
    int reads = 0;    // reads that reached the bytes
    int faults = 0;   // faults fired
    int blocked = 0;  // reads blocked right now
    int cancels = 0;  // flushes and stops seen
};

// The bytes with their faults; thread-safe.
class FaultyBytes : public dshow_filters::ByteStream {
public:
    explicit FaultyBytes(std::vector<BYTE> bytes);
    void AddFault(const FaultSpec& fault);
    // What Length reports as available (default: all).
    void SetAvailable(LONGLONG available);
    ReaderStats Stats();
    // Waits until a read is blocked; false after limitMs.
    bool WaitBlocked(int limitMs);
    const std::vector<BYTE>& Bytes() const { return bytes_; }

    HRESULT ReadAt(LONGLONG pos, LONG cb, BYTE* out, LONG* pcbRead) override;
    HRESULT Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;
    void Cancel(bool cancelled) override;

private:
    struct State;
    std::vector<BYTE> bytes_;
    std::shared_ptr<State> state_;
};

// The whole of a file; empty when it cannot be read.
std::vector<BYTE> ReadWholeFile(const std::string& path);

class FaultReaderFilter : public CBaseFilter {
public:
    // With one reference for the caller. The pin offers mt (MEDIATYPE_Stream
    // with MEDIASUBTYPE_NULL when null).
    static FaultReaderFilter* Create(std::vector<BYTE> bytes, const AM_MEDIA_TYPE* mt = nullptr);
    static FaultReaderFilter* FromFile(const std::string& path, const AM_MEDIA_TYPE* mt = nullptr);

    FaultyBytes& Bytes() { return *bytes_; }
    IPin* Output();  // not referenced

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

private:
    FaultReaderFilter(std::shared_ptr<FaultyBytes> bytes, const AM_MEDIA_TYPE* mt);
    CCritSec lock_;
    std::shared_ptr<FaultyBytes> bytes_;
    std::unique_ptr<dshow_filters::CAsyncOutputPin> pin_;
};

// Pushes the bytes in samples of chunk bytes (media times = byte offsets),
// after NewSegment(0, end, 1); end of stream after the last. A kError fault
// aborts the stream, kShort cuts the sample at the offset, kBlockUntilFlush
// holds the push until the filter stops.
class FaultPushSource : public CSource {
public:
    // frameDuration > 0 stamps sample i with [i, i + 1) x frameDuration
    // (video frames); 0 leaves the samples without times.
    static FaultPushSource* Create(std::vector<BYTE> bytes, const AM_MEDIA_TYPE* mt = nullptr,
                                   LONG chunk = 4096, REFERENCE_TIME frameDuration = 0);
    FaultyBytes& Bytes() { return *bytes_; }
    IPin* Output();  // not referenced

private:
    FaultPushSource(std::shared_ptr<FaultyBytes> bytes, HRESULT* phr);
    std::shared_ptr<FaultyBytes> bytes_;
};

}  // namespace testsupport
