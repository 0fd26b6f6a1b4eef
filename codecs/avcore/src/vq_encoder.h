// The encoder object: uncompressed pictures to one compressed video stream,
// packets handed synchronously to the caller's sink.
#pragma once

#include <memory>
#include <string>

#include "avcore/avcore.h"
#include "lock.h"
#include "tessel_codec.h"

namespace avcore {

// Option texts for the H.263 family, ProRes and DNxHD: flags to add and
// the encoder's private options, from the profile.
struct EncoderOptions {
    int flags = 0;
    const char* names[3] = {};
    std::string values[3];
    int count = 0;
    void Add(const char* name, std::string value) {
        names[count] = name;
        values[count++] = std::move(value);
    }
};
EncoderOptions OptionsFor(const VQEncoderFormat& format);

// (horizontal × height) : (vertical × width), reduced.
AVRational SampleAspect(const VQEncoderFormat& format);

// Input time in 100-ns units to a frame number at the given rate.
int64_t FrameNumber(int64_t time, int frameRate);

class CVQEncoder final : public IVQEncoder {
public:
    CVQEncoder();
    ~CVQEncoder() override;
    bool Ready() const { return binding_ && binding_->ready; }

    INT32 Reset() override { return 0; }
    INT32 Encode(const VQEncoderPicture* picture, VQEncodedPacket* packet) override;
    INT32 Flush(VQEncodedPacket* packet) override;
    INT32 Release() override;
    INT32 SetFormat(const VQEncoderFormat* format) override;
    INT32 SetParameter(INT32, INT32, INT32) override { return 0; }

private:
    std::unique_ptr<CTesselCodec> binding_;
    const AVCodec* codec_ = nullptr;
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    VQEncoderFormat format_{};
    CCritSec lock_;

    void Close();
    void ReceivePackets(VQEncodedPacket* out, bool withPictureType);
};

}  // namespace avcore
