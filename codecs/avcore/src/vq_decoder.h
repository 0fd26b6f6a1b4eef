// The decoder object: one compressed audio or video stream through FFmpeg,
// frames handed synchronously to the caller's sink.
#pragma once

#include <memory>

#include "avcore/avcore.h"
#include "frame_time.h"
#include "lock.h"
#include "tessel_codec.h"

namespace avcore {

class CVQDecoder final : public IVQDecoder {
public:
    CVQDecoder() = default;
    ~CVQDecoder() override;

    INT32 Reset(INT32 unused) override;
    INT32 Decode(const VQDecoderInput* input, VQDecodedFrame* output) override;
    INT32 Flush(VQDecodedFrame* output) override;
    INT32 Release() override;
    INT32 SetFormat(const VQDecoderFormat* format) override;
    INT32 SetParameter(INT32 id, void* value, INT32 unused) override;

private:
    const AVCodec* codec_ = nullptr;
    AVCodecContext* context_ = nullptr;
    AVCodecParserContext* parser_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    // Kept from SetFormat so that ResetParser can open the same parser again.
    int parserCodec_ = 0;
    bool opened_ = false;
    // Owned here and lent to context_; CloseCodec detaches it before freeing the context.
    uint8_t* extraData_ = nullptr;
    int extraSize_ = 0;
    VQDecoderFormat format_{};
    TimeState times_;
    // Held by Decode, Flush, Reset and SetParameter; frames are delivered with it held, so other
    // threads wait until the sink returns.
    CCritSec lock_;
    // Must outlive every FFmpeg object above and below, as their free functions are reached
    // through it.
    std::unique_ptr<CTesselCodec> binding_;
    // -1 names no decoder, so SetFormat fails for MP42 until a number is set.
    INT32 mp42Codec_ = -1;
    SwsContext* converter_ = nullptr;
    uint8_t* convertedPlanes_[4] = {};
    int convertedLines_[4] = {};
    int converterWidth_ = 0, converterHeight_ = 0, converterFormat_ = -1;
    VQLogSink logSink_ = nullptr;
    // Once set it stays set; without a parser_ the input still goes in whole.
    bool useParser_ = false;

    void CloseCodec();
    bool ParserPathInUse() const { return useParser_ && parser_ != nullptr; }
    void ResetParser();
    int SendAndReceive(const AVPacket* packet, VQDecodedFrame* output);
    // Decodes one frame the parser has put together, with the parser's times.
    int SendParsed(uint8_t* data, int size, VQDecodedFrame* output);
    void ReceiveAll(VQDecodedFrame* output);
    void DrainParser(VQDecodedFrame* output);
    bool PrepareFrame();
    void FreeConverter();
    void DeliverFrame(VQDecodedFrame* output);
    int64_t ChooseTime();
    void Log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
};

}  // namespace avcore
