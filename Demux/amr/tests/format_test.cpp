// The splitter's stream arithmetic without a graph: AMR-NB recognition and
// frame tables, durations, the byte a seek starts at and its time, the
// output type and the LPCM byte swap.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "speech_format.h"

namespace {

using namespace speechdemux;

constexpr REFERENCE_TIME kSecond = 10000000;

// Seven bytes are what recognition needs, the six of the magic and one frame header, so a test
// picks type, quality and padding through the last byte alone.
std::vector<BYTE> AmrHead(BYTE firstHeader) {
    std::vector<BYTE> b(kAmrMagic, kAmrMagic + sizeof(kAmrMagic));
    b.push_back(firstHeader);
    return b;
}

TEST(SpeechFormat, EveryModeIsRecognisedWithItsFrameSizeAndTwentyMillisecondFrames) {
    // Whole frames by type, header byte included. Type 7 gives 32 x 8 x 50 = 12800 bit/s, above
    // its nominal 12.2 kbit/s, which is why times come from the frame size.
    const DWORD sizes[kAmrSpeechTypes] = {13, 14, 16, 18, 20, 21, 27, 32};
    for (int ft = 0; ft < kAmrSpeechTypes; ++ft) {
        SCOPED_TRACE(ft);
        const LONGLONG frames = 1000;
        const LONGLONG total = kAmrDataStart + frames * sizes[ft];
        SpeechFormat f;
        // The type sits above the three lowest bits and 0x04 is the quality bit: type 0 gives 0x04
        // and type 7 gives 0x38 | 0x04 = 0x3C.
        const std::vector<BYTE> head = AmrHead(static_cast<BYTE>((ft << 3) | 0x04));
        ASSERT_TRUE(RecognizeAmr(head.data(), static_cast<LONG>(head.size()), total, &f));
        EXPECT_EQ(f.mode, kAmrPcmModeAmr);
        EXPECT_EQ(f.frameSize, sizes[ft]);
        EXPECT_EQ(f.channels, 1);
        EXPECT_EQ(f.bits, 16);
        EXPECT_EQ(f.rate, 8000u);
        // 1000 frames of 20 ms, whatever the nominal rate says.
        EXPECT_EQ(f.duration, 20 * kSecond);
        // Offsets are absolute in the file. The six magic bytes count for no time, so total lies
        // exactly 1000 frames after the first data byte.
        EXPECT_EQ(f.TimeOfByte(total), 20 * kSecond);
        EXPECT_EQ(f.TimeOfByte(kAmrDataStart + sizes[ft]), kAmrFrameTime);
        EXPECT_GT(AmrNominalRate(ft), 0u);
    }
}

TEST(SpeechFormat, RefusesWhatIsNotAnAmrNbSpeechFile) {
    struct Case {
        const char* name;
        std::vector<BYTE> head;
    };
    // This shares its first five bytes with the narrow band magic and differs at the sixth, so a
    // shorter comparison would accept it.
    std::vector<BYTE> wb = {'#', '!', 'A', 'M', 'R', '-', 'W', 'B', '\n'};
    // 0x44 is type 8 and 0x7C type 15, both outside 0..7. 0x38 is type 7 without the quality bit,
    // and 0x3D is a good type 7 header with the lowest bit set.
    const Case cases[] = {
        {"silence descriptor first", AmrHead(0x44)},
        {"no data first", AmrHead(0x7C)},
        {"bad quality", AmrHead(0x3C & ~0x04)},
        {"padding bit set", AmrHead(0x3D)},
        {"wide band magic", wb},
        {"unknown", {'R', 'I', 'F', 'F', 0, 0, 0}},
        {"too short", {'#', '!', 'A', 'M', 'R', '\n'}},
    };
    for (const Case& c : cases) {
        SpeechFormat f;
        EXPECT_FALSE(RecognizeAmr(c.head.data(), static_cast<LONG>(c.head.size()), 1000, &f))
            << c.name;
        // A refusal must leave the mode at none, since callers read the mode to learn whether
        // anything was recognised.
        EXPECT_EQ(f.mode, kAmrPcmModeNone) << c.name;
    }
    SpeechFormat f;
    const std::vector<BYTE> ok = AmrHead(0x3C);
    // The seven bytes are good here, but a total of 6 leaves no room for a frame, so the file
    // length counts as well as the head.
    EXPECT_FALSE(RecognizeAmr(ok.data(), 7, 6, &f)) << "no frame byte in the file";
}

TEST(SpeechFormat, SeekBytesAreAlignedAndTimedFromTheFirstData) {
    SpeechFormat amr;
    const std::vector<BYTE> head = AmrHead(0x3C);  // 12.2 kbit/s, 32-byte frames
    ASSERT_TRUE(RecognizeAmr(head.data(), 7, 32006, &amr));
    AmrPcmFormat stereo{2, 16, 48000};
    SpeechFormat pcm;
    // Stereo of 16 bits at 48000 takes 192000 bytes a second, so 1920000 bytes last 10 s.
    ASSERT_TRUE(DescribeLpcm(stereo, 1920000, &pcm));
    struct Case {
        const char* name;
        const SpeechFormat* f;
        REFERENCE_TIME t;
        LONGLONG byte;
        REFERENCE_TIME time;
    };
    // One second of AMR is 1600 bytes, plus the magic 1606; 1.01 s reaches 1616 and falls back to
    // the same frame. For the odd sample, 1001 units are 19.2 bytes, cut to the 4-byte block at
    // 16, whose time is 833.
    const Case cases[] = {
        {"amr 1 s", &amr, kSecond, 1606, kSecond},
        {"amr 0", &amr, 0, 6, 0},
        {"amr inside a frame", &amr, kSecond + 100000, 1606, kSecond},
        {"amr negative", &amr, -kSecond, 6, 0},
        {"amr past the end", &amr, 60 * kSecond, 32006, 20 * kSecond},
        {"pcm 0.5 s", &pcm, kSecond / 2, 96000, kSecond / 2},
        {"pcm 0", &pcm, 0, 0, 0},
        {"pcm odd sample", &pcm, 1001, 16, 833},
    };
    for (const Case& c : cases) {
        const LONGLONG b = c.f->ByteOfTime(c.t);
        EXPECT_EQ(b, c.byte) << c.name;
        EXPECT_EQ(c.f->TimeOfByte(b), c.time) << c.name;
    }
}

TEST(SpeechFormat, LpcmLayoutGivesDurationAndOutputType) {
    SpeechFormat f;
    ASSERT_TRUE(DescribeLpcm({2, 16, 48000}, 1920000, &f));
    EXPECT_EQ(f.duration, 10 * kSecond);
    CMediaType mt;
    ASSERT_EQ(S_OK, BuildOutputType(f, &mt));
    EXPECT_EQ(*mt.Type(), MEDIATYPE_Audio);
    EXPECT_EQ(*mt.Subtype(), MEDIASUBTYPE_PCM);
    ASSERT_EQ(mt.FormatLength(), 18u);
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
    EXPECT_EQ(wfx->wFormatTag, 1);
    EXPECT_EQ(wfx->nChannels, 2);
    EXPECT_EQ(wfx->nSamplesPerSec, 48000u);
    EXPECT_EQ(wfx->wBitsPerSample, 16);
    EXPECT_EQ(wfx->nBlockAlign, 4);
    EXPECT_EQ(wfx->nAvgBytesPerSec, 192000u);
    EXPECT_EQ(wfx->cbSize, 0);

    // Each record spoils one field. A zero would make the bit rate 0, and times are divided by it.
    for (const AmrPcmFormat& bad : {AmrPcmFormat{0, 16, 48000}, AmrPcmFormat{2, 0, 48000},
                                    AmrPcmFormat{2, 16, 0}, AmrPcmFormat{-1, 16, 48000}}) {
        SpeechFormat g;
        EXPECT_FALSE(DescribeLpcm(bad, 1000, &g));
    }

    SpeechFormat amr;
    const std::vector<BYTE> head = AmrHead(0x04);
    // Header 0x04 is type 0 with 13-byte frames, so 1306 bytes are the magic and 100 frames.
    ASSERT_TRUE(RecognizeAmr(head.data(), 7, 1306, &amr));
    ASSERT_EQ(S_OK, BuildOutputType(amr, &mt));
    EXPECT_EQ(*mt.Subtype(), MEDIASUBTYPE_VelAmrNb);
    // The media type is reused from the PCM part, so the format pointer is fetched again after the
    // second build.
    wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
    EXPECT_EQ(wfx->wFormatTag, 0x55);
    EXPECT_EQ(wfx->nChannels, 1);
    EXPECT_EQ(wfx->nSamplesPerSec, 8000u);
    // These describe the decoded 16-bit mono audio: 2 x 8000 = 16000 bytes a second, while the
    // type 0 stream itself carries 13 x 50 = 650.
    EXPECT_EQ(wfx->nBlockAlign, 2);
    EXPECT_EQ(wfx->nAvgBytesPerSec, 16000u);
}

TEST(SpeechFormat, SwapTurnsBigEndianSamplesAround) {
    struct Case {
        int bits;
        std::vector<BYTE> in, out;
    };
    const Case cases[] = {
        {16, {0, 1, 2, 3}, {1, 0, 3, 2}}, {24, {0, 1, 2, 3, 4, 5}, {2, 1, 0, 5, 4, 3}},
        {32, {0, 1, 2, 3}, {3, 2, 1, 0}}, {16, {0, 1, 2}, {1, 0, 2}},  // a partial sample stays
        {8, {0, 1, 2}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> b = c.in;
        SwapToLittleEndian(b.data(), static_cast<LONG>(b.size()), c.bits);
        EXPECT_EQ(b, c.out) << c.bits;
    }
}

}  // namespace
