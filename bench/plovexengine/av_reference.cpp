/*
 * Times libavformat and libavcodec as they open a file, decode its first picture and then seek to
 * each target. RunWithLibav drives one Decoding, which owns the libav objects and frees them on
 * whichever path the run returns. The decoders must be open and the stream's start known before
 * DecodeTo runs, because it compares times counted from that start. A picture it finds stays in
 * the shared frame until RunWithLibav has hashed and unreferenced it. The audio decoder is opened
 * and flushed, but audio packets are dropped undecoded.
 */
#include "av_reference.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/md5.h>
}

#include <chrono>
#include <cstdio>

namespace plovexbench {
namespace {

using Clock = std::chrono::steady_clock;
// With a stream time base of 1/12800, 512 ticks rescale to 400000 of these units, which is 0.04 s.
constexpr AVRational kUnits = {1, 10000000};
constexpr int kDecoderThreads = 4;  // as the player's H.264 decoder

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Hashes row by row, since linesize may exceed the visible width and the padding must stay out of
// the sum. Another pixel format or a failed allocation gives an empty string.
std::string Md5Of(const AVFrame* f) {
    std::string out;
    if (f->format != AV_PIX_FMT_YUV420P) return out;
    AVMD5* md5 = av_md5_alloc();
    if (!md5) return out;
    av_md5_init(md5);
    for (int plane = 0; plane < 3; ++plane) {
        // Chroma sizes round up, so an odd height of 1081 has 541 chroma rows.
        const int w = plane ? (f->width + 1) / 2 : f->width;
        const int h = plane ? (f->height + 1) / 2 : f->height;
        for (int y = 0; y < h; ++y)
            av_md5_update(md5, f->data[plane] + static_cast<ptrdiff_t>(y) * f->linesize[plane],
                          static_cast<size_t>(w));
    }
    uint8_t sum[16];
    av_md5_final(md5, sum);
    av_free(md5);
    char hex[33];
    // Each call writes two digits and a terminator that the next pair overwrites; the last
    // terminator lands in hex[32], hence 33 bytes.
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", sum[i]);
    return std::string(hex, 32);
}

struct Decoding {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int videoIndex = -1;
    long long start = 0;  // the video stream's first time, in its units

    ~Decoding() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        avformat_close_input(&format);
    }

    bool OpenDecoder(AVMediaType type, AVCodecContext** out, int* index, int threads) {
        const AVCodec* codec = nullptr;
        const int i = av_find_best_stream(format, type, -1, -1, &codec, 0);
        if (i < 0 || !codec) return false;
        *out = avcodec_alloc_context3(codec);
        // On failure the context stays in *out, where the destructor frees it.
        if (!*out || avcodec_parameters_to_context(*out, format->streams[i]->codecpar) < 0)
            return false;
        (*out)->pkt_timebase = format->streams[i]->time_base;
        // Zero keeps libavcodec's default thread count.
        if (threads) (*out)->thread_count = threads;
        if (index) *index = i;
        return avcodec_open2(*out, codec, nullptr) == 0;
    }

    long long Units(long long pts) const {
        return av_rescale_q(pts - start, format->streams[videoIndex]->time_base, kUnits);
    }

    // Decodes on to the first picture at or after `target` (100-ns units;
    // negative: the first picture at all); false at the end or on failure.
    bool DecodeTo(long long target) {
        bool draining = false;
        for (;;) {
            int got = avcodec_receive_frame(video, frame);
            if (got == 0) {
                const long long t = Units(frame->best_effort_timestamp);
                // Returns with the frame still referenced; the caller unreferences it.
                if (target < 0 || t >= target) return true;
                av_frame_unref(frame);
                continue;
            }
            // EAGAIN means the decoder wants more input, which can no longer come once draining
            // has begun.
            if (got != AVERROR(EAGAIN) || draining) return false;
            if (av_read_frame(format, packet) < 0) {
                draining = true;
                // A null packet makes the decoder hand out the pictures it still holds back for
                // reordering or threading.
                avcodec_send_packet(video, nullptr);
                continue;
            }
            if (packet->stream_index == videoIndex && avcodec_send_packet(video, packet) < 0) {
                av_packet_unref(packet);
                return false;
            }
            av_packet_unref(packet);
        }
    }
};

}  // namespace

AvRun RunWithLibav(const std::string& file, const std::vector<long long>& targets) {
    AvRun run;
    Decoding d;
    if (!d.packet || !d.frame) {
        run.error = "out of memory";
        return run;
    }
    auto start = Clock::now();
    if (avformat_open_input(&d.format, file.c_str(), nullptr, nullptr) != 0 ||
        avformat_find_stream_info(d.format, nullptr) < 0 ||
        !d.OpenDecoder(AVMEDIA_TYPE_VIDEO, &d.video, &d.videoIndex, kDecoderThreads) ||
        !d.OpenDecoder(AVMEDIA_TYPE_AUDIO, &d.audio, nullptr, 0)) {
        run.error = "libav could not open the file or its decoders";
        return run;
    }
    AVStream* stream = d.format->streams[d.videoIndex];
    // Set before the first DecodeTo, as Units subtracts it from every timestamp.
    d.start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    if (!d.DecodeTo(-1)) {
        run.error = "libav decoded no first picture";
        return run;
    }
    // The player's renderer sums each picture it shows: here too, on the clock.
    run.pictures.push_back({d.Units(d.frame->best_effort_timestamp), Md5Of(d.frame)});
    run.openSeconds = Since(start);
    av_frame_unref(d.frame);

    for (long long target : targets) {
        start = Clock::now();
        // Targets count from the stream's start: at 1/12800, a target of 4200000 (0.42 s) becomes
        // start + 5376.
        const long long ts = d.start + av_rescale_q(target, kUnits, stream->time_base);
        if (av_seek_frame(d.format, d.videoIndex, ts, AVSEEK_FLAG_BACKWARD) < 0) {
            run.error = "libav could not seek";
            return run;
        }
        // Without the flush, pictures from the old position could still come out, and a decoder
        // drained at the end of the file would accept no more packets.
        avcodec_flush_buffers(d.video);
        avcodec_flush_buffers(d.audio);
        if (!d.DecodeTo(target)) {
            run.error = "libav decoded no picture after a seek";
            return run;
        }
        run.pictures.push_back({d.Units(d.frame->best_effort_timestamp), Md5Of(d.frame)});
        run.seekSeconds += Since(start);
        av_frame_unref(d.frame);
    }
    run.ok = true;
    return run;
}

}  // namespace plovexbench
