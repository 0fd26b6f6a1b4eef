// What the splitter base needs of a container engine: open through the
// reader holder, a table of streams with selected and finished flags,
// packets, repositioning. The concrete filter adapts its engine to this.
#pragma once

#include "demux/reader_holder.h"

namespace demux {

enum class StreamKind : int { Other = 0, Video = 3, Audio = 4 };

// Seek flags the engines take.
enum SplitterSeekFlags : int { kSeekKeyFrame = 1, kSeekRewind = 8 };

struct SplitterPacket {
    BYTE* data = nullptr;
    LONG capacity = 0;
    LONG length = 0;
    REFERENCE_TIME start = 0, stop = 0;
    bool timeSet = false;
    bool syncPoint = false;
    bool preroll = false;
    bool discontinuity = false;  // set by the caller: first packet after a start
};

struct SplitterRational {
    LONG num = 0, den = 0;
};

struct SplitterStreamInfo {
    StreamKind kind = StreamKind::Other;
    int trackId = -1;
    LONGLONG duration = -1;  // edit units
    SplitterRational editRate;
    SplitterRational timeBase;
};

class ISplitterParser {
public:
    virtual ~ISplitterParser() = default;

    virtual HRESULT Open(CReaderHolder* holder, bool fastOpen, bool preciseSeek) = 0;
    virtual void Close() = 0;
    virtual ULONGLONG GetLength() = 0;

    virtual int StreamCount() = 0;
    virtual bool GetStream(int index, SplitterStreamInfo* info) = 0;
    virtual bool IsSelected(int index) = 0;
    virtual void SetSelected(int index, bool selected) = 0;
    virtual bool IsSkipped(int index) = 0;
    virtual void SetSkipped(int index, bool skipped) = 0;

    // *streamIndex is -1 when the call gave no packet.
    virtual HRESULT ReadPacket(SplitterPacket* packet, int* streamIndex) = 0;
    virtual bool Seek(LONGLONG position, int flags, int trackId) = 0;
    virtual void ClearSkipFlags() = 0;
    // True at the end of the input (after one more refill).
    virtual bool AtEnd() = 0;
    virtual LONGLONG CurrentEditUnit() = 0;
    // Changes whenever a packet read moved on; equal before and after a failed
    // read means the next read would fail the same way.
    virtual LONGLONG ProgressMark() = 0;
    // The source itself failed (not damaged data).
    virtual bool SourceFailed() = 0;
};

}  // namespace demux
