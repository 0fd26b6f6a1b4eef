/*
 * Presents the MXF parser to the splitter as numbered streams and packets. Open links the chain:
 * the parser reads bytes through CHolderByteSource, which forwards to the reader holder, and the
 * stream records found are kept in m_streams. A record's place in that list is the index the
 * stream methods take. The parser's state and byte stream can be absent, and the methods that ask
 * for them then answer with a fixed value.
 */
#include "mxf_parser_adapter.h"

#include <cstdio>

#include "baseclasses/trace.h"

using demux::SplitterPacket;
using demux::SplitterStreamInfo;
using demux::StreamKind;

namespace {

// The level is tested before any formatting is done. Text beyond 1023 characters is cut, and the
// result goes out through "%s" so that percent signs in it are not read as a format again.
void TraceFromParser(void*, int level, const char* format, va_list args) {
    if (level > TraceGetLevel()) return;
    char text[1024];
    std::vsnprintf(text, sizeof(text), format, args);
    TracePrint(level, "%s", text);
}

}  // namespace

// The caller's total is written only on success.
HRESULT CHolderByteSource::Length(LONGLONG* total) {
    if (!m_holder) return E_FAIL;
    LONGLONG length = 0;
    HRESULT hr = m_holder->Length(&length);
    if (SUCCEEDED(hr)) *total = length;
    return hr;
}

HRESULT CHolderByteSource::SyncRead(LONGLONG pos, LONG len, BYTE* buffer) {
    if (!m_holder) return E_FAIL;
    LONGLONG at = 0;
    LONG got = 0;
    HRESULT hr = m_holder->SyncRead(pos, len, buffer, &at, &got);
    // All or nothing: a short read, or a success code other than S_OK, counts as a failure.
    return hr == S_OK && got == len ? S_OK : E_FAIL;
}

CMxfSplitterParser::CMxfSplitterParser(void* owner) : m_parser(owner) {
    m_parser.SetLog(TraceFromParser, nullptr);
}

HRESULT CMxfSplitterParser::Open(demux::CReaderHolder* holder, bool fastOpen, bool preciseSeek) {
    m_source.SetHolder(holder);
    m_parser.SetSource(&m_source);
    m_parser.m_bFastOpen = fastOpen;
    m_parser.m_bPreciseSeek = preciseSeek;
    // The source and both options have to be set before this call. The parser's own failure code
    // is passed on, and the stream list is taken only after success.
    if (HRESULT hr = m_parser.Open(); hr != MXF_S_OK) return hr;
    m_streams = m_parser.Streams();
    return S_OK;
}

void CMxfSplitterParser::Close() {
    // The parser closes while its source still has a holder; only then are the record pointers
    // dropped and the holder detached, after which reads through the source fail.
    m_parser.Close();
    m_streams.clear();
    m_source.SetHolder(nullptr);
}

StreamRecord* CMxfSplitterParser::Record(int index) {
    // The sign is tested before the cast, since a negative index would become a huge size_t.
    // Callers get null for a bad index, so flags read as false and setters do nothing.
    return index >= 0 && static_cast<size_t>(index) < m_streams.size() ? m_streams[index] : nullptr;
}

bool CMxfSplitterParser::GetStream(int index, SplitterStreamInfo* info) {
    StreamRecord* r = Record(index);
    if (!r) return false;
    info->kind = r->kind == MxfStreamKind::Video   ? StreamKind::Video
                 : r->kind == MxfStreamKind::Audio ? StreamKind::Audio
                                                   : StreamKind::Other;
    info->trackId = r->trackId;
    info->duration = r->duration;
    info->editRate = {r->editRate.num, r->editRate.den};
    info->timeBase = {r->timeBase.num, r->timeBase.den};
    return true;
}

bool CMxfSplitterParser::IsSelected(int index) {
    StreamRecord* r = Record(index);
    return r && r->selected;
}

void CMxfSplitterParser::SetSelected(int index, bool selected) {
    if (StreamRecord* r = Record(index)) r->selected = selected;
}

bool CMxfSplitterParser::IsSkipped(int index) {
    StreamRecord* r = Record(index);
    return r && r->skip;
}

void CMxfSplitterParser::SetSkipped(int index, bool skipped) {
    if (StreamRecord* r = Record(index)) r->skip = skipped;
}

HRESULT CMxfSplitterParser::ReadPacket(SplitterPacket* packet, int* streamIndex) {
    *streamIndex = -1;
    MxfSample sample;
    sample.data = packet->data;
    sample.capacity = packet->capacity;
    sample.discontinuity = packet->discontinuity;
    StreamRecord* record = nullptr;
    HRESULT hr = m_parser.ReadPacket(&sample, &record);
    // These results are copied even when the read failed. The stream index stays -1 on failure,
    // without a record, or when the record is not in m_streams.
    packet->length = sample.length;
    packet->start = sample.start;
    packet->stop = sample.stop;
    packet->timeSet = sample.timeSet;
    packet->syncPoint = sample.syncPoint;
    packet->preroll = sample.preroll;
    if (FAILED(hr) || !record) return hr;
    for (size_t i = 0; i < m_streams.size(); ++i)
        if (m_streams[i] == record) *streamIndex = static_cast<int>(i);
    return hr;
}

bool CMxfSplitterParser::Seek(LONGLONG position, int flags, int trackId) {
    return m_parser.State() && m_parser.Seek(position, flags, trackId) == MXF_S_OK;
}

bool CMxfSplitterParser::AtEnd() {
    CMxfByteStream* s = m_parser.Stream();
    // No byte stream counts as the end, whereas SourceFailed reports no failure in that case.
    return !s || s->AtEnd();
}

LONGLONG CMxfSplitterParser::CurrentEditUnit() {
    return m_parser.State() ? m_parser.State()->currentEditUnit : 0;
}

// Mixes byte position and edit unit into one value to compare for equality, not for order. The
// multiplier is odd, so even with unsigned wraparound a change in just one of the two always
// changes the mark. Position 2 and edit unit 5 give 2000006 ^ 5 = 2000003.
LONGLONG CMxfSplitterParser::ProgressMark() {
    CMxfByteStream* s = m_parser.Stream();
    const LONGLONG position = s ? s->Tell() : 0;
    // Edit-unit reading may seek back and forth; its counter is what moves.
    return static_cast<LONGLONG>(static_cast<ULONGLONG>(position) * 1000003ULL) ^ CurrentEditUnit();
}

bool CMxfSplitterParser::SourceFailed() {
    CMxfByteStream* s = m_parser.Stream();
    return s && s->Error() != 0;
}
