/*
 * Lets libavformat read from a CByteSource and turns its timestamps into 100 ns media times that
 * begin at zero. Open builds the I/O context and the format context, probes the bytes and accepts
 * the input only if its format is on the caller's list. From then on libavformat pulls data
 * through ReadPacket, Seek and Interrupt, which share position_ as the read cursor in the source.
 * SeekTo either goes through libavformat or, for sources that seek by time, restarts the byte
 * stream with RestartAt. The time methods depend on startOffset_, which Open sets.
 */
#include "av_input.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace outside_splitters {

namespace {
constexpr int kIoBufferSize = 1 << 16;
constexpr int64_t kProbeSize = 1 << 20;        // bytes the format probe may read
constexpr int64_t kAnalyzeDuration = 5000000;  // microseconds of streams analysed
constexpr AVRational kHundredNs = {1, 10000000};
// How far short of its stated duration a whole input may end (last packets
// without durations, tracks ending early).
constexpr int64_t kCutSlack = 5000000;

// Compares whole names, length first, so "mp4" isn't found in a list that holds only "mp4v".
bool InList(const std::string& name, const char* list) {
    const char* p = list;
    while (*p) {
        const char* end = std::strchr(p, ',');
        const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (n == name.size() && name.compare(0, n, p, n) == 0) return true;
        if (!end) break;
        p = end + 1;
    }
    return false;
}
}  // namespace

// Both sides may hold several names. For "mov,mp4,m4a" against "mp4,flv", "mov" fails and "mp4"
// matches. Empty names are skipped, and a null on either side gives false.
bool FormatNamesMatch(const char* names, const char* list) {
    if (!names || !list) return false;
    std::string all(names);
    size_t start = 0;
    while (start <= all.size()) {
        const size_t end = all.find(',', start);
        const std::string one =
            all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!one.empty() && InList(one, list)) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

CAvInput::CAvInput(std::unique_ptr<CByteSource> source) : source_(std::move(source)) {}

// The context goes first because it still points at io_. Closing it leaves custom I/O alone, so
// the buffer and io_ are freed here; the buffer is taken from io_ since libavformat may have
// replaced the one Open allocated.
CAvInput::~CAvInput() {
    if (context_) avformat_close_input(&context_);
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

int CAvInput::ReadPacket(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<CAvInput*>(opaque);
    const int got = self->source_->Read(self->position_, buffer, size);
    if (got < 0) return AVERROR(EIO);
    // End of data has its own code, as libavformat doesn't take 0 to mean the end.
    if (got == 0) return AVERROR_EOF;
    self->position_ += got;
    return got;
}

// Only moves the cursor; the next ReadPacket does the reading. AVSEEK_SIZE asks for the length and
// leaves the cursor alone. When the length is unknown, that and seeking from the end fail with
// ENOSYS.
int64_t CAvInput::Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<CAvInput*>(opaque);
    const int64_t length = self->source_->Length();
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return length >= 0 ? length : AVERROR(ENOSYS);
        case SEEK_SET:
            break;
        case SEEK_CUR:
            offset += self->position_;
            break;
        case SEEK_END:
            if (length < 0) return AVERROR(ENOSYS);
            offset += length;
            break;
        default:
            return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    self->position_ = offset;
    return offset;
}

int CAvInput::Interrupt(void* opaque) {
    return static_cast<CAvInput*>(opaque)->source_->Aborted() ? 1 : 0;
}

// What has been allocated when a later step fails stays in io_ and context_ for the destructor to
// free.
HRESULT CAvInput::Open(const char* formats) {
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer) return E_OUTOFMEMORY;
    io_ = avio_alloc_context(buffer, kIoBufferSize, 0, this, &CAvInput::ReadPacket, nullptr,
                             &CAvInput::Seek);
    if (!io_) {
        // The buffer belongs to io_ only once that exists, so it is freed by hand here.
        av_free(buffer);
        return E_OUTOFMEMORY;
    }
    context_ = avformat_alloc_context();
    if (!context_) return E_OUTOFMEMORY;
    context_->pb = io_;
    context_->flags |= AVFMT_FLAG_CUSTOM_IO;
    context_->probesize = kProbeSize;
    context_->max_analyze_duration = kAnalyzeDuration;
    context_->interrupt_callback = {&CAvInput::Interrupt, this};
    context_->format_probesize = static_cast<int>(kProbeSize);

    if (avformat_open_input(&context_, nullptr, nullptr, nullptr) < 0) {
        context_ = nullptr;  // freed by the failed open
        return VFW_E_UNSUPPORTED_STREAM;
    }
    // Any format may be detected, so the name is checked before the longer stream analysis starts.
    if (!FormatNamesMatch(context_->iformat->name, formats)) return VFW_E_UNSUPPORTED_STREAM;
    if (avformat_find_stream_info(context_, nullptr) < 0) return VFW_E_UNSUPPORTED_STREAM;
    if (context_->start_time != AV_NOPTS_VALUE)
        startOffset_ = av_rescale_q(context_->start_time, AV_TIME_BASE_Q, kHundredNs);
    return S_OK;
}

// A stream starting at 1.4 s has startOffset_ 14000000, so timestamp 126000 at 1/90000 gives
// 14000000 - 14000000 = 0. Needs a real timestamp, not AV_NOPTS_VALUE.
int64_t CAvInput::ToMediaTime(int64_t ts, AVRational timeBase) const {
    return av_rescale_q(ts, timeBase, kHundredNs) - startOffset_;
}

int64_t CAvInput::Duration() const {
    if (!context_ || context_->duration == AV_NOPTS_VALUE || context_->duration <= 0) return -1;
    return av_rescale_q(context_->duration, AV_TIME_BASE_Q, kHundredNs);
}

bool CAvInput::EndsShortOf(int64_t reached, int64_t stop) const {
    // Durations estimated from the bytes or the last times say nothing here.
    if (!context_ || context_->duration_estimation_method != AVFMT_DURATION_FROM_STREAM)
        return false;
    // With a stated 60 s and a stop at 20 s, end is 200000000, and data reaching less than
    // 195000000 (19.5 s) counts as cut. Ends within the first half second never do.
    const int64_t end = std::min(Duration(), stop);
    return end > kCutSlack && reached < end - kCutSlack;
}

// Emptying the buffer forces the next read through ReadPacket. The end and error marks are cleared
// because they would otherwise persist, io_ and position_ must agree on the place, and the flush
// drops packets parsed from the old bytes.
void CAvInput::RestartAt(int64_t position) {
    io_->buf_ptr = io_->buf_end = io_->buffer;
    io_->pos = position;
    io_->eof_reached = 0;
    io_->error = 0;
    position_ = position;
    avformat_flush(context_);
}

bool CAvInput::SeekTo(int64_t mediaTime) {
    // The source's byte stream has no fixed length to search (HLS): its own
    // seek finds the segment, which starts with a key frame before the time.
    int64_t position = 0;
    if (source_->SeeksByTime()) {
        if (!source_->SeekTime(mediaTime, &position)) return false;
        RestartAt(position);
        return true;
    }
    // Stream -1 takes microseconds on the file's own clock: 5 s of media time with a 1.4 s offset
    // becomes 6400000.
    const int64_t ts = av_rescale_q(mediaTime + startOffset_, kHundredNs, AV_TIME_BASE_Q);
    if (av_seek_frame(context_, -1, ts, AVSEEK_FLAG_BACKWARD) >= 0) return true;
    // Inputs without an index: the byte-based seek of the format, from the start.
    return avformat_seek_file(context_, -1, INT64_MIN, ts, ts, 0) >= 0;
}

}  // namespace outside_splitters
