/*
 * Converts pictures between pixel formats and loads the first picture of a media file as YUV420P,
 * both with FFmpeg's scaler. ConvertImage works from caller memory and gives back a malloc buffer
 * that FreeBuffer releases. LoadImageFile opens the file, decodes its best video stream until one
 * frame appears and passes it through ChooseImageSize and ScaleIntoImage. The loaded picture stays
 * in image_, which the object owns: the next scaling or the destructor frees it, and planes handed
 * out earlier become invalid.
 */
#include "vq_image.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace avcore {

// Callers' format numbers are cast straight to AVPixelFormat, so a differing numbering must stop
// the build.
static_assert(VQ_PIXFMT_YUV420P == int{AV_PIX_FMT_YUV420P} &&
                  VQ_PIXFMT_BGR24 == int{AV_PIX_FMT_BGR24} &&
                  VQ_PIXFMT_ARGB == int{AV_PIX_FMT_ARGB} && VQ_PIXFMT_BGRA == int{AV_PIX_FMT_BGRA},
              "pixel format numbers of the installed FFmpeg");

namespace {
bool ValidFormat(INT32 format) { return format >= 0 && format < AV_PIX_FMT_NB; }
}  // namespace

// A width below 1, or a height of 0 or below -1, keeps the picture's own size. Height -1 follows
// the aspect, rounded down to even: 1920x1080 at width 642 gives 361, then 360.
void ChooseImageSize(int pw, int ph, int ww, int wh, int* width, int* height) {
    if (ww < 1) {
        *width = pw, *height = ph;
    } else if (wh == -1) {
        *width = ww;
        *height = pw > 0 ? static_cast<int>(static_cast<int64_t>(ww) * ph / pw / 2 * 2) : 0;
    } else if (wh < 1) {
        *width = pw, *height = ph;
    } else {
        *width = ww, *height = wh;
    }
}

CVQImage::CVQImage() : binding_(new (std::nothrow) CTesselCodec) {}

CVQImage::~CVQImage() { FreeImage(); }

// The planes share one av_image_alloc block that begins at plane 0, so freeing that pointer frees
// them all.
void CVQImage::FreeImage() {
    if (image_.planes[0] && binding_) binding_->av_freep(&image_.planes[0]);
    image_ = VQImageInfo{};
}

// Handles the first plane only, which suits packed formats such as BGR24. A result of 0 does not
// prove success: when the scaler or an allocation fails, *dst stays untouched, so set it to null
// beforehand.
INT32 CVQImage::ConvertImage(const uint8_t* src, INT32 srcLineSize, INT32 srcWidth, INT32 srcHeight,
                             INT32 srcFormat, uint8_t** dst, INT32* dstLineSize, INT32 dstWidth,
                             INT32 dstHeight, INT32 dstFormat) {
    if (!src || !dst || !dstLineSize || !binding_ || !binding_->ready) return -1;
    CTesselCodec& ff = *binding_;
    // Unknown format numbers never reach the scaler; nothing is produced.
    if (!ff.HasScaler() || !ValidFormat(srcFormat) || !ValidFormat(dstFormat)) return 0;
    SwsContext* scaler = ff.sws_getContext(
        srcWidth, srcHeight, static_cast<AVPixelFormat>(srcFormat), dstWidth, dstHeight,
        static_cast<AVPixelFormat>(dstFormat), SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!scaler) return 0;
    const uint8_t* planes[4] = {src, nullptr, nullptr, nullptr};
    const int lines[4] = {srcLineSize, 0, 0, 0};
    uint8_t* target[4] = {};
    int targetLines[4] = {};
    if (ff.av_image_alloc(target, targetLines, dstWidth, dstHeight,
                          static_cast<AVPixelFormat>(dstFormat), 1) >= 0) {
        ff.sws_scale(scaler, planes, lines, 0, srcHeight, target, targetLines);
        // At 640x480 in BGR24 a line has 1920 bytes, since the alignment is 1, making 921600.
        const size_t bytes = static_cast<size_t>(targetLines[0]) * static_cast<size_t>(dstHeight);
        auto* buffer = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
        if (buffer) {
            std::memcpy(buffer, target[0], bytes);
            *dst = buffer;
            *dstLineSize = targetLines[0];
        }
        ff.av_freep(&target[0]);
    }
    ff.sws_freeContext(scaler);
    return 0;
}

INT32 CVQImage::FreeBuffer(uint8_t* buffer) {
    std::free(buffer);
    return 0;
}

