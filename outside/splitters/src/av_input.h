// A libavformat input over a byte source: custom I/O with bounded reads, a
// bounded probe, and an interrupt that ends any read once aborted.
#pragma once

#include <memory>

extern "C" {
#include <libavformat/avformat.h>
}

#include "byte_source.h"

namespace outside_splitters {

class CAvInput {
public:
    explicit CAvInput(std::unique_ptr<CByteSource> source);
    ~CAvInput();
    CAvInput(const CAvInput&) = delete;
    CAvInput& operator=(const CAvInput&) = delete;

    // Opens the input when libavformat names it one of formats (a list of
    // names separated by ','; a format counts when any of its own names is
    // in the list). S_OK, or VFW_E_UNSUPPORTED_STREAM.
    HRESULT Open(const char* formats);
    AVFormatContext* Context() const { return context_; }
    CByteSource* Source() const { return source_.get(); }

    // Times in 100 ns from the start of the input.
    int64_t ToMediaTime(int64_t ts, AVRational timeBase) const;
    int64_t StartOffset() const { return startOffset_; }
    int64_t Duration() const;  // -1 when unknown
    // True when the input states its duration and what was read of it, up
    // to reached, ends well before it or before stop (media times): the
    // file is cut.
    bool EndsShortOf(int64_t reached, int64_t stop) const;

    // Seeks every stream to the key frame at or before the media time; over
    // a source that seeks by time, the source starts over there.
    bool SeekTo(int64_t mediaTime);

private:
    static int ReadPacket(void* opaque, uint8_t* buffer, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);
    static int Interrupt(void* opaque);
    // The source's bytes begin anew at position: nothing buffered is kept.
    void RestartAt(int64_t position);

    std::unique_ptr<CByteSource> source_;
    AVFormatContext* context_ = nullptr;
    AVIOContext* io_ = nullptr;
    int64_t position_ = 0;
    int64_t startOffset_ = 0;  // 100 ns
};

// True when one of the names in "a,b,c" appears in the list "x,y".
bool FormatNamesMatch(const char* names, const char* list);

}  // namespace outside_splitters
