// The binding and the objects' behaviour when FFmpeg is incomplete or the
// caller passes nothing.
#include <gtest/gtest.h>

#include "avcore/avcore.h"
#include "tessel_codec.h"
#include "vq_decoder.h"
#include "vq_encoder.h"
#include "vq_image.h"

namespace {

using namespace avcore;

// Acts out an installation for the life of one scope.
class ScopedConfig {
public:
    // Takes a copy, so a temporary such as the result of WithoutEntry can be passed in. It is the
    // member's address that is handed over, and that address holds for as long as this object
    // lives.
    explicit ScopedConfig(const BindingConfig& c) : config_(c) {
        SetBindingConfigForTest(&config_);
    }
    // Runs before config_ is destroyed, so no pointer to a dead object stays behind. It goes back
    // to null and not to an earlier configuration, so two of these scopes must not be nested.
    ~ScopedConfig() { SetBindingConfigForTest(nullptr); }

private:
    BindingConfig config_;
};

// Changes one module name in the default configuration, so that whatever fails afterwards comes
// from that module alone.
BindingConfig WithModule(int module, const char* name) {
    BindingConfig c = DefaultBindingConfig();
    c.modules[module] = name;
    return c;
}

BindingConfig WithoutEntry(const char* name) {
    BindingConfig c = DefaultBindingConfig();
    c.missingEntry = name;
    return c;
}

TEST(Binding, InstalledFFmpegIsReady) {
    CTesselCodec ff;
    EXPECT_TRUE(ff.ready);
    EXPECT_TRUE(ff.HasScaler());
    EXPECT_TRUE(ff.HasDemuxer());
    EXPECT_TRUE(ff.HasDictionary());
}

TEST(Binding, MissingPiecesOfTheInstallation) {
    struct Case {
        const char* what;
        BindingConfig config;
        bool ready, scaler, demuxer;
    };
    // avcodec and avutil are required: without either, or without one needed entry, ready is false
    // and the scaler and demuxer are reported absent although their own modules are unchanged. A
    // missing swscale or avformat costs only its own feature, so "no swscale" expects true, false,
    // true. A missing av_dict_set changes none of the three answers.
    const Case cases[] = {
        {"no avcodec", WithModule(kAvcodec, "libavcodec-absent.so"), false, false, false},
        {"no avutil", WithModule(kAvutil, "libavutil-absent.so"), false, false, false},
        {"avutil without av_log_set_level", WithoutEntry("av_log_set_level"), false, false, false},
        {"no swscale", WithModule(kSwscale, "libswscale-absent.so"), true, false, true},
        {"no avformat", WithModule(kAvformat, "libavformat-absent.so"), true, true, false},
        {"no av_dict_set", WithoutEntry("av_dict_set"), true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Must stand before the binding, which has to see the configuration when it is
        // constructed. Destruction runs the other way round, so the binding is gone before the
        // configuration is withdrawn.
        ScopedConfig scope(c.config);
        CTesselCodec ff;
        EXPECT_EQ(ff.ready != 0, c.ready);
        EXPECT_EQ(ff.HasScaler(), c.scaler);
        EXPECT_EQ(ff.HasDemuxer(), c.demuxer);
        if (!c.ready) {
            EXPECT_EQ(ff.sws_getContext, nullptr);  // optional modules untouched
        }
    }
}

TEST(Binding, ObjectsWithoutFFmpeg) {
    ScopedConfig scope(WithoutEntry("av_log_set_level"));

    // A non-null dummy that is never dereferenced. It shows that a failed creation overwrites the
    // caller's pointer with null; starting from null would prove nothing.
    IVQEncoder* encoder = reinterpret_cast<IVQEncoder*>(1);
    EXPECT_EQ(CreateAVEncoder(&encoder), -1);
    EXPECT_EQ(encoder, nullptr);

    IVQDecoder* decoder = nullptr;
    ASSERT_EQ(CreateAVDecoder(&decoder), 0);  // no FFmpeg needed yet
    // The codec number is supplied because this subtype is refused without one, which would hide
    // the failure wanted here.
    INT32 codec = AV_CODEC_ID_MPEG2VIDEO;
    decoder->SetParameter(VQ_PARAM_CODEC_ID, &codec, 0);
    VQDecoderFormat format{};
    format.subtype = MEDIASUBTYPE_MP42Video;
    EXPECT_EQ(decoder->SetFormat(&format), -1);
    VQDecodedFrame frame{};
    VQDecoderInput input{};
    EXPECT_EQ(decoder->Decode(&input, &frame), -1);
    EXPECT_EQ(decoder->Flush(&frame), -1);
    EXPECT_EQ(decoder->Release(), 0);

    IVQImage* image = nullptr;
    ASSERT_EQ(CreateVQImage(&image), 0);  // made whether or not FFmpeg is there
    uint8_t pixels[16] = {};
    uint8_t* out = nullptr;
    INT32 line = 0;
    // The source is well formed, two rows of 8 bytes filling the 16-byte array, so a bad size or
    // line length is not what makes the call fail.
    EXPECT_EQ(
        image->ConvertImage(pixels, 8, 2, 2, VQ_PIXFMT_ARGB, &out, &line, 4, 4, VQ_PIXFMT_ARGB),
        -1);
    VQImageInfo info{};
    EXPECT_EQ(image->LoadImageFile("x.png", 0, 0, &info), -1);
    EXPECT_EQ(image->Release(), 0);
}

TEST(Exports, NullArguments) {
    EXPECT_EQ(CreateAVDecoder(nullptr), -1);
    EXPECT_EQ(CreateAVEncoder(nullptr), -1);
    EXPECT_EQ(CreateVQImage(nullptr), -1);
    SetMapFile(nullptr);
}

TEST(Decoder, ArgumentsAndParameters) {
    IVQDecoder* decoder = nullptr;
    ASSERT_EQ(CreateAVDecoder(&decoder), 0);
    VQDecodedFrame frame{};
    VQDecoderInput input{};
    EXPECT_EQ(decoder->SetFormat(nullptr), -1);
    EXPECT_EQ(decoder->Decode(nullptr, &frame), -1);
    EXPECT_EQ(decoder->Decode(&input, nullptr), -1);
    EXPECT_EQ(decoder->Decode(&input, &frame), -1);  // no format yet
    EXPECT_EQ(decoder->Flush(nullptr), -1);
    EXPECT_EQ(decoder->Reset(0), 0);
    // An unknown parameter number is refused, while the four named parameters below accept a null
    // value.
    EXPECT_EQ(decoder->SetParameter(0xFF04, nullptr, 0), -1);
    EXPECT_EQ(decoder->SetParameter(VQ_PARAM_CODEC_ID, nullptr, 0), 0);
    EXPECT_EQ(decoder->SetParameter(VQ_PARAM_FRAME_DURATION, nullptr, 0), 0);
    EXPECT_EQ(decoder->SetParameter(VQ_PARAM_LOG_SINK, nullptr, 0), 0);
    EXPECT_EQ(decoder->SetParameter(VQ_PARAM_USE_PARSER, nullptr, 0), 0);

    // MP42Video needs a codec number; without one (or with an unknown one) no decoder.
    VQDecoderFormat format{};
    format.subtype = MEDIASUBTYPE_MP42Video;
    EXPECT_EQ(decoder->SetFormat(&format), -1);
    INT32 bogus = 0x7ABCDEF0;
    decoder->SetParameter(VQ_PARAM_CODEC_ID, &bogus, 0);
    EXPECT_EQ(decoder->SetFormat(&format), -1);
    INT32 codec = AV_CODEC_ID_H264;
    decoder->SetParameter(VQ_PARAM_CODEC_ID, &codec, 0);
    EXPECT_EQ(decoder->SetFormat(&format), 0);

    input.size = -5;
    EXPECT_EQ(decoder->Decode(&input, &frame), -1);
    input.size = 10;  // no data pointer
    EXPECT_EQ(decoder->Decode(&input, &frame), -1);
    input.size = 0;
    // Preset to a value Decode would not produce, so the zero checked below must have been written
    // by the call. An empty input succeeds even with a null data pointer, unlike the 10 bytes
    // above.
    frame.consumed = 77;
    EXPECT_EQ(decoder->Decode(&input, &frame), 0);
    EXPECT_EQ(frame.consumed, 0);
    EXPECT_EQ(decoder->Flush(&frame), 0);
    EXPECT_EQ(decoder->Release(), 0);
}

TEST(Encoder, ArgumentsAndFormats) {
    IVQEncoder* encoder = nullptr;
    ASSERT_EQ(CreateAVEncoder(&encoder), 0);
    VQEncodedPacket packet{};
    VQEncoderPicture picture{};
    EXPECT_EQ(encoder->SetFormat(nullptr), -1);
    EXPECT_EQ(encoder->Encode(&picture, &packet), -1);  // no format yet
    EXPECT_EQ(encoder->Flush(&packet), -1);
    EXPECT_EQ(encoder->Reset(), 0);
    EXPECT_EQ(encoder->SetParameter(1, 2, 3), 0);

    VQEncoderFormat format{};
    format.codecId = 0x7ABCDEF0;  // no such encoder
    // FFmpeg's H.263 encoder takes only certain picture sizes, 176x144 among them, so in the later
    // steps the size cannot be the reason for a refusal.
    format.width = 176, format.height = 144, format.frameRate = 25, format.bitRate = 200000;
    EXPECT_EQ(encoder->SetFormat(&format), -1);
    format.codecId = AV_CODEC_ID_H263;
    format.frameRate = 0;  // time base 1/0: the encoder refuses it
    EXPECT_EQ(encoder->SetFormat(&format), -1);
    format.frameRate = 25;
    // Only the frame rate has changed since the refusal, and the object is the same one: a failed
    // SetFormat does not spoil the encoder for a later attempt. The null checks that follow need
    // this open format, since without it Encode and Flush fail anyway.
    EXPECT_EQ(encoder->SetFormat(&format), 0);
    EXPECT_EQ(encoder->Encode(nullptr, &packet), -1);
    EXPECT_EQ(encoder->Encode(&picture, nullptr), -1);
    EXPECT_EQ(encoder->Flush(nullptr), -1);
    EXPECT_EQ(encoder->Release(), 0);
}

}  // namespace