// Returns the number of rows scaled or a negative error; info is filled only for a positive count.
// The old image is freed after the scaler was created, so a refused size or format leaves it
// intact.
INT32 CVQImage::ScaleIntoImage(const AVFrame* picture, AVPixelFormat format, int width, int height,
                               VQImageInfo* info) {
    CTesselCodec& ff = *binding_;
    SwsContext* scaler =
        ff.sws_getContext(picture->width, picture->height, format, width, height,
                          AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler) return AVERROR(EINVAL);
    FreeImage();
    int lines[4] = {};
    int result = ff.av_image_alloc(image_.planes, lines, width, height, AV_PIX_FMT_YUV420P, 1);
    if (result >= 0) {
        result = ff.sws_scale(scaler, picture->data, picture->linesize, 0, picture->height,
                              image_.planes, lines);
        if (result > 0) {
            image_.width = width;
            image_.height = height;
            for (int i = 0; i < 4; ++i) image_.lineSizes[i] = lines[i];
            *info = image_;
        }
    } else {
        image_ = VQImageInfo{};
    }
    ff.sws_freeContext(scaler);
    return result;
}

// Success returns the positive row count from ScaleIntoImage, not 0. The planes in info point into
// memory this object owns.
INT32 CVQImage::LoadImageFile(const char* path, INT32 width, INT32 height, VQImageInfo* info) {
    if (!path || !info || !binding_ || !binding_->ready) return -1;
    CTesselCodec& ff = *binding_;
    if (!ff.HasDemuxer() || !ff.HasScaler()) return -1;

    AVFormatContext* file = nullptr;
    int result = ff.avformat_open_input(&file, path, nullptr, nullptr);
    if (result < 0) return result;
    AVCodecContext* context = nullptr;
    AVPacket* packet = ff.av_packet_alloc();
    AVFrame* frame = ff.av_frame_alloc();
    // Runs once; each break at this level jumps to the shared cleanup with result already set.
    do {
        if (!packet || !frame) {
            result = AVERROR(ENOMEM);
            break;
        }
        if ((result = ff.avformat_find_stream_info(file, nullptr)) < 0) break;
        const AVCodec* decoder = nullptr;
        const int stream = ff.av_find_best_stream(file, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (stream < 0) {
            result = stream;
            break;
        }
        if (!decoder) {
            result = AVERROR_DECODER_NOT_FOUND;
            break;
        }
        context = ff.avcodec_alloc_context3(decoder);
        if (!context) {
            result = AVERROR(ENOMEM);
            break;
        }
        if ((result = ff.avcodec_parameters_to_context(context, file->streams[stream]->codecpar)) <
            0)
            break;
        if ((result = ff.avcodec_open2(context, decoder, nullptr)) < 0) break;

        bool done = false;
        bool draining = false;
        while (!done) {
            if (!draining) {
                result = ff.av_read_frame(file, packet);
                if (result < 0) {
                    // End of file: what the decoder still holds may be the picture.
                    draining = true;
                    // A null packet starts draining; result keeps the read error in case no
                    // picture comes.
                    if (ff.avcodec_send_packet(context, nullptr) < 0) break;
                } else if (packet->stream_index != stream) {
                    ff.av_packet_unref(packet);
                    continue;
                } else {
                    const int sent = ff.avcodec_send_packet(context, packet);
                    ff.av_packet_unref(packet);
                    if (sent < 0 && sent != AVERROR(EAGAIN)) {
                        result = sent;
                        break;
                    }
                }
            }
            ff.av_frame_unref(frame);
            const int got = ff.avcodec_receive_frame(context, frame);
            if (got == AVERROR(EAGAIN) && !draining) continue;
            if (got < 0) {
                // If draining ends with no picture, the caller gets the earlier read result, such
                // as end of file, instead of the decoder's.
                result = draining && got == AVERROR_EOF ? result : got;
                break;
            }
            int w = 0, h = 0;
            ChooseImageSize(frame->width, frame->height, width, height, &w, &h);
            // The pixels are scaled into image_ here, so frame can be freed below.
            result = ScaleIntoImage(frame, static_cast<AVPixelFormat>(frame->format), w, h, info);
            done = true;
        }
    } while (false);

    if (packet) ff.av_packet_free(&packet);
    if (frame) ff.av_frame_free(&frame);
    if (context) ff.avcodec_free_context(&context);
    ff.avformat_close_input(&file);
    return result;
}

INT32 CVQImage::Release() {
    delete this;
    return 0;
}

}  // namespace avcore
