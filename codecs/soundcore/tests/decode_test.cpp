// Whole streams through the exported interface against ffmpeg's and mpg123's
// decoding of the same files, and the frame-level results around damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "layer1_writer.h"
#include "media_util.h"

namespace soundcore_test {
namespace {

// One line of cases.txt. A "-" as ffmpegRef means there is no ffmpeg reference for that stream.
struct Case {
    std::string name, file, ffmpegRef, mpg123Ref;
    int channels;
};

// A line counts only if all five fields can be read, so blank or incomplete lines are skipped. The
// order in the file differs from the declaration: channels come before the two references. A
// missing file gives an empty list, which the caller catches by its minimum of 100 cases.
std::vector<Case> LoadCases() {
    std::vector<Case> cases;
    std::ifstream in(MediaPath("cases.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Case c;
        if (fields >> c.name >> c.file >> c.channels >> c.ffmpegRef >> c.mpg123Ref)
            cases.push_back(c);
    }
    return cases;
}

TEST(SoundcoreStreams, MatchFfmpegAndMpg123WithinTwoLsb) {
    const std::vector<Case> cases = LoadCases();
    ASSERT_GE(cases.size(), 100u) << "media fixture missing";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> data = ReadBytes(MediaPath(c.file));
        ASSERT_FALSE(data.empty());
        const DecodedStream decoded = DecodeAll(data);
        EXPECT_EQ(decoded.damaged, 0);
        EXPECT_EQ(decoded.consumed, data.size());
        // The layer is taken from the start of the case name: "l1_" means 384 samples per channel
        // and frame, anything else 1152. A stereo Layer II frame thus gives 2304.
        const int perFrame = (c.name.rfind("l1_", 0) == 0 ? 384 : 1152) * c.channels;
        EXPECT_EQ(decoded.pcm.size(), size_t(decoded.frames) * perFrame);
        if (c.ffmpegRef != "-") {
            const int diff = MaxDifference(decoded.pcm, ReadPcm(MediaPath(c.ffmpegRef)));
            // A negative result stands for unequal sample counts. It would pass the upper limit of
            // 2, so the lower one has to be checked as well.
            EXPECT_GE(diff, 0) << "sample count differs from ffmpeg";
            EXPECT_LE(diff, 2) << "against ffmpeg";
        }
        const int diff = MaxDifference(decoded.pcm, ReadPcm(MediaPath(c.mpg123Ref)));
        EXPECT_GE(diff, 0) << "sample count differs from mpg123";
        EXPECT_LE(diff, 2) << "against mpg123";
    }
}

TEST(SoundcoreStreams, FullScaleSquareStaysInOutputRange) {
    const DecodedStream decoded = DecodeAll(ReadBytes(MediaPath("square.mp2")));
    ASSERT_GT(decoded.frames, 10);
    const auto [lo, hi] = std::minmax_element(decoded.pcm.begin(), decoded.pcm.end());
    // The limits are one step inside the 16-bit range at both ends, so neither -32768 nor 32767
    // may appear. The two checks on loudness below keep a quiet or silent result from passing.
    EXPECT_GE(*lo, -32767);
    EXPECT_LE(*hi, 32766);
    EXPECT_GT(*hi, 30000);  // the wave does reach full scale
    EXPECT_LT(*lo, -30000);
}

// A frame whose CRC fails is reported as damaged and comes out silent; the
// frames before it decode as before, and the frames after it as if it had
// never been there.
TEST(SoundcoreStreams, CrcMismatchGivesSilenceAndDamagedResult) {
    struct Damage {
        const char* file;
        int channels;
        int samplesPerChannel;
        const char* withoutFrame3;  // mpg123's decoding of the stream without the damaged frame
    };
    for (const Damage& d :
         {Damage{"tl_48000_s_crc1.mp2", 2, 1152, "cut3_tl_48000_s_crc1.mpg123.s16"},
          Damage{"tl_22050_m_crc1.mp2", 1, 1152, "cut3_tl_22050_m_crc1.mpg123.s16"},
          Damage{"l1_44100_s_crc1.mp1", 2, 384, "cut3_l1_44100_s_crc1.mpg123.s16"}}) {
        SCOPED_TRACE(d.file);
        std::vector<uint8_t> data = ReadBytes(MediaPath(d.file));
        const std::vector<size_t> frames = FrameOffsets(data);
        ASSERT_GE(frames.size(), 5u);
        // Decoded before the bit is flipped, as the reference for the frames ahead of the damage.
        const DecodedStream clean = DecodeAll(data);
        // Four header bytes and two CRC bytes come first, so offset 6 is the first byte the
        // allocation occupies. Frame length and sync stay intact, and only the CRC can reveal the
        // change.
        data[frames[3] + 6] ^= 0x40;  // inside the bit allocation

        Handle h;
        SHORT pcm[SOUNDCORE_MAX_FRAME_SAMPLES];
        std::vector<int16_t> undamaged;
        size_t at = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            // A value other than zero shows that the silence of the damaged frame is really
            // written and not just left over in the buffer.
            std::fill(std::begin(pcm), std::end(pcm), SHORT(1234));
            LONG samples = -1, used = -1;
            const LONG rc =
                DecodeOneFrame(h, data.data() + at, LONG(data.size() - at), pcm, &samples, &used);
            // The damaged frame must give its full number of samples too, so that a player keeps
            // its timing.
            ASSERT_EQ(samples, d.channels * d.samplesPerChannel);
            // Each call must consume exactly up to the next frame, or to the end of the data for
            // the last one; the damaged frame is no exception.
            ASSERT_EQ(size_t(used), (i + 1 < frames.size() ? frames[i + 1] : data.size()) - at);
            if (i == 3) {
                EXPECT_EQ(rc, SOUNDCORE_FRAME_DAMAGED);
                EXPECT_TRUE(std::all_of(pcm, pcm + samples, [](SHORT s) { return s == 0; }));
            } else {
                EXPECT_EQ(rc, SOUNDCORE_DECODED);
                if (i < 3) {
                    // All frames of a stream give the same number of samples, so frame i starts at
                    // i * samples.
                    EXPECT_TRUE(std::equal(pcm, pcm + samples, clean.pcm.begin() + i * samples))
                        << "frame " << i;
                }
                // The silent frame is left out, so the collected samples line up with the
                // reference that never contained frame 3. A trace of the damaged frame in the
                // synthesis history would show up in the frames after it.
                undamaged.insert(undamaged.end(), pcm, pcm + samples);
            }
            at += size_t(used);
        }
        const int diff = MaxDifference(undamaged, ReadPcm(MediaPath(d.withoutFrame3)));
        EXPECT_GE(diff, 0) << "sample count differs from the stream without the damaged frame";
        EXPECT_LE(diff, 2) << "against the stream without the damaged frame";
    }
}

// An ID3v2.3 tag holding one attached picture.
std::vector<uint8_t> PictureTag(const std::vector<uint8_t>& picture) {
    static const char kHead[] = "\0image/jpeg\0\3";  // encoding, type, front cover
    // The array starts with a zero byte, so its length must come from sizeof and not from a string
    // function. The terminating zero is counted on purpose as the empty description, which makes
    // 14 bytes.
    const size_t head = sizeof(kHead);               // with the empty description
    // The tag size includes the ten-byte header of the picture frame but not the ten-byte header
    // of the tag itself.
    const size_t frameSize = head + picture.size(), tagSize = 10 + frameSize;
    std::vector<uint8_t> tag(10 + tagSize, 0);
    std::memcpy(tag.data(), "ID3\3\0\0", 6);
    // The tag size is stored with seven bits per byte, so 300 becomes 0, 0, 2, 44.
    for (int i = 0; i < 4; ++i) tag[6 + i] = uint8_t((tagSize >> (21 - 7 * i)) & 0x7F);
    std::memcpy(tag.data() + 10, "APIC", 4);
    // In version 2.3 the frame size uses all eight bits of each byte, so 300 becomes 0, 0, 1, 44.
    // The two flag bytes after it keep their zero fill.
    for (int i = 0; i < 4; ++i) tag[14 + i] = uint8_t(frameSize >> (24 - 8 * i));
    std::memcpy(tag.data() + 20, kHead, head);
    std::copy(picture.begin(), picture.end(), tag.begin() + 20 + head);
    return tag;
}

// Feeds data in pieces of at most chunk bytes, the way a streaming caller
// would: more data after "no frame", what was consumed dropped.
DecodedStream DecodeInChunks(const std::vector<uint8_t>& data, size_t chunk) {
    Handle h;
    DecodedStream out;
    SHORT pcm[SOUNDCORE_MAX_FRAME_SAMPLES];
    std::vector<uint8_t> pending;
    size_t fed = 0;
    // The limit ends the loop even if the decoder stops making progress; the caller's comparisons
    // then fail instead of the test hanging.
    for (size_t calls = 0; calls < 10 * data.size(); ++calls) {
        LONG samples = 0, used = 0;
        // The first call passes no data at all and is expected to report "no frame", which brings
        // in the first piece.
        const LONG rc =
            DecodeOneFrame(h, pending.data(), LONG(pending.size()), pcm, &samples, &used);
        // Clamping keeps the erase inside the buffer whatever count the decoder returns.
        pending.erase(pending.begin(),
                      pending.begin() + std::clamp<LONG>(used, 0, LONG(pending.size())));
        // Counted before the result is examined, because "no frame" can also consume bytes, such
        // as junk ahead of a frame.
        out.consumed += size_t(std::max<LONG>(used, 0));
        if (rc == SOUNDCORE_NO_FRAME) {
            // Once everything has been fed, a further "no frame" means that no more data can help.
            if (fed == data.size()) break;
            const size_t n = std::min(chunk, data.size() - fed);
            pending.insert(pending.end(), data.begin() + fed, data.begin() + fed + n);
            fed += n;
            continue;
        }
        if (rc == SOUNDCORE_DECODED) ++out.frames;
        if (rc == SOUNDCORE_FRAME_DAMAGED) ++out.damaged;
        out.pcm.insert(out.pcm.end(), pcm, pcm + samples);
    }
    return out;
}

// Twelve one bits in a tag or in junk before the first frame are not a frame:
// the stream decodes to the same samples as without them.
TEST(SoundcoreStreams, TagsAndJunkBeforeTheStreamChangeNothing) {
    const std::vector<uint8_t> cover = ReadBytes(MediaPath("cover.jpg"));
    ASSERT_FALSE(cover.empty());
    const std::vector<uint8_t> tag = PictureTag(cover);
    struct Prefix {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Prefix prefixes[] = {
        {"tag with a picture", tag},
        {"junk holding FF FE 00 41", {0x12, 0x00, 0xFF, 0xFE, 0x00, 0x41, 0x33, 0x7A, 0x00}},
        {"FF FD 40 C4", {0xFF, 0xFD, 0x40, 0xC4}},
        {"junk, then a tag",
         [&] {
             std::vector<uint8_t> v = {0xFF, 0xFD, 0x40, 0xC4, 0x00};
             v.insert(v.end(), tag.begin(), tag.end());
             return v;
         }()},
    };
    const char* streams[] = {"tl_44100_s_crc0.mp2", "ff_48000_2.mp2", "tl_22050_j_crc1.mp2",
                             "l1_32000_d_crc1.mp1", "tl_free.mp2"};
    for (const char* stream : streams) {
        const std::vector<uint8_t> alone = ReadBytes(MediaPath(stream));
        ASSERT_FALSE(alone.empty());
        const DecodedStream expected = DecodeAll(alone);
        // Guards against an empty reference, which an equally empty result would match.
        ASSERT_GT(expected.frames, 3);
        for (const Prefix& prefix : prefixes) {
            SCOPED_TRACE(std::string(stream) + " behind " + prefix.name);
            std::vector<uint8_t> data = prefix.bytes;
            data.insert(data.end(), alone.begin(), alone.end());
            // Each input runs once as a whole and once in pieces of 1500 bytes, which can split
            // tags, headers and frames between calls.
            for (size_t chunk : {data.size(), size_t(1500)}) {
                SCOPED_TRACE(chunk);
                const DecodedStream got =
                    chunk == data.size() ? DecodeAll(data) : DecodeInChunks(data, chunk);
                EXPECT_EQ(got.frames, expected.frames);
                EXPECT_EQ(got.damaged, 0);
                // The prefix has to be counted as consumed too, so the total covers the whole
                // input and not just the stream.
                EXPECT_EQ(got.consumed, data.size());
                EXPECT_TRUE(got.pcm == expected.pcm);
            }
        }
    }
}

}  // namespace
}  // namespace soundcore_test
