// Decoding ffmpeg-made streams and comparing with what ffmpeg and ffprobe
// report of the same streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "media_util.h"

namespace {

using namespace avtest;

// One test stream. The reference results lie beside the file under its name with .framemd5 or, for
// the picture's aspect, .probe added.
struct Stream {
    const char* file;
    AVCodecID codec;
    bool audio;
};

// The order matters: SeparateDecodersRunSideBySide takes the first four entries by index.
const Stream kStreams[] = {
    {"mpeg2.m2v", AV_CODEC_ID_MPEG2VIDEO, false}, {"mpeg4.m4v", AV_CODEC_ID_MPEG4, false},
    {"h264.h264", AV_CODEC_ID_H264, false},       {"h263.h263", AV_CODEC_ID_H263, false},
    {"mp2.mp2", AV_CODEC_ID_MP2, true},           {"ac3.ac3", AV_CODEC_ID_AC3, true},
};

class StreamTest : public ::testing::TestWithParam<Stream> {};

// Decodes the whole stream through the parser path in pieces cut at seeded
// random offsets (seed 0: in one piece).
std::vector<std::string> DecodeInPieces(const Stream& s, const std::vector<uint8_t>& bytes,
                                        unsigned seed) {
    Collected out{};
    out.deliver = 1;
    IVQDecoder* decoder = OpenDecoder(s.codec, true);
    // An empty list cannot pass for a good result, because the caller has checked that more than
    // ten hashes are expected.
    if (!decoder) return {};
    std::mt19937 random(seed);
    // Pieces of 1 to 6000 bytes cut through frames and even through start codes, so the parser has
    // to join units across calls.
    std::uniform_int_distribution<size_t> piece(1, 6000);
    size_t pos = 0;
    int64_t time = 0;
    while (pos < bytes.size()) {
        size_t n = seed == 0 ? bytes.size() : std::min(piece(random), bytes.size() - pos);
        Decode(decoder, bytes.data() + pos, n, time, &out);
        // The parser path must take each piece whole. The loop moves on by n and never offers a
        // remainder again, so bytes left over would be lost.
        EXPECT_EQ(out.consumed, static_cast<INT32>(n));
        pos += n;
        time += 400000;
    }
    // The last pictures are still held in the parser and the decoder when the input ends. Without
    // the flush the list would come out short.
    decoder->Flush(&out);
    decoder->Release();
    return out.hashes;
}

TEST_P(StreamTest, ParserPathMatchesFfmpeg) {
    const Stream& s = GetParam();
    const std::vector<uint8_t> bytes = ReadBytes(MediaPath(s.file));
    ASSERT_FALSE(bytes.empty());
    const std::vector<std::string> expected =
        FrameMd5(MediaPath(std::string(s.file) + ".framemd5"));
    // Guards against a missing or cut reference file, which could otherwise match a decoder that
    // delivers nothing.
    ASSERT_GT(expected.size(), 10u);
    for (unsigned seed : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        EXPECT_EQ(DecodeInPieces(s, bytes, seed), expected);
    }
}

// The plain path does no splitting of its own, so it is fed packets that a demuxer has already
// separated. The result must be the same list of hashes as on the parser path.
TEST_P(StreamTest, PlainPathWithDemuxedPacketsMatchesFfmpeg) {
    const Stream& s = GetParam();
    const std::vector<Packet> packets = DemuxPackets(MediaPath(s.file));
    ASSERT_FALSE(packets.empty());
    Collected out{};
    out.deliver = 1;
    IVQDecoder* decoder = OpenDecoder(s.codec, false);
    ASSERT_NE(decoder, nullptr);
    for (size_t i = 0; i < packets.size(); ++i) {
        Decode(decoder, packets[i].data.data(), packets[i].data.size(),
               static_cast<int64_t>(i) * 400000, &out);
        EXPECT_EQ(out.consumed, static_cast<INT32>(packets[i].data.size()));
    }
    decoder->Flush(&out);
    decoder->Release();
    EXPECT_EQ(out.hashes, FrameMd5(MediaPath(std::string(s.file) + ".framemd5")));
}

TEST_P(StreamTest, DisplayAspectMatchesFfprobe) {
    const Stream& s = GetParam();
    if (s.audio) GTEST_SKIP() << "audio has no picture";
    const auto probe =
        KeyValues(RunCommand("cat '" + MediaPath(std::string(s.file) + ".probe") + "'"));
    const std::string dar = probe.at("display_aspect_ratio");
    Collected out{};
    out.deliver = 1;
    IVQDecoder* decoder = OpenDecoder(s.codec, true);
    ASSERT_NE(decoder, nullptr);
    const std::vector<uint8_t> bytes = ReadBytes(MediaPath(s.file));
    Decode(decoder, bytes.data(), bytes.size(), 0, &out);
    decoder->Flush(&out);
    decoder->Release();
    ASSERT_FALSE(out.aspects.empty());
    // The comparison is made as text, so the decoder has to report the ratio in the same reduced
    // form as ffprobe: 16 and 9 match "16:9", while 32 and 18 would not. Every delivered picture
    // is checked, not just the first.
    for (auto [x, y] : out.aspects) EXPECT_EQ(std::to_string(x) + ":" + std::to_string(y), dar);
}

// Names each test after its file up to the first dot, "mpeg2.m2v" becoming mpeg2, since GoogleTest
// allows no dots in test names. A new stream therefore needs a stem that is not used yet.
INSTANTIATE_TEST_SUITE_P(Media, StreamTest, ::testing::ValuesIn(kStreams), [](const auto& info) {
    std::string n = info.param.file;
    return n.substr(0, n.find('.'));
});

TEST(DecoderTimes, AudioFramesTakeTheirInputTimes) {
    const std::vector<Packet> packets = DemuxPackets(MediaPath("mp2.mp2"));
    ASSERT_GT(packets.size(), 4u);
    Collected out{};
    out.deliver = 1;
    IVQDecoder* decoder = OpenDecoder(AV_CODEC_ID_MP2, false);
    ASSERT_NE(decoder, nullptr);
    for (size_t i = 0; i < 4; ++i)
        Decode(decoder, packets[i].data.data(), packets[i].data.size(),
               1000 + static_cast<int64_t>(i) * 240000, &out);
    // One frame comes out for each packet and carries that packet's time, with no rebasing: 1000 +
    // 3 * 240000 = 721000 for the last.
    EXPECT_EQ(out.times, (std::vector<int64_t>{1000, 241000, 481000, 721000}));

    // Frames not wanted leave their times queued for the next wanted one.
    out.deliver = 0;
    Decode(decoder, packets[4].data.data(), packets[4].data.size(), 5000000, &out);
    out.deliver = 1;
    Decode(decoder, packets[5].data.data(), packets[5].data.size(), 6000000, &out);
    ASSERT_EQ(out.times.size(), 5u);
    // The fifth packet's frame was not wanted, so its time 5000000 stayed at the head of the
    // queue. The sixth packet's frame takes it instead of its own 6000000.
    EXPECT_EQ(out.times.back(), 5000000);
    decoder->Release();
}

TEST(DecoderTimes, TimeQueueStaysBounded) {
    // Two thousand empty inputs queue more times than the queue keeps; the
    // next audio frame takes the oldest time still kept.
    const std::vector<Packet> packets = DemuxPackets(MediaPath("mp2.mp2"));
    ASSERT_FALSE(packets.empty());
    Collected out{};
    out.deliver = 1;
    IVQDecoder* decoder = OpenDecoder(AV_CODEC_ID_MP2, false);
    ASSERT_NE(decoder, nullptr);
    const uint8_t zero = 0;
    // The size is zero but the pointer is valid, so each call is an accepted input that adds a
    // time and yields no frame.
    for (int i = 0; i < 2000; ++i) Decode(decoder, &zero, 0, i, &out);
    Decode(decoder, packets[0].data.data(), packets[0].data.size(), 5000, &out);
    decoder->Release();
    ASSERT_EQ(out.times.size(), 1u);
    // With the real packet 2001 times have been queued: 0 to 1999, then 5000. The queue keeps the
    // newest 1024, which are 977 to 1999 and 5000, so the frame gets 977.
    EXPECT_EQ(out.times[0], 2000 - 1023);
}

TEST(DecoderTimes, VideoPicturesAreRebasedOnTheFirstInput) {
    // H.263 has no reordering: pictures come out at their input times.
    const std::vector<Packet> packets = DemuxPackets(MediaPath("h263.h263"));
    ASSERT_GT(packets.size(), 10u);
    Collected out{};
    out.deliver = 1;
    // The last argument equals the step between the input times below, so computed and given times
    // agree.
    IVQDecoder* decoder = OpenDecoder(AV_CODEC_ID_H263, false, 400000);
    ASSERT_NE(decoder, nullptr);
    // A start far from zero shows that output times count from the first input's time and not from
    // 0.
    const int64_t start = 123456789;
    for (size_t i = 0; i < packets.size(); ++i)
        Decode(decoder, packets[i].data.data(), packets[i].data.size(),
               start + static_cast<int64_t>(i) * 400000, &out);
    decoder->Flush(&out);
    decoder->Release();
    ASSERT_EQ(out.times.size(), packets.size());
    for (size_t i = 0; i < out.times.size(); ++i)
        EXPECT_EQ(out.times[i], start + static_cast<int64_t>(i) * 400000) << i;
    EXPECT_EQ(out.flags[0], VQ_FRAME_PROGRESSIVE | VQ_FRAME_INTRA);
}

TEST(DecoderTimes, ReorderedPicturesComeOutIncreasing) {
    // MPEG-2 with B-pictures, inputs timed in decode order from 0.
    const std::vector<Packet> packets = DemuxPackets(MediaPath("mpeg2.m2v"));
    Collected out{};
    out.deliver = 1;
    IVQDecoder* decoder = OpenDecoder(AV_CODEC_ID_MPEG2VIDEO, false, 400000);
    ASSERT_NE(decoder, nullptr);
    for (size_t i = 0; i < packets.size(); ++i)
        Decode(decoder, packets[i].data.data(), packets[i].data.size(),
               static_cast<int64_t>(i) * 400000, &out);
    decoder->Flush(&out);
    decoder->Release();
    ASSERT_EQ(out.times.size(), packets.size());
    // Strictly greater, so two pictures sharing one time fail as well. The exact values are left
    // open, because inputs timed in decode order do not say when a reordered picture is due.
    for (size_t i = 1; i < out.times.size(); ++i) EXPECT_GT(out.times[i], out.times[i - 1]) << i;
}

TEST(DecoderLog, UpdatePTSReportsToTheLogSink) {
    // Static because the sink is a plain function pointer: only a lambda without captures converts
    // to one, and such a lambda can still reach a static. It is cleared first because it outlives
    // a single run of the test.
    static std::vector<std::string> lines;
    lines.clear();
    VQLogSink sink = [](INT32 level, const char* text) {
        EXPECT_EQ(level, 5);
        lines.emplace_back(text);
    };
    IVQDecoder* decoder = nullptr;
    ASSERT_EQ(CreateAVDecoder(&decoder), 0);
    // The sink is set before SetFormat and Decode, so that it is in place for the first line
    // reported.
    decoder->SetParameter(VQ_PARAM_LOG_SINK, reinterpret_cast<void*>(sink), 0);
    INT32 codec = AV_CODEC_ID_H263;
    decoder->SetParameter(VQ_PARAM_CODEC_ID, &codec, 0);
    decoder->SetParameter(VQ_PARAM_USE_PARSER, nullptr, 0);
    VQDecoderFormat format{};
    format.subtype = MEDIASUBTYPE_MP42Video;
    format.sink = CollectFrame;
    ASSERT_EQ(decoder->SetFormat(&format), 0);
    Collected out{};
    out.deliver = 1;
    const std::vector<uint8_t> bytes = ReadBytes(MediaPath("h263.h263"));
    Decode(decoder, bytes.data(), std::min<size_t>(bytes.size(), 30000), 0, &out);
    decoder->Release();
    ASSERT_FALSE(lines.empty());
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // What follows the prefix varies and is not checked.
    EXPECT_EQ(lines[0].rfind("CVQDecoder::UpdatePTS ffmpeg PTS: ", 0), 0u) << lines[0];
}

// An input that begins inside a group of pictures, cut through a unit: the
// frames that fail cost themselves only, and every picture from the next
// key frame on comes out as ffmpeg decodes it, though all of it came in one
// piece.
TEST(DecoderRobustness, AFailedFrameLosesNothingAfterIt) {
    const std::vector<uint8_t> bytes = ReadBytes(MediaPath("h264.h264"));
    const std::vector<std::string> expected = FrameMd5(MediaPath("h264.h264.framemd5"));
    ASSERT_GT(expected.size(), 30u);
    // The second IDR picture's start code (ffmpeg's picture 25).
    std::vector<size_t> idr;
    // Looks for the start code 00 00 01 followed by a NAL unit of type 5, an IDR slice. The type
    // is the low five bits of the next byte, so 0x65 & 0x1F = 5 matches.
    for (size_t i = 0; i + 3 < bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && (bytes[i + 3] & 0x1F) == 5 &&
            (idr.empty() || i > idr.back() + 4))
            idr.push_back(i);
    ASSERT_GE(idr.size(), 2u);
    // Halfway between the two key frames, moved on by 3 bytes. With key frames at 100 and 30000
    // the input would begin at 100 + 14950 + 3 = 15053, where the reference pictures it needs are
    // missing.
    const size_t from = idr[0] + (idr[1] - idr[0]) / 2 + 3;
    Collected out{};
    out.deliver = 1;
    IVQDecoder* decoder = OpenDecoder(AV_CODEC_ID_H264, true);
    ASSERT_NE(decoder, nullptr);
    Decode(decoder, bytes.data() + from, bytes.size() - from, 0, &out);
    decoder->Flush(&out);
    decoder->Release();
    const std::vector<std::string> tail(expected.begin() + 25, expected.end());
    // Must be an ASSERT: the next line steps back tail.size() places from the end, which would
    // leave the list if it were shorter.
    ASSERT_GE(out.hashes.size(), tail.size());
    // Only the end of the list is compared, since how many pictures come out of the damaged part
    // before the key frame is left open.
    EXPECT_EQ(std::vector<std::string>(out.hashes.end() - tail.size(), out.hashes.end()), tail);
}

// Corrupted and truncated streams: no crash, no hang, every call answers.
TEST(DecoderRobustness, CorruptedAndTruncatedStreams) {
    // A fixed seed makes a failure repeatable. The one generator runs through all streams and
    // rounds, so adding or reordering a stream changes the damage done to those after it.
    std::mt19937 random(7);
    for (const Stream& s : kStreams) {
        SCOPED_TRACE(s.file);
        const std::vector<uint8_t> clean = ReadBytes(MediaPath(s.file));
        ASSERT_FALSE(clean.empty());
        for (int round = 0; round < 6; ++round) {
            std::vector<uint8_t> bytes = clean;
            // Cuts the stream to a random length of at least 1, which keeps bytes.size() - 1 below
            // from wrapping round.
            bytes.resize(std::uniform_int_distribution<size_t>(1, bytes.size())(random));
            for (int flips = 0; flips < 40; ++flips) {
                size_t at = std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(random);
                // Flips a single bit. The same bit may be hit twice and so restored, so 40 is an
                // upper limit on the damage.
                bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
            }
            // Both paths get the same damaged bytes, though cut at different places because the
            // generator has moved on.
            for (bool parser : {true, false}) {
                Collected out{};
                out.deliver = 1;
                IVQDecoder* decoder = OpenDecoder(s.codec, parser);
                ASSERT_NE(decoder, nullptr);
                size_t pos = 0;
                while (pos < bytes.size()) {
                    size_t n = std::min<size_t>(bytes.size() - pos, 1 + random() % 5000);
                    Decode(decoder, bytes.data() + pos, n, static_cast<int64_t>(pos), &out);
                    pos += n;
                }
                // Nothing is asked of the pictures or of the bytes consumed. What must hold is
                // that Flush and Release still succeed after bad data.
                EXPECT_EQ(decoder->Flush(&out), 0);
                EXPECT_EQ(decoder->Release(), 0);
            }
        }
    }
}

}  // namespace

