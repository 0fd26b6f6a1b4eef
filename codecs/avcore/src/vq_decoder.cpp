/*
 * Decodes one compressed stream through an FFmpeg binding that SetFormat creates and CloseCodec
 * releases. Decode copies the input into a padded buffer, records its time and sends it on either
 * whole or, with the parser in use, cut into frames. Both ways meet in SendAndReceive, and
 * ReceiveAll then passes finished frames to the caller's output before Decode returns. Flush hands
 * over what parser and decoder still hold, then clears both along with the times. SetFormat has to
 * succeed before Decode or Flush can produce frames.
 */
#include "vq_decoder.h"

#include <cstring>
#include <new>

#include "codec_map.h"

namespace avcore {

namespace {
// FFmpeg's bit readers may run past the end of a packet, so these bytes must exist and be zero.
constexpr int kInputPadding = 128;  // zeroed bytes behind every input copy
constexpr size_t kMaxQueuedTimes = 1024;

// The high half passes through uint32_t so that the shift is unsigned and negative times survive:
// high 1 and low 5 give 4294967301, high -1 and low 0xFFFFFFFF give -1.
int64_t JoinTime(INT32 high, UINT32 low) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
}
}  // namespace

CVQDecoder::~CVQDecoder() { CloseCodec(); }

void CVQDecoder::FreeConverter() {
    if (converter_) binding_->sws_freeContext(converter_);
    converter_ = nullptr;
    if (convertedPlanes_[0]) binding_->av_freep(&convertedPlanes_[0]);
    std::memset(convertedPlanes_, 0, sizeof convertedPlanes_);
    std::memset(convertedLines_, 0, sizeof convertedLines_);
    converterWidth_ = converterHeight_ = 0;
    converterFormat_ = -1;
}

// Also serves half-built objects: each pointer is tested, then nulled. The binding goes last
// because the free functions live in the libraries it unloads.
void CVQDecoder::CloseCodec() {
    if (binding_) {
        if (context_) {
            // avcodec_free_context would free extradata too, and the later av_free(extraData_)
            // would release it twice.
            context_->extradata = nullptr;  // ours, freed below
            context_->extradata_size = 0;
            binding_->avcodec_free_context(&context_);
        }
        if (parser_) binding_->av_parser_close(parser_);
        if (frame_) binding_->av_frame_free(&frame_);
        if (packet_) binding_->av_packet_free(&packet_);
        FreeConverter();
        if (extraData_) binding_->av_free(extraData_);
    }
    context_ = nullptr;
    parser_ = nullptr;
    frame_ = nullptr;
    packet_ = nullptr;
    codec_ = nullptr;
    opened_ = false;
    extraData_ = nullptr;
    extraSize_ = 0;
    // Leaves frameDuration alone, so a duration set before SetFormat stays in force.
    times_.Clear();
    binding_.reset();
}

