/*
 * Recognises AMR-NB, describes LPCM and converts between byte positions and times for both.
 * RecognizeAmr and DescribeLpcm each fill a SpeechFormat whose bit rate drives both conversions,
 * with positions counted from the start of the data. BuildOutputType turns the same record into
 * the media type offered downstream. Both formats are treated as constant bit rate, which lets a
 * seek be computed without scanning the stream.
 */
#include "speech_format.h"

#include <algorithm>
#include <cstring>

namespace speechdemux {

namespace {

// By frame type: 0..7 speech, 8 silence descriptor, 9..14 none, 15 no data.
constexpr DWORD kFrameSize[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 0, 0, 0, 0, 0, 0, 1};
// Codec rates, not the stored ones: a 12200 bit/s frame takes 32 bytes with its header and
// padding, which is 12800 bit/s in the file.
constexpr DWORD kNominalRate[kAmrSpeechTypes] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};

constexpr BYTE kQualityBit = 0x04;
constexpr WORD kTagAmrAsStored = 0x55;
constexpr WORD kTagPcm = 1;

LONGLONG Saturate(__int128 v) {
    constexpr __int128 kMax = 0x7FFFFFFFFFFFFFFFLL;
    return static_cast<LONGLONG>(v > kMax ? kMax : v < -kMax ? -kMax : v);
}

}  // namespace

DWORD AmrFrameSize(int ft) { return ft >= 0 && ft < 16 ? kFrameSize[ft] : 0; }

DWORD AmrNominalRate(int ft) { return ft >= 0 && ft < kAmrSpeechTypes ? kNominalRate[ft] : 0; }

// The header must match exactly, with the quality bit set and the other bits outside the type
// clear. 0x3C gives type 7; 0x38 lacks the quality bit, and 0x44 is type 8, no speech, so both
// give -1.
int AmrSpeechFrameType(BYTE header) {
    const int ft = header >> 3;
    return ft < kAmrSpeechTypes && header == ((ft << 3) | kQualityBit) ? ft : -1;
}

// At least 1, because ByteOfTime divides by it and a sample size under 8 bits would give 0. Stereo
// at 24 bits gives 6.
LONGLONG SpeechFormat::Alignment() const {
    if (mode == kAmrPcmModeAmr) return std::max<LONGLONG>(1, frameSize);
    return std::max<LONGLONG>(1, static_cast<LONGLONG>(channels) * (bits / 8));
}

REFERENCE_TIME SpeechFormat::TimeOfByte(LONGLONG position) const {
    if (bitRate <= 0) return 0;
    const __int128 bytes = static_cast<__int128>(position) - DataStart();
    // The product is formed in 128 bits, since 64 bits would overflow beyond roughly 115 GB. A
    // position before the data gives a negative time.
    return Saturate(bytes * 8 * kUnitsPerSecond / bitRate);
}

LONGLONG SpeechFormat::ByteOfTime(REFERENCE_TIME t) const {
    if (bitRate <= 0 || t <= 0) return DataStart();
    __int128 b = static_cast<__int128>(bitRate) * t / kUnitsPerSecond / 8;
    const LONGLONG align = Alignment();
    // Aligned before the data start is added, because frames are counted from there and not from
    // byte 0.
    b -= b % align;
    b += DataStart();
    // A time past the end lands on the total, and the inner maximum keeps the result from falling
    // before the data start.
    return Saturate(std::min<__int128>(b, std::max(total, DataStart())));
}

