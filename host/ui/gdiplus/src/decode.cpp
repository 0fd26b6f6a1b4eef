// Image files to 32-bit pixels through FFmpeg's image decoders: the whole
// file is one packet.
#include <cstring>
#include <memory>

#include "image.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace gdiplus {

namespace {

// 2^26 is 67,108,864 pixels, so 8192 x 8192 just passes; at 4 bytes a pixel the output stays
// within 256 MiB.
constexpr int64_t kMostPixels = int64_t{1} << 26;

// Goes by the leading bytes alone. The length test comes before each compare, so short input falls
// through to AV_CODEC_ID_NONE.
AVCodecID CodecOf(const uint8_t* d, size_t n) {
    if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) return AV_CODEC_ID_PNG;
    if (n >= 2 && d[0] == 'B' && d[1] == 'M') return AV_CODEC_ID_BMP;
    if (n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0))
        return AV_CODEC_ID_GIF;
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return AV_CODEC_ID_MJPEG;
    if (n >= 4 && (std::memcmp(d, "II*\0", 4) == 0 || std::memcmp(d, "MM\0*", 4) == 0))
        return AV_CODEC_ID_TIFF;
    return AV_CODEC_ID_NONE;
}

// The FFmpeg calls that take a pointer's address also null it; here that is only the local
// parameter.
struct Freer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
    void operator()(AVPacket* p) const { av_packet_free(&p); }
    void operator()(AVFrame* f) const { av_frame_free(&f); }
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
template <class T>
using Owned = std::unique_ptr<T, Freer>;

}  // namespace

GpStatus Decode(const uint8_t* data, size_t size, GpImage& out) {
    const AVCodecID id = CodecOf(data, size);
    // av_new_packet takes an int and adds the padding to it, so the size must leave room for both.
    if (id == AV_CODEC_ID_NONE || size > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
        return UnknownImageFormat;
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec) return UnknownImageFormat;
    Owned<AVCodecContext> ctx(avcodec_alloc_context3(codec));
    Owned<AVPacket> pkt(av_packet_alloc());
    Owned<AVFrame> frame(av_frame_alloc());
    if (!ctx || !pkt || !frame) return OutOfMemory;
    ctx->thread_count = 1;
    ctx->max_pixels = kMostPixels;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return GenericError;
    // Decoders may read past the end of their input; the packet brings zeroed padding that the
    // caller's buffer need not have.
    if (av_new_packet(pkt.get(), static_cast<int>(size)) < 0) return OutOfMemory;
    std::memcpy(pkt->data, data, size);
    if (avcodec_send_packet(ctx.get(), pkt.get()) < 0) return UnknownImageFormat;
    // A null packet marks the end of input, so a decoder that holds frames back gives out what it
    // has.
    avcodec_send_packet(ctx.get(), nullptr);
    if (avcodec_receive_frame(ctx.get(), frame.get()) < 0) return UnknownImageFormat;
    const int w = frame->width, h = frame->height;
    if (w <= 0 || h <= 0 || int64_t{w} * h > kMostPixels) return UnknownImageFormat;
    Owned<SwsContext> sws(sws_getContext(w, h, static_cast<AVPixelFormat>(frame->format), w, h,
                                         AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!sws) return GenericError;
    out.pixels.assign(static_cast<size_t>(w) * h, 0);
    // On a little-endian machine the bytes B, G, R, A read as 0xAARRGGBB, the layout of ARGB.
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(out.pixels.data()), nullptr, nullptr, nullptr};
    int dstStride[4] = {w * 4, 0, 0, 0};
    if (sws_scale(sws.get(), frame->data, frame->linesize, 0, h, dst, dstStride) != h)
        return GenericError;
    // The size is set only on success; after a failed conversion out.pixels may already be
    // resized.
    out.width = w;
    out.height = h;
    return Ok;
}

}  // namespace gdiplus