namespace {

TEST(DecoderConversion, BottomUpBgrArrivesAsPlanarYuv) {
    constexpr int kW = 32, kH = 16;
    IVQDecoder* decoder = nullptr;
    ASSERT_EQ(CreateAVDecoder(&decoder), 0);
    INT32 codec = AV_CODEC_ID_RAWVIDEO;
    decoder->SetParameter(VQ_PARAM_CODEC_ID, &codec, 0);
    static const char kBottomUp[] = "BottomUp";  // with its terminating zero: 9 bytes
    VQDecoderFormat format{};
    format.subtype = MEDIASUBTYPE_MP42Video;
    format.width = kW;
    format.height = kH;
    format.extraData = kBottomUp;
    format.extraSize = sizeof kBottomUp;
    format.sink = CollectFrame;
    ASSERT_EQ(decoder->SetFormat(&format), 0);

    // Stored bottom row first: the first stored half (white) is the picture's bottom.
    std::vector<uint8_t> bgr(kW * kH * 3, 0);
    // Fills 32 * 8 * 3 = 768 of the 1536 bytes. A row takes 96 bytes, a multiple of 4, so the rows
    // need no padding.
    std::fill(bgr.begin(), bgr.begin() + kW * (kH / 2) * 3, 0xFF);
    Collected out{};
    out.deliver = 1;
    out.keepLuma = true;
    for (int i = 0; i < 2; ++i) avtest::Decode(decoder, bgr.data(), bgr.size(), i * 400000LL, &out);
    decoder->Release();
    ASSERT_EQ(out.lumas.size(), 2u);
    const std::vector<uint8_t>& y = out.lumas[0];
    // Video-range luma puts black near 16 and white near 235, so the limits 40 and 200 leave room
    // for rounding. A picture that was not turned over would fail both checks.
    EXPECT_LT(y[0], 40);                       // top: black
    EXPECT_GT(y[(kH - 1) * kW], 200);          // bottom: white
    EXPECT_NEAR(out.chroma[0].first, 128, 2);  // grey has neutral chroma
    EXPECT_NEAR(out.chroma[0].second, 128, 2);
    // The frame's 32 by 16 pixels reduced to lowest terms.
    EXPECT_EQ(out.aspects[0], std::make_pair(2, 1));
}

}  // namespace

