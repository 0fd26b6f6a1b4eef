// Building the decoded-frame record: picture conversion, the frame's time,
// display aspect ratio and flags.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ratio.h"
#include "vq_decoder.h"

namespace avcore {

// Formats only when a sink is set; text beyond 127 characters is cut.
void CVQDecoder::Log(int level, const char* format, ...) {
    if (!logSink_) return;
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    logSink_(level, text);
}

// Makes frame_ ready for DeliverFrame: audio gets its exact line size, and video in another pixel
// format gets a scaler and a YUV420P buffer. False means another media type, no scaler or no
// memory.
bool CVQDecoder::PrepareFrame() {
    CTesselCodec& ff = *binding_;
    // The call is made for what it writes to linesize[0]; its return value is not used. 1024
    // samples of interleaved 16-bit stereo give 4096 bytes. The context's channel count stands in
    // when the frame carries none.
    if (codec_->type == AVMEDIA_TYPE_AUDIO) {
        // One plane of samples without padding.
        ff.av_samples_get_buffer_size(
            &frame_->linesize[0],
            frame_->ch_layout.nb_channels > 0 ? frame_->ch_layout.nb_channels
                                              : context_->ch_layout.nb_channels,
            frame_->nb_samples, static_cast<AVSampleFormat>(frame_->format), 1);
        return true;
    }
    if (codec_->type != AVMEDIA_TYPE_VIDEO) return false;
    if (frame_->format == AV_PIX_FMT_YUV420P) return true;
    if (converter_ && (converterWidth_ != frame_->width || converterHeight_ != frame_->height ||
                       converterFormat_ != frame_->format))
        FreeConverter();  // the picture changed: a converter for the new one
    if (!converter_) {
        if (!ff.HasScaler()) return false;
        // Source and target have the same size, so only the pixel format changes.
        converter_ = ff.sws_getContext(frame_->width, frame_->height,
                                       static_cast<AVPixelFormat>(frame_->format), frame_->width,
                                       frame_->height, AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR,
                                       nullptr, nullptr, nullptr);
        if (!converter_) return false;
        if (ff.av_image_alloc(convertedPlanes_, convertedLines_, frame_->width, frame_->height,
                              AV_PIX_FMT_YUV420P, 1) < 0) {
            // DeliverFrame takes a non-null converter_ to mean that convertedPlanes_ can be
            // written, so a scaler without its buffer must not stay.
            FreeConverter();
            return false;
        }
        converterWidth_ = frame_->width;
        converterHeight_ = frame_->height;
        converterFormat_ = frame_->format;
    }
    return true;
}

// Takes one time off the queue for each frame, even when the frame's own time is used, so that the
// queue keeps step with the output. An empty queue gives -1, whatever the frame carries.
int64_t CVQDecoder::ChooseTime() {
    if (times_.queue.empty()) return -1;
    const bool video = codec_->type == AVMEDIA_TYPE_VIDEO;
    int64_t time;
    switch (ChooseTimeSource(context_->codec_id == AV_CODEC_ID_MPEG4, video, frame_->pict_type)) {
        case TimeSource::FramePts:
            time = frame_->pts == AV_NOPTS_VALUE ? -1 : frame_->pts;
            break;
        case TimeSource::Rebased: {
            Log(5, "CVQDecoder::UpdatePTS ffmpeg PTS: %lld, %lld, %lld, num = %d, den = %d\n",
                static_cast<long long>(frame_->pts), static_cast<long long>(times_.firstFrame),
                static_cast<long long>(frame_->best_effort_timestamp), context_->pkt_timebase.num,
                context_->pkt_timebase.den);
            FrameTimes f{frame_->pts,
                         frame_->best_effort_timestamp,
                         context_->pkt_timebase.num,
                         context_->pkt_timebase.den,
                         context_->codec_id == AV_CODEC_ID_H263,
                         context_->has_b_frames != 0};
            // May also set times_.firstFrame, the origin that later frames are measured from.
            time = UpdatePTS(f, times_);
            break;
        }
        default:
            time = times_.queue.front();
            break;
    }
    times_.queue.pop_front();
    return time;
}

namespace {
void DisplayAspect(const AVFrame* frame, bool h263, INT32* x, INT32* y) {
    const AVRational sar = frame->sample_aspect_ratio;
    int64_t a = frame->width, b = frame->height;
    if (sar.num > 0 && sar.den > 0) {
        // These sample aspects stand for a fixed display shape, whatever the picture size: 352x240
        // at 12:11 would come out as 8:5 by multiplication, but is given as 4:3.
        if (h263 && ((sar.num == 12 && sar.den == 11) || (sar.num == 10 && sar.den == 11))) {
            a = 4, b = 3;
        } else if (h263 && ((sar.num == 16 && sar.den == 11) || (sar.num == 40 && sar.den == 33))) {
            a = 16, b = 9;
        } else {
            // Picture size times sample aspect: 720x576 at 16:15 gives 11520:8640, which is 4:3.
            a *= sar.num;
            b *= sar.den;
        }
    }
    ReduceRatio(a, b);
    // The products fit in 64 bits, but even the reduced ratio may be too large for the INT32
    // fields.
    if (a > INT32_MAX || b > INT32_MAX) {  // absurd sample aspect: the picture's own
        a = frame->width, b = frame->height;
        ReduceRatio(a, b);
    }
    *x = static_cast<INT32>(a);
    *y = static_cast<INT32>(b);
}
}  // namespace

// Fills the record from frame_ and hands it to the sink. The plane pointers lead into the frame or
// the conversion buffer without a copy, so they hold only until those are reused or freed.
void CVQDecoder::DeliverFrame(VQDecodedFrame* out) {
    const bool video = codec_->type == AVMEDIA_TYPE_VIDEO;
    const int64_t time = ChooseTime();
    // Overwrites the decoder's pts, which ChooseTime has to read first.
    frame_->pts = time;

    out->width = frame_->width;
    out->height = frame_->height;
    if (video && converter_) {
        binding_->sws_scale(converter_, frame_->data, frame_->linesize, 0, frame_->height,
                            convertedPlanes_, convertedLines_);
        // FFmpeg stores Y, U, V, and the record wants Y, V, U. The line sizes are not swapped, so
        // planes[1] goes with lineSizes[2]; the two chroma line sizes may differ in general.
        out->planes[0] = convertedPlanes_[0];
        out->planes[1] = convertedPlanes_[2];
        out->planes[2] = convertedPlanes_[1];
        for (int i = 0; i < 3; ++i) out->lineSizes[i] = convertedLines_[i];
    } else if (video) {
        out->planes[0] = frame_->data[0];
        out->planes[1] = frame_->data[2];
        out->planes[2] = frame_->data[1];
        for (int i = 0; i < 3; ++i) out->lineSizes[i] = frame_->linesize[i];
    } else {
        for (int i = 0; i < 3; ++i) {
            out->planes[i] = frame_->data[i];
            out->lineSizes[i] = frame_->linesize[i];
        }
        for (int i = 0; i < 8; ++i) {
            out->data[i] = frame_->data[i];
            out->lineSize[i] = frame_->linesize[i];
        }
    }

    // Has to come before DisplayAspect, which looks only at the frame's value.
    if (frame_->sample_aspect_ratio.num == 0 && context_->sample_aspect_ratio.num != 0)
        frame_->sample_aspect_ratio = context_->sample_aspect_ratio;
    DisplayAspect(frame_, context_->codec_id == AV_CODEC_ID_H263, &out->aspectX, &out->aspectY);

    // A time of 10000000000 (1000 seconds) splits into high 2 and low 0x540BE400; -1 sets all bits
    // in both words.
    out->timeHigh = static_cast<INT32>(static_cast<uint64_t>(time) >> 32);
    out->timeLow = static_cast<UINT32>(time);

    INT32 flags = 0;
    if (!frame_->interlaced_frame) flags |= VQ_FRAME_PROGRESSIVE;
    if (frame_->top_field_first) flags |= VQ_FRAME_TOP_FIELD_FIRST;
    if (frame_->pict_type == AV_PICTURE_TYPE_I) flags |= VQ_FRAME_INTRA;
    out->flags = flags;

    out->channels = context_->ch_layout.nb_channels;
    out->sampleRate = context_->sample_rate;
    out->sampleFormat = context_->sample_fmt;

    // Comes after ChooseTime, which compares the new time with the previous output. The sink is
    // called last, when the record is complete.
    NoteOutputTime(time, times_);
    if (format_.sink) format_.sink(out);
}

}  // namespace avcore