bool RecognizeAmr(const BYTE* head, LONG length, LONGLONG total, SpeechFormat* format) {
    if (!head || !format || length < kAmrDataStart + 1 || total < kAmrDataStart + 1) return false;
    if (std::memcmp(head, kAmrMagic, sizeof(kAmrMagic)) != 0) return false;
    // Only the first frame is examined, so a stream opening with a silence or no-data frame is
    // refused.
    const int ft = AmrSpeechFrameType(head[kAmrDataStart]);
    if (ft < 0) return false;
    SpeechFormat f;
    f.mode = kAmrPcmModeAmr;
    f.channels = 1;
    f.bits = 16;
    f.rate = 8000;
    f.frameSize = AmrFrameSize(ft);
    // The frames' own rate: frame size x 8 bits every 20 ms. Every frame is
    // timed as the first.
    f.bitRate = static_cast<LONGLONG>(f.frameSize) * 8 * kUnitsPerSecond / kAmrFrameTime;
    f.total = total;
    // Fractional on purpose of the division: an incomplete last frame adds its share of 20 ms to
    // the duration.
    const double frames = static_cast<double>(total - kAmrDataStart) / f.frameSize;
    f.duration = static_cast<REFERENCE_TIME>(kAmrFrameTime * frames);
    *format = f;
    return true;
}

bool DescribeLpcm(const AmrPcmFormat& record, LONGLONG total, SpeechFormat* format) {
    if (!format || record.channels <= 0 || record.bitsPerSample <= 0 || record.sampleRate <= 0 ||
        total < 0)
        return false;
    SpeechFormat f;
    f.mode = kAmrPcmModeLpcm;
    f.channels = static_cast<WORD>(record.channels);
    f.bits = static_cast<WORD>(record.bitsPerSample);
    f.rate = static_cast<DWORD>(record.sampleRate);
    // Widened before multiplying. With the fields at their largest the product is about 2.3e18,
    // which still fits in 64 bits.
    f.bitRate = static_cast<LONGLONG>(f.channels) * f.bits * f.rate;
    f.total = total;
    const double seconds = static_cast<double>(total) * 8 / static_cast<double>(f.bitRate);
    const double units = seconds * kUnitsPerSecond;
    // Capped before the cast, because converting a double outside the integer's range is
    // undefined.
    f.duration = units >= 9.2e18 ? 0x7FFFFFFFFFFFFFFFLL : static_cast<REFERENCE_TIME>(units);
    *format = f;
    return true;
}

HRESULT BuildOutputType(const SpeechFormat& format, CMediaType* mt) {
    CheckPointer(mt, E_POINTER);
    if (format.mode == kAmrPcmModeNone) return E_UNEXPECTED;
    FreeMediaType(*mt);
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Audio);
    mt->SetSubtype(format.mode == kAmrPcmModeAmr ? &MEDIASUBTYPE_VelAmrNb : &MEDIASUBTYPE_PCM);
    mt->SetFormatType(&FORMAT_WaveFormatEx);
    mt->bFixedSizeSamples = FALSE;
    mt->bTemporalCompression = FALSE;
    mt->lSampleSize = 0;
    auto* wfx = reinterpret_cast<WAVEFORMATEX*>(mt->AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    if (!wfx) return E_OUTOFMEMORY;
    std::memset(wfx, 0, sizeof(WAVEFORMATEX));
    wfx->wFormatTag = format.mode == kAmrPcmModeAmr ? kTagAmrAsStored : kTagPcm;
    wfx->nChannels = format.channels;
    wfx->nSamplesPerSec = format.rate;
    wfx->wBitsPerSample = format.bits;
    // For AMR these fields describe the decoded sound: mono, 16 bits and 8000 Hz give a block of 2
    // bytes and 16000 bytes per second, not the size of the stored frames.
    wfx->nBlockAlign = static_cast<WORD>(format.channels * (format.bits / 8));
    wfx->nAvgBytesPerSec =
        static_cast<DWORD>(static_cast<ULONGLONG>(wfx->nBlockAlign) * format.rate);
    wfx->cbSize = 0;
    return S_OK;
}

void SwapToLittleEndian(BYTE* data, LONG length, int bits) {
    if (!data || length <= 0) return;
    const LONG width = bits == 16 ? 2 : bits == 24 ? 3 : bits == 32 ? 4 : 0;
    if (width == 0) return;
    // Each value is reversed in place, so 12 34 becomes 34 12. Bytes at the end that do not fill a
    // whole value stay as they are, and so does data of other widths, such as 8 bits.
    for (LONG i = 0; i + width <= length; i += width) std::reverse(data + i, data + i + width);
}

}  // namespace speechdemux