namespace {

// Decodes a stream in one call and flushes, but does not release: the caller keeps the decoder and
// may use it again. Each call collects into a fresh list, so hashes from an earlier run cannot mix
// in.
std::vector<std::string> DecodeWhole(IVQDecoder* decoder, const std::vector<uint8_t>& bytes) {
    Collected out{};
    out.deliver = 1;
    avtest::Decode(decoder, bytes.data(), bytes.size(), 0, &out);
    decoder->Flush(&out);
    return out.hashes;
}

TEST(DecoderLifecycle, DecodesAgainAfterFlushAndAfterANewFormat) {
    const std::vector<uint8_t> mpeg2 = ReadBytes(MediaPath("mpeg2.m2v"));
    const std::vector<uint8_t> h264 = ReadBytes(MediaPath("h264.h264"));
    IVQDecoder* decoder = OpenDecoder(AV_CODEC_ID_MPEG2VIDEO, true);
    ASSERT_NE(decoder, nullptr);
    const std::vector<std::string> expected = FrameMd5(MediaPath("mpeg2.m2v.framemd5"));
    EXPECT_EQ(DecodeWhole(decoder, mpeg2), expected);
    EXPECT_EQ(DecodeWhole(decoder, mpeg2), expected);  // a drained decoder takes data again

    // A jump: half the stream, frames dropped, then the stream from its start.
    Collected dropped{};
    dropped.deliver = 0;
    avtest::Decode(decoder, mpeg2.data(), mpeg2.size() / 2, 0, &dropped);
    // The flush empties the decoder of the abandoned half while frames are still unwanted.
    // Pictures left inside would otherwise turn up at the head of the next run and break the
    // comparison.
    EXPECT_EQ(decoder->Flush(&dropped), 0);
    EXPECT_TRUE(dropped.hashes.empty());
    EXPECT_EQ(DecodeWhole(decoder, mpeg2), expected);

    INT32 codec = AV_CODEC_ID_H264;
    decoder->SetParameter(VQ_PARAM_CODEC_ID, &codec, 0);
    VQDecoderFormat format{};
    format.subtype = MEDIASUBTYPE_MP42Video;
    format.sink = CollectFrame;
    // Sets a new format on a decoder that is already open, with no Release between. The parser
    // choice made through OpenDecoder is not repeated here.
    ASSERT_EQ(decoder->SetFormat(&format), 0);
    EXPECT_EQ(DecodeWhole(decoder, h264), FrameMd5(MediaPath("h264.h264.framemd5")));
    decoder->Release();
}

TEST(DecoderLifecycle, SeparateDecodersRunSideBySide) {
    // Sized before the threads start and never resized. Each thread writes only its own element,
    // so no lock is needed.
    std::vector<std::vector<std::string>> results(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([i, &results] {
            const Stream& s = kStreams[i];
            IVQDecoder* decoder = OpenDecoder(s.codec, true);
            // Leaves an empty result, which the comparison after the join reports as a failure.
            if (!decoder) return;
            results[i] = DecodeWhole(decoder, ReadBytes(MediaPath(s.file)));
            decoder->Release();
        });
    }
    // All threads must have ended before results is read, and a thread object destroyed while
    // still joinable would end the program.
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], FrameMd5(MediaPath(std::string(kStreams[i].file) + ".framemd5")))
            << kStreams[i].file;
}

}  // namespace
