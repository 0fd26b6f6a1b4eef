/*
 * Reads a raw stream once from end to end and turns it into a table of byte positions and times,
 * so later packets can be timed and seeks can land on key pictures. Build collects the pictures in
 * stream order, has PresentationRanks order them for showing, stores the result and rewinds the
 * input. TimeOf and Seek then share that table and a cursor, next_, so Build must succeed before
 * either can answer.
 */
#include "raw_video_index.h"

#include <algorithm>
#include <numeric>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace outside_splitters {

namespace {
constexpr size_t kMaxPictures = size_t{1} << 22;  // over 46 hours at 25 a second
constexpr int kMaxReadErrors = 1000;

struct Picture {
    int64_t pos;
    int64_t order;  // picture order count
    bool key;
};

// Ranks by picture order count within each coded sequence, which starts
// again at every key picture whose count is 0.
std::vector<int64_t> PresentationRanks(const std::vector<Picture>& pictures) {
    // For picture order counts 0, 4, 2 the ranks are 0, 2, 1. If a second sequence starts at the
    // fourth picture, its ranks begin at 3, so ranks keep growing across sequences.
    std::vector<int64_t> rank(pictures.size());
    size_t begin = 0;
    while (begin < pictures.size()) {
        size_t end = begin + 1;
        while (end < pictures.size() && !(pictures[end].key && pictures[end].order == 0)) ++end;
        std::vector<size_t> byOrder(end - begin);
        std::iota(byOrder.begin(), byOrder.end(), begin);
        std::stable_sort(byOrder.begin(), byOrder.end(),
                         [&](size_t a, size_t b) { return pictures[a].order < pictures[b].order; });
        for (size_t i = 0; i < byOrder.size(); ++i)
            rank[byOrder[i]] = static_cast<int64_t>(begin + i);
        begin = end;
    }
    return rank;
}
}  // namespace

void CRawVideoIndex::Clear() {
    entries_.clear();
    next_ = 0;
    duration_ = 0;
}

bool CRawVideoIndex::Build(AVFormatContext* context, int streamIndex, int64_t frameDuration) {
    Clear();
    if (frameDuration <= 0) return false;
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_HEVC);
    AVCodecContext* codec = avcodec_alloc_context3(nullptr);
    AVPacket* packet = av_packet_alloc();
    std::vector<Picture> pictures;
    bool ok = parser && codec && packet;
    // Tells the parser that each packet holds one whole picture, so it reports the order count of
    // the packet just given.
    if (ok) parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    int errors = 0;
    while (ok) {
        const int r = av_read_frame(context, packet);
        if (r == AVERROR_EOF) break;
        if (r < 0) {
            // Input errors and an aborted read end the pass at once. Other errors are skipped
            // until 1001 come in a row; a good packet sets the count back to 0.
            ok = r != AVERROR(EIO) && r != AVERROR_EXIT && ++errors <= kMaxReadErrors;
            continue;
        }
        errors = 0;
        if (packet->stream_index == streamIndex && packet->size > 0) {
            uint8_t* out = nullptr;
            int outSize = 0;
            av_parser_parse2(parser, codec, &out, &outSize, packet->data, packet->size,
                             AV_NOPTS_VALUE, AV_NOPTS_VALUE, packet->pos);
            // Positions must rise strictly, because TimeOf finds them by binary search.
            ok = packet->pos >= 0 && pictures.size() < kMaxPictures &&
                 (pictures.empty() || packet->pos > pictures.back().pos);
            if (ok) {
                try {
                    pictures.push_back({packet->pos, parser->output_picture_number,
                                        (packet->flags & AV_PKT_FLAG_KEY) != 0});
                } catch (...) {
                    ok = false;
                }
            }
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    if (parser) av_parser_close(parser);
    ok = ok && !pictures.empty() && pictures.front().key &&
         av_seek_frame(context, -1, 0, AVSEEK_FLAG_BYTE) >= 0;
    if (!ok) return false;
    try {
        const std::vector<int64_t> rank = PresentationRanks(pictures);
        entries_.reserve(pictures.size());
        for (size_t i = 0; i < pictures.size(); ++i)
            entries_.push_back({pictures[i].pos, rank[i] * frameDuration, pictures[i].key});
    } catch (...) {
        Clear();
        return false;
    }
    duration_ = static_cast<int64_t>(pictures.size()) * frameDuration;
    return true;
}

bool CRawVideoIndex::TimeOf(int64_t pos, int64_t* time) {
    // Packets read in order match next_ at once; the search is needed after a jump. A position
    // that is not listed leaves next_ alone, so the picture takes the next expected entry.
    if (next_ >= entries_.size() || entries_[next_].pos != pos) {
        const auto at = std::lower_bound(entries_.begin(), entries_.end(), pos,
                                         [](const Entry& e, int64_t p) { return e.pos < p; });
        if (at != entries_.end() && at->pos == pos)
            next_ = static_cast<size_t>(at - entries_.begin());
    }
    if (next_ >= entries_.size()) return false;
    *time = entries_[next_++].time;
    return true;
}

bool CRawVideoIndex::Seek(AVFormatContext* context, int64_t time) {
    size_t start = 0;
    // Times do not rise in stream order, so the whole list is scanned. A time before every key
    // picture leaves the first entry chosen.
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].key && entries_[i].time <= time) start = i;
    if (entries_.empty() || av_seek_frame(context, -1, entries_[start].pos, AVSEEK_FLAG_BYTE) < 0)
        return false;
    next_ = start;
    return true;
}

}  // namespace outside_splitters
