/*
 * Reads one subtitle stream through libavformat to give the tests an independent list of times and
 * texts. The best subtitle stream is picked first, and a decoder is opened only for the two bitmap
 * formats. Each packet of that stream then becomes one entry, in file order: text packets keep
 * their raw bytes, while bitmap packets are decoded to learn when the picture shows and hides. A
 * failure before the packet loop gives an empty list.
 */
#include "ffmpeg_reference.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// With a time base of 1/90000, a value of 135000 becomes 1500 ms.
int64_t ToMs(int64_t v, AVRational tb) { return av_rescale_q(v, tb, AVRational{1, 1000}); }

}  // namespace

std::vector<RefEntry> ReadWithFfmpeg(const std::string& path) {
    std::vector<RefEntry> out;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return out;
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        avformat_close_input(&fmt);
        return out;
    }
    const int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
    if (stream < 0) {
        avformat_close_input(&fmt);
        return out;
    }
    AVStream* st = fmt->streams[stream];
    const bool bitmap = st->codecpar->codec_id == AV_CODEC_ID_XSUB ||
                        st->codecpar->codec_id == AV_CODEC_ID_DVD_SUBTITLE;
    AVCodecContext* dec = nullptr;
    if (bitmap) {
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        dec = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (dec) {
            avcodec_parameters_to_context(dec, st->codecpar);
            dec->pkt_timebase = st->time_base;
            if (avcodec_open2(dec, codec, nullptr) < 0) avcodec_free_context(&dec);
        }
    }
    AVPacket* pkt = av_packet_alloc();
    while (pkt && av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == stream) {
            // The times are taken before the packet is rescaled below, since that call changes pts
            // and duration in place and st->time_base would no longer fit them.
            RefEntry e{ToMs(pkt->pts, st->time_base),
                       pkt->duration > 0 ? ToMs(pkt->duration, st->time_base) : -1,
                       {}};
            if (dec) {
                // The bitmap decoders take packet times in AV_TIME_BASE, as ffmpeg hands them.
                av_packet_rescale_ts(pkt, st->time_base, AV_TIME_BASE_Q);
                AVSubtitle sub{};
                int got = 0;
                if (avcodec_decode_subtitle2(dec, &sub, &got, pkt) >= 0 && got) {
                    // Display times are milliseconds relative to the packet: a packet at 1000
                    // shown from 200 to 1700 starts at 1200 and lasts 1500.
                    e.startMs += sub.start_display_time;
                    e.durationMs = int64_t(sub.end_display_time) - sub.start_display_time;
                    avsubtitle_free(&sub);
                }
            } else {
                e.text.assign(reinterpret_cast<const char*>(pkt->data), size_t(pkt->size));
            }
            out.push_back(std::move(e));
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    // The context is null for text formats, which this call accepts.
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return out;
}