// Returns -1 for failures before or after opening and otherwise the result of avcodec_open2, so 0
// means ready to decode. What a failed call built stays until the next SetFormat or the destructor
// closes it.
INT32 CVQDecoder::SetFormat(const VQDecoderFormat* format) {
    if (!format) return -1;
    CloseCodec();
    binding_.reset(new (std::nothrow) CTesselCodec);
    if (!binding_ || !binding_->ready) {
        binding_.reset();
        return -1;
    }
    CTesselCodec& ff = *binding_;

    // MP42 takes the number given through VQ_PARAM_CODEC_ID, which must therefore be set first.
    const int number = format->subtype == MEDIASUBTYPE_MP42Video
                           ? mp42Codec_
                           : TheCodecMap().Lookup(format->subtype);
    const auto id = static_cast<AVCodecID>(number);
    codec_ = ff.avcodec_find_decoder(id);
    parserCodec_ = number;
    // Made whether or not the parser was asked for, so VQ_PARAM_USE_PARSER can also arrive later;
    // null where FFmpeg has no parser for the codec.
    parser_ = number > 0 ? ff.av_parser_init(number) : nullptr;
    if (!codec_) return -1;
    context_ = ff.avcodec_alloc_context3(codec_);
    if (!context_) return -1;

    // No truncated-input flag: current FFmpeg deprecates it and its MPEG
    // decoders then lose the last picture when drained; cut input goes
    // through the parser instead.
    if (id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_PRORES)
        context_->thread_count = 4;
    else if (id == AV_CODEC_ID_HEVC)
        context_->thread_count = 8;
    context_->width = format->width;
    context_->height = format->height;
    context_->sample_rate = format->sampleRate;
    if (format->channels > 0) {
        context_->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
        context_->ch_layout.nb_channels = format->channels;
    }
    context_->bit_rate = format->bitRate;
    context_->block_align = format->blockAlign;
    context_->bits_per_coded_sample = format->bitsPerCodedSample;
    if (format->extraData && format->extraSize > 0) {
        extraData_ = static_cast<uint8_t*>(
            ff.av_mallocz(static_cast<size_t>(format->extraSize) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!extraData_) return -1;
        std::memcpy(extraData_, format->extraData, static_cast<size_t>(format->extraSize));
        extraSize_ = format->extraSize;
        context_->extradata = extraData_;
        context_->extradata_size = extraSize_;
        // The text has 8 letters, so comparing 9 bytes includes its closing zero, and the length
        // test keeps memcmp inside the copy.
        if (id == AV_CODEC_ID_RAWVIDEO && extraSize_ >= 9 &&
            std::memcmp(extraData_, "BottomUp", 9) == 0)
            context_->pix_fmt = AV_PIX_FMT_BGR24;
    }
    if (id == AV_CODEC_ID_ADPCM_IMA_WAV)
        context_->bits_per_coded_sample = 4;
    else if (id == AV_CODEC_ID_QTRLE)
        context_->bits_per_coded_sample = 32;
    // Input times are 100-ns units; FFmpeg's frame times follow them.
    context_->pkt_timebase = AVRational{1, 10000000};

    const int opened = ff.avcodec_open2(context_, codec_, nullptr);
    opened_ = opened == 0;
    frame_ = ff.av_frame_alloc();
    packet_ = ff.av_packet_alloc();
    if (!frame_ || !packet_) return -1;
    if (opened == 0) format_ = *format;
    return opened;
}

// A null value leaves the codec number or duration unchanged yet returns 0; for the log sink the
// value is itself the function pointer, so null removes it.
INT32 CVQDecoder::SetParameter(INT32 id, void* value, INT32) {
    CHold hold(lock_);
    switch (id) {
        case VQ_PARAM_CODEC_ID:
            if (value) mp42Codec_ = *static_cast<const INT32*>(value);
            return 0;
        case VQ_PARAM_FRAME_DURATION:
            if (value) times_.frameDuration = *static_cast<const LONGLONG*>(value);
            return 0;
        case VQ_PARAM_LOG_SINK:
            logSink_ = reinterpret_cast<VQLogSink>(value);
            return 0;
        case VQ_PARAM_USE_PARSER:
            useParser_ = true;
            return 0;
        default:
            return -1;
    }
}

// Restarts the times only; data held by the decoder or parser stays until Flush.
INT32 CVQDecoder::Reset(INT32) {
    CHold hold(lock_);
    const int64_t duration = times_.frameDuration;
    times_.Clear();
    times_.frameDuration = duration;
    return 0;
}

// Stops at any negative result, be it need for input, end of stream or an error. Without a deliver
// callback frames are still taken out and dropped, which frees the decoder to accept more.
void CVQDecoder::ReceiveAll(VQDecodedFrame* output) {
    CTesselCodec& ff = *binding_;
    for (;;) {
        ff.av_frame_unref(frame_);
        if (ff.avcodec_receive_frame(context_, frame_) < 0) break;
        if (output->deliver && PrepareFrame()) DeliverFrame(output);
    }
    ff.av_frame_unref(frame_);
}

// One decoding step: the packet in, every frame it completes out.
int CVQDecoder::SendAndReceive(const AVPacket* packet, VQDecodedFrame* output) {
    int result = binding_->avcodec_send_packet(context_, packet);
    // EAGAIN means the packet was not taken because finished frames wait; emptying them lets the
    // same packet go in on the second try.
    if (result == AVERROR(EAGAIN)) {
        ReceiveAll(output);
        result = binding_->avcodec_send_packet(context_, packet);
    }
    if (result < 0) return result;
    ReceiveAll(output);
    return 0;
}

// A refused packet is not an error here: the result is 0 and consumed tells. For 1000 bytes
// without the parser, consumed is 1000 if accepted and 0 if refused.
INT32 CVQDecoder::Decode(const VQDecoderInput* input, VQDecodedFrame* output) {
    if (!input || !output) return -1;
    CHold hold(lock_);
    if (!context_ || !frame_ || !packet_) return -1;
    if (input->size < 0 || (input->size > 0 && !input->data)) return -1;
    CTesselCodec& ff = *binding_;

    const int size = input->size;
    auto* buffer = static_cast<uint8_t*>(ff.av_mallocz(static_cast<size_t>(size) + kInputPadding));
    if (!buffer) return -1;
    if (size > 0) std::memcpy(buffer, input->data, static_cast<size_t>(size));
    const int64_t time = JoinTime(input->timeHigh, input->timeLow);
    try {
        // Pieces smaller than a frame push more times than frames take;
        // the oldest go so that the queue stays bounded.
        if (times_.queue.size() >= kMaxQueuedTimes) times_.queue.pop_front();
        times_.queue.push_back(time);
    } catch (const std::bad_alloc&) {
        ff.av_free(buffer);
        return -1;
    }
    if (times_.firstInput == kUnsetTime) times_.firstInput = time;

    int remaining = size;
    const bool video = codec_->type == AVMEDIA_TYPE_VIDEO;
    if (ParserPathInUse() && (video || codec_->type == AVMEDIA_TYPE_AUDIO)) {
        const uint8_t* data = buffer;
        while (remaining > 0) {
            uint8_t* out = nullptr;
            int outSize = 0;
            // Bytes may be used without completing a frame. With 1000 bytes, one call may use 600
            // and yield a frame, the next use 400 and yield none; consumed is then 1000 and the
            // parser keeps the 400.
            const int used = ff.av_parser_parse2(parser_, context_, &out, &outSize, data, remaining,
                                                 time, AV_NOPTS_VALUE, 0);
            if (used < 0 || used > remaining) break;
            data += used;
            remaining -= used;
            if (outSize > 0) {
                // A frame the decoder refuses (one that refers to pictures it
                // never had) costs itself only: the rest of the input may hold
                // the next key frame.
                if (SendParsed(out, outSize, output) < 0 && used == 0) break;
            } else if (used == 0) {
                break;  // no progress: never spin
            }
        }
    } else if (size > 0) {
        ff.av_packet_unref(packet_);
        packet_->data = buffer;
        packet_->size = size;
        packet_->pts = time;
        if (SendAndReceive(packet_, output) == 0) remaining = 0;
    }
    // The packet only borrows buffer, so it must let go before the buffer is freed.
    ff.av_packet_unref(packet_);
    output->consumed = size - remaining;
    ff.av_free(buffer);
    return 0;
}

// Reopening discards the partial frame the old parser held; the codec number from SetFormat
// selects the same parser.
void CVQDecoder::ResetParser() {
    if (!parser_) return;
    binding_->av_parser_close(parser_);
    parser_ = binding_->av_parser_init(parserCodec_);
}

// The parser keeps the last frame until it sees the next one begin; an empty
// input hands it over.
void CVQDecoder::DrainParser(VQDecodedFrame* output) {
    CTesselCodec& ff = *binding_;
    uint8_t* out = nullptr;
    int outSize = 0;
    ff.av_parser_parse2(parser_, context_, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE,
                        AV_NOPTS_VALUE, 0);
    if (outSize <= 0) return;
    SendParsed(out, outSize, output);
    ff.av_packet_unref(packet_);
}

int CVQDecoder::SendParsed(uint8_t* data, int size, VQDecodedFrame* output) {
    binding_->av_packet_unref(packet_);
    packet_->data = data;
    packet_->size = size;
    packet_->pts = parser_->pts;
    packet_->dts = parser_->dts;
    packet_->pos = parser_->pos;
    return SendAndReceive(packet_, output);
}

// The parser goes first, as its last frame must reach the decoder before the null packet that
// begins draining. Without a deliver callback, held frames are discarded undecoded.
INT32 CVQDecoder::Flush(VQDecodedFrame* output) {
    if (!output) return -1;
    CHold hold(lock_);
    if (!context_ || !frame_ || !packet_) return -1;
    CTesselCodec& ff = *binding_;
    if (output->deliver) {
        if (ParserPathInUse()) DrainParser(output);
        // Drain once; the decoder then needs flushing before it takes more.
        if (ff.avcodec_send_packet(context_, nullptr) == 0) ReceiveAll(output);
    }
    if (opened_) ff.avcodec_flush_buffers(context_);
    ResetParser();
    Reset(0);
    return 0;
}

INT32 CVQDecoder::Release() {
    delete this;
    return 0;
}

}  // namespace avcore
