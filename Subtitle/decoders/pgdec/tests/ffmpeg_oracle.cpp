/*
 * Reads subtitle files through FFmpeg to give the tests a reference. Decode returns the decoded
 * bitmaps and Packets the undecoded packets of the same stream, both timed in 90 kHz units, so a
 * test can feed the packets to its own decoder and pair the results. Paint turns one decoded
 * subtitle into a canvas, and Compare counts the pixels where two canvases disagree. Each Decode
 * or Packets call opens the file anew.
 */
#include "ffmpeg_oracle.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <map>
#include <cstdio>
#include <cstdlib>

namespace oracle {

namespace {

// Owns the opened file. Any failure on the way leaves stream at -1, so callers need to test only
// that.
struct Input {
    AVFormatContext* fmt = nullptr;
    int stream = -1;
    Input(const std::string& path, int streamId) {
        if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return;
        if (avformat_find_stream_info(fmt, nullptr) < 0) return;
        for (unsigned i = 0; i < fmt->nb_streams && stream < 0; ++i)
            if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE &&
                (streamId < 0 || fmt->streams[i]->id == streamId))
                stream = int(i);
    }
    // Also runs after a failed open, where fmt is null and the call does nothing.
    ~Input() { avformat_close_input(&fmt); }
    // Valid only once a stream was found. With a 1/1000 time base, 1000 becomes 90000.
    int64_t To90k(int64_t ts) const {
        return av_rescale_q(ts, fmt->streams[stream]->time_base, AVRational{1, 90000});
    }
};

}  // namespace

std::vector<Subtitle> Decode(const std::string& path, const Options& options, std::string* why,
                             int streamId) {
    std::vector<Subtitle> out;
    Input in(path, streamId);
    if (in.stream < 0) {
        *why = "no subtitle stream in " + path;
        return out;
    }
    const AVCodecParameters* par = in.fmt->streams[in.stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVDictionary* dict = nullptr;
    // avcodec_open2 takes the options it knows out of the dictionary and leaves the others in it,
    // so an unknown name raises no error here, and the dictionary must be freed on both paths.
    for (const auto& [k, v] : options) av_dict_set(&dict, k.c_str(), v.c_str(), 0);
    // The null test must stay first: ctx is null when FFmpeg has no decoder for the stream.
    if (!ctx || avcodec_parameters_to_context(ctx, par) < 0 ||
        avcodec_open2(ctx, codec, &dict) < 0) {
        *why = "cannot open the subtitle decoder";
        av_dict_free(&dict);
        avcodec_free_context(&ctx);
        return out;
    }
    av_dict_free(&dict);
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(in.fmt, pkt) >= 0) {
        if (pkt->stream_index == in.stream) {
            AVSubtitle sub{};
            int got = 0;
            // Packets that complete no subtitle, and packets that fail to decode, add nothing, so
            // the result can be shorter than the packet list.
            if (avcodec_decode_subtitle2(ctx, &sub, &got, pkt) >= 0 && got) {
                Subtitle s;
                s.pts = in.To90k(pkt->pts);
                s.startMs = sub.start_display_time;
                s.endMs = sub.end_display_time;
                for (unsigned i = 0; i < sub.num_rects; ++i) {
                    const AVSubtitleRect* r = sub.rects[i];
                    if (r->type != SUBTITLE_BITMAP) continue;
                    Rect o;
                    o.x = r->x, o.y = r->y, o.w = r->w, o.h = r->h;
                    o.forced = (r->flags & AV_SUBTITLE_FLAG_FORCED) != 0;
                    // FFmpeg's rows may be padded to linesize, so they are copied one at a time
                    // into the packed w x h layout that Paint indexes.
                    for (int y = 0; y < r->h; ++y)
                        o.indices.insert(o.indices.end(), r->data[0] + y * r->linesize[0],
                                         r->data[0] + y * r->linesize[0] + r->w);
                    // For bitmap rectangles data[1] holds the palette as native 32-bit ARGB words.
                    const uint32_t* pal = reinterpret_cast<const uint32_t*>(r->data[1]);
                    o.palette.assign(pal, pal + std::max(0, r->nb_colors));
                    s.rects.push_back(std::move(o));
                }
                out.push_back(std::move(s));
                // Everything needed has been copied by now, since this releases the rectangles and
                // their pixels.
                avsubtitle_free(&sub);
            }
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return out;
}

// Later rectangles replace earlier ones where they overlap, even with transparent colours. Pixels
// past the right or bottom edge and indices beyond the palette leave the canvas as it is.
std::vector<uint32_t> Paint(const Subtitle& s, int W, int H) {
    std::vector<uint32_t> canvas(size_t(W) * size_t(H), 0);
    for (const Rect& r : s.rects)
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x) {
                const int cx = r.x + x, cy = r.y + y;
                const uint8_t i = r.indices[size_t(y) * size_t(r.w) + size_t(x)];
                if (cx < W && cy < H && i < r.palette.size())
                    canvas[size_t(cy) * size_t(W) + size_t(cx)] = r.palette[i];
            }
    return canvas;
}

std::vector<Packet> Packets(const std::string& path, int streamId) {
    std::vector<Packet> out;
    Input in(path, streamId);
    if (in.stream < 0) return out;
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(in.fmt, pkt) >= 0) {
        if (pkt->stream_index == in.stream)
            out.push_back(
                Packet{in.To90k(pkt->pts), std::vector<uint8_t>(pkt->data, pkt->data + pkt->size)});
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    return out;
}

}  // namespace oracle

namespace oracle {

// Counts each pixel at most once, under alpha or under colour, and keeps the text of the first
// difference only.
CanvasDiff Compare(const std::vector<uint32_t>& ours, const std::vector<uint32_t>& theirs, int W,
                   int colourTolerance) {
    CanvasDiff d;
    std::map<uint32_t, uint32_t> theirsToOurs, oursToTheirs;
    auto name = [&](size_t i) {
        char text[96];
        snprintf(text, sizeof text, "(%zu, %zu): ours %08X, theirs %08X", i % size_t(W),
                 i / size_t(W), ours[i], theirs[i]);
        return std::string(text);
    };
    for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
        const uint32_t a = ours[i], b = theirs[i];
        if ((a >> 24) != (b >> 24)) {
            if (d.first.empty()) d.first = "alpha " + name(i);
            ++d.alpha;
            continue;
        }
        // Alpha is equal here, so both pixels are invisible and their colours don't matter.
        if ((a >> 24) == 0) continue;
        if (colourTolerance < 0) {
            // emplace keeps the pairing first seen for a colour. If their A was paired with our X,
            // a later pixel pairing their B with X fails on the second map, and one pairing A with
            // our Y fails on the first.
            const auto [there, newThere] = theirsToOurs.emplace(b, a);
            const auto [here, newHere] = oursToTheirs.emplace(a, b);
            if (there->second != a || here->second != b) {
                if (d.first.empty()) d.first = "colour mapping " + name(i);
                ++d.colour;
            }
            continue;
        }
        // Walks the three colour channels from the low byte up; the break keeps a pixel that is
        // off in several channels from counting more than once.
        for (int s = 0; s < 24; s += 8)
            if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > colourTolerance) {
                if (d.first.empty()) d.first = "colour " + name(i);
                ++d.colour;
                break;
            }
    }
    if (ours.size() != theirs.size()) d.first = "canvas sizes differ";
    return d;
}

}  // namespace oracle
