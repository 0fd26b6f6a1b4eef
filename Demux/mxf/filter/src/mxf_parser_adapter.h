// The MXF reader as the splitter base sees it: bytes through the reader
// holder, stream records by index, packets into the pulled sample.
#pragma once

#include "mxfreader/mxf_parser.h"
#include "demux/splitter_parser.h"

// Serves the reader's positional reads through the splitter's reader holder.
class CHolderByteSource final : public IMxfByteSource {
public:
    void SetHolder(demux::CReaderHolder* holder) { m_holder = holder; }
    HRESULT Length(LONGLONG* total) override;
    HRESULT SyncRead(LONGLONG pos, LONG len, BYTE* buffer) override;

private:
    demux::CReaderHolder* m_holder = nullptr;
};

class CMxfSplitterParser final : public demux::ISplitterParser {
public:
    explicit CMxfSplitterParser(void* owner);

    HRESULT Open(demux::CReaderHolder* holder, bool fastOpen, bool preciseSeek) override;
    void Close() override;
    ULONGLONG GetLength() override { return m_parser.GetLength(); }
    int StreamCount() override { return static_cast<int>(m_streams.size()); }
    bool GetStream(int index, demux::SplitterStreamInfo* info) override;
    bool IsSelected(int index) override;
    void SetSelected(int index, bool selected) override;
    bool IsSkipped(int index) override;
    void SetSkipped(int index, bool skipped) override;
    HRESULT ReadPacket(demux::SplitterPacket* packet, int* streamIndex) override;
    bool Seek(LONGLONG position, int flags, int trackId) override;
    void ClearSkipFlags() override { m_parser.ClearSkipFlags(); }
    bool AtEnd() override;
    LONGLONG CurrentEditUnit() override;
    LONGLONG ProgressMark() override;
    bool SourceFailed() override;

    CMxfParser& Engine() { return m_parser; }
    StreamRecord* Record(int index);

private:
    CHolderByteSource m_source;
    CMxfParser m_parser;
    std::vector<StreamRecord*> m_streams;
};
