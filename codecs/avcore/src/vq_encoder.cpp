/*
 * Encodes uncompressed pictures into packets through an FFmpeg binding owned by the object.
 * SetFormat translates the caller's format into a codec context, with flags and private options
 * for some codecs, and prepares one frame and one packet that later calls reuse. Encode lends the
 * caller's planes to that frame, and ReceivePackets passes on whatever the encoder has finished.
 * Flush ends the stream and collects the rest, so another SetFormat is needed before encoding
 * again.
 */
#include "vq_encoder.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "ratio.h"

namespace avcore {

namespace {
bool UsesOptions(int id) {
    return id == AV_CODEC_ID_H263 || id == AV_CODEC_ID_H263P || id == AV_CODEC_ID_FLV1 ||
           id == AV_CODEC_ID_PRORES || id == AV_CODEC_ID_DNXHD;
}

// Bit rate divided by macroblocks per second, kept within 128 to 8192. At 1920x1080, 25 frames and
// 120000000 bits a second: 120 * 67 * 25 = 201000 blocks, giving 597.
std::string BitsPerMacroblock(const VQEncoderFormat& f) {
    if (f.frameRate == 0) return "128";
    const int64_t blocks = static_cast<int64_t>(f.width / 16) * (f.height / 16) * f.frameRate;
    if (blocks == 0) return "128";  // pictures below one macroblock row
    const int64_t m = static_cast<int64_t>(f.bitRate) / blocks;
    if (m < 128) return "128";
    if (m < 8193) return std::to_string(m);
    return "8192";
}
}  // namespace

// Add does not check its three slots, and no path here exceeds them: ProRes with profile 2 adds
// umv, profile and bits_per_mb, exactly three. A further option needs larger arrays.
EncoderOptions OptionsFor(const VQEncoderFormat& f) {
    EncoderOptions o;
    if (!UsesOptions(f.codecId)) return o;
    const int kAcPred = AV_CODEC_FLAG_AC_PRED, kLoop = AV_CODEC_FLAG_LOOP_FILTER,
              k4mv = AV_CODEC_FLAG_4MV;
    switch (f.profile) {
        case 1:
            o.flags = kAcPred | kLoop;
            break;
        case 2:
            o.flags = k4mv;
            o.Add("umv", "1");
            break;
        case 3:
        case 4:
            o.flags = kAcPred | kLoop;
            o.Add("structured_slices", "1");
            break;
        case 5:
            o.flags = kAcPred | kLoop | k4mv;
            o.Add("umv", "1");
            break;
        default:
            break;
    }
    if (f.codecId == AV_CODEC_ID_PRORES) {
        if (f.profile >= 0 && f.profile <= 3) o.Add("profile", std::to_string(f.profile));
        o.Add("bits_per_mb", BitsPerMacroblock(f));
    }
    return o;
}

// A 720x576 picture shown at 16:9 gives 9216:6480, reduced by 144 to 64:45. A zero aspectY counts
// as 1.
AVRational SampleAspect(const VQEncoderFormat& f) {
    const int64_t vertical = f.aspectY == 0 ? 1 : f.aspectY;
    int64_t a = static_cast<int64_t>(f.aspectX) * f.height;
    int64_t b = vertical * f.width;
    ReduceRatio(a, b);
    // AVRational holds ints; 0:1 is FFmpeg's value for an unknown aspect.
    if (a > INT32_MAX || b > INT32_MAX || a < INT32_MIN || b < INT32_MIN) return AVRational{0, 1};
    return AVRational{static_cast<int>(a), static_cast<int>(b)};
}

// At 25 frames a second one frame lasts 40 ms, so time 400000 gives 1 and 399999 gives 0.
int64_t FrameNumber(int64_t time, int frameRate) {
    if (frameRate <= 0) return 0;
    const double frames = (static_cast<double>(time) / 10000.0) / (1000.0 / frameRate);
    // Converting a double outside int64_t's range is undefined; the negated test would reject NaN
    // too.
    if (!(std::fabs(frames) < 9.0e18)) return 0;
    return static_cast<int64_t>(frames);  // truncation toward zero
}

CVQEncoder::CVQEncoder() : binding_(new (std::nothrow) CTesselCodec) {}

CVQEncoder::~CVQEncoder() { Close(); }

// Keeps the binding so SetFormat can start over; may be called repeatedly, as the pointers end up
// null.
void CVQEncoder::Close() {
    if (!binding_) return;
    if (context_) binding_->avcodec_free_context(&context_);
    if (frame_) {
        // The planes are the caller's; only the frame goes.
        for (auto& p : frame_->data) p = nullptr;
        binding_->av_frame_free(&frame_);
    }
    if (packet_) binding_->av_packet_free(&packet_);
    context_ = nullptr;
    frame_ = nullptr;
    packet_ = nullptr;
    codec_ = nullptr;
}

INT32 CVQEncoder::SetFormat(const VQEncoderFormat* format) {
    if (!format || !Ready()) return -1;
    Close();
    CTesselCodec& ff = *binding_;
    const VQEncoderFormat& f = *format;
    codec_ = ff.avcodec_find_encoder(static_cast<AVCodecID>(f.codecId));
    if (!codec_) return -1;
    context_ = ff.avcodec_alloc_context3(codec_);
    if (!context_) return -1;

    context_->width = f.width;
    context_->height = f.height;
    // One tick is one frame, which is why Encode sets pts to a frame number.
    context_->time_base = AVRational{1, f.frameRate};
    context_->gop_size = f.gopSize;
    context_->max_b_frames = 0;
    context_->profile = f.profile;
    context_->level = f.level;
    context_->field_order = static_cast<AVFieldOrder>(f.fieldOrder);
    if (f.interlaced) context_->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
    if (f.codecId == AV_CODEC_ID_PRORES)
        context_->pix_fmt = AV_PIX_FMT_YUV422P10LE;
    else if (f.codecId == AV_CODEC_ID_DNXHD)
        context_->pix_fmt = AV_PIX_FMT_YUV422P;
    else
        context_->pix_fmt = AV_PIX_FMT_YUV420P;
    context_->sample_aspect_ratio = SampleAspect(f);
    context_->bit_rate = f.bitRate;

    int opened;
    if (UsesOptions(f.codecId)) {
        EncoderOptions options = OptionsFor(f);
        context_->flags |= options.flags;
        AVDictionary* dict = nullptr;
        // Without the dictionary entries the private options are dropped, but the flags still
        // apply.
        if (ff.HasDictionary())
            for (int i = 0; i < options.count; ++i)
                ff.av_dict_set(&dict, options.names[i], options.values[i].c_str(), 0);
        opened = ff.avcodec_open2(context_, codec_, &dict);
        if (dict) ff.av_dict_free(&dict);  // options the encoder did not know
    } else {
        opened = ff.avcodec_open2(context_, codec_, nullptr);
    }
    if (opened < 0) {
        std::printf("fatal error, create h263 encoder failed\n");
        ff.avcodec_free_context(&context_);
        return -1;
    }
    frame_ = ff.av_frame_alloc();
    packet_ = ff.av_packet_alloc();
    if (!frame_ || !packet_) {
        Close();
        return -1;
    }
    frame_->format = context_->pix_fmt;
    frame_->width = context_->width;
    frame_->height = context_->height;
    frame_->sample_aspect_ratio = context_->sample_aspect_ratio;
    format_ = f;
    return 0;
}

// Refills the same out for each packet. Its data belongs to packet_ and is released right after
// the sink returns, so the sink must copy what it keeps.
void CVQEncoder::ReceivePackets(VQEncodedPacket* out, bool withPictureType) {
    CTesselCodec& ff = *binding_;
    while (ff.avcodec_receive_packet(context_, packet_) == 0) {
        out->data = packet_->data;
        out->size = packet_->size;
        if (withPictureType) {
            size_t size = 0;
            const uint8_t* stats =
                ff.av_packet_get_side_data(packet_, AV_PKT_DATA_QUALITY_STATS, &size);
            // Byte 4 of FFmpeg's quality statistics is the picture type; shorter or absent data
            // reports 0.
            out->pictureType = stats && size >= 5 ? stats[4] : 0;
        }
        // The time handed out is a frame number, not 100-ns units: pts 3 leaves as high 0, low 3.
        const auto pts = static_cast<uint64_t>(packet_->pts);
        out->timeHigh = static_cast<INT32>(pts >> 32);
        out->timeLow = static_cast<UINT32>(pts);
        if (format_.sink) format_.sink(out);
        ff.av_packet_unref(packet_);
    }
}

INT32 CVQEncoder::Encode(const VQEncoderPicture* picture, VQEncodedPacket* packet) {
    if (!picture || !packet) return -1;
    CHold hold(lock_);
    if (!context_ || !frame_) return -1;
    frame_->data[0] = picture->planes[0];
    // The caller's order is Y, Cr, Cb, while FFmpeg's planar formats store Cb before Cr.
    frame_->data[1] = picture->planes[2];  // Cb
    frame_->data[2] = picture->planes[1];  // Cr
    for (int i = 0; i < 3; ++i) frame_->linesize[i] = picture->lineSizes[i];
    const int64_t time = static_cast<int64_t>(
        (static_cast<uint64_t>(static_cast<uint32_t>(picture->timeHigh)) << 32) | picture->timeLow);
    frame_->pts = FrameNumber(time, format_.frameRate);
    // Packets leave as the encoder hands them out; draining here would end
    // the stream, so that waits for Flush.
    if (binding_->avcodec_send_frame(context_, frame_) == 0) ReceivePackets(packet, false);
    for (auto& p : frame_->data) p = nullptr;
    return 0;
}

INT32 CVQEncoder::Flush(VQEncodedPacket* packet) {
    if (!packet) return -1;
    CHold hold(lock_);
    if (!context_ || !frame_) return -1;
    if (binding_->avcodec_send_frame(context_, nullptr) == 0) ReceivePackets(packet, true);
    return 0;
}

INT32 CVQEncoder::Release() {
    delete this;
    return 0;
}

}  // namespace avcore
