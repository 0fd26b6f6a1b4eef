// Media types of the demultiplexer's streams, built from a stream's codec
// parameters (copied out of FFmpeg so the builders can be tested alone) and
// the codec map.
#pragma once

#include <cstdint>
#include <vector>

#include "baseclasses/mtype.h"
#include "omnicore/codec_map.h"

namespace omni {

struct Rational {
    int num = 0;
    int den = 0;
};

// What the builders read of a stream and its container.
struct StreamDesc {
    int codecId = 0;
    uint32_t codecTag = 0;
    const uint8_t* extradata = nullptr;
    int extradataSize = 0;
    int width = 0;
    int height = 0;
    Rational sampleAspect;
    int pixelFormat = -1;
    Rational rFrameRate;
    Rational avgFrameRate;
    int64_t bitRate = 0;
    int channels = 0;
    int sampleRate = 0;
    int sampleFormat = -1;
    int blockAlign = 0;
    int bitsPerCodedSample = 0;
    const char* formatName = "";  // the input format's name
    bool isTransportOrProgram = false;
};

struct TypeOptions {
    bool wvc1UseOurOwnDecoder = false;
};

constexpr REFERENCE_TIME kDefaultFrameDuration = 400000;
constexpr uint32_t kYuv422TemporalMark = 0xFF00;

// An AVC decoder configuration record's parameter sets, each as a 16-bit
// big-endian length and its bytes; false when the record is too short for
// what it announces.
bool ConvertAvcConfig(const uint8_t* data, int size, std::vector<uint8_t>* header,
                      int* nalLengthSize);

// Picture aspect ratio W x sar.num : H x sar.den, reduced.
void PictureAspect(int width, int height, Rational sar, DWORD* x, DWORD* y);

// The frame duration in 100 ns from the stream's frame rate (r_frame_rate,
// else avg_frame_rate); above 120 fps or unknown: 400,000.
REFERENCE_TIME FrameDuration(const StreamDesc& s);

// FORMAT_MPEG2Video when the stream has a sequence header, else FORMAT_VideoInfo2.
HRESULT BuildVideoType(const StreamDesc& s, const CCodecMap& map, const TypeOptions& options,
                       CMediaType* mt);
HRESULT BuildAudioType(const StreamDesc& s, const CCodecMap& map, CMediaType* mt);
// The live placeholder: MPEG-2 audio, 2 channels, 48 kHz.
HRESULT BuildPlaceholderAudioType(CMediaType* mt);
// The same type with subtype MEDIASUBTYPE_AVCodecId and the codec number in
// bTemporalCompression.
HRESULT MakeCodecIdTwin(const CMediaType& main, int codecId, CMediaType* twin);

}  // namespace omni
