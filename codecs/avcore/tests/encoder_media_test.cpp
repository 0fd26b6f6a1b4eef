// Encoding test pictures with each encoder, reading the streams back with
// ffprobe and with our own decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavformat/avformat.h>
}

#include "media_util.h"

namespace {

using namespace avtest;

// Deriving from the packet type lets the object given to Encode and Flush come back to the sink as
// a plain VQEncodedPacket pointer and be cast down again. The three vectors grow together, so
// index i means the same packet in each.
struct Packets : VQEncodedPacket {
    std::vector<std::vector<uint8_t>> data;
    std::vector<int64_t> times;
    std::vector<int> types;
};

// The cast holds only because the test passes a Packets object to Encode and Flush. The bytes are
// copied out, since the test writes and decodes them after the encoder has been released.
void CollectPacket(VQEncodedPacket* packet) {
    auto* p = static_cast<Packets*>(packet);
    p->data.emplace_back(packet->data, packet->data + packet->size);
    // The two halves are joined in unsigned arithmetic, so that no signed value is shifted: high 1
    // and low 0 give 4294967296.
    p->times.push_back(static_cast<int64_t>(
        (static_cast<uint64_t>(static_cast<uint32_t>(packet->timeHigh)) << 32) | packet->timeLow));
    p->types.push_back(packet->pictureType);
}

// A smooth picture with a box that moves from frame to frame.
uint8_t Luma(int x, int y, int t) {
    // The box moves four pixels per frame: it covers x from 40 to 99 in frame 0 and from 76 to 135
    // in frame 9. A stale or misplaced frame therefore costs quality along its edges.
    const bool box = x >= 40 + 4 * t && x < 100 + 4 * t && y >= 60 && y < 140;
    // The background stays between 40 and 159. At x 100, y 20 it is 40 + 120 / 4 = 70.
    return static_cast<uint8_t>(box ? 200 : 40 + (x + y) / 4 % 120);
}
// Flat chroma, different per plane, so that swapped planes show.
int Chroma(int plane) { return plane == 0 ? 90 : 170; }  // Cb, Cr

// Planes in the encoder's input layout: 4:2:0 8-bit, 4:2:2 8-bit or 4:2:2 10-bit.
struct Picture {
    std::vector<uint8_t> planes[3];
    int lines[3];
    // Odd sizes round the chroma up, and rows are packed without padding. A 352x288 picture in
    // 4:2:0 gets chroma planes of 176x144.
    Picture(int w, int h, int t, bool chroma422, bool tenBit) {
        const int bytes = tenBit ? 2 : 1, cw = (w + 1) / 2, ch = chroma422 ? h : (h + 1) / 2;
        const int widths[3] = {w, cw, cw}, heights[3] = {h, ch, ch};
        for (int p = 0; p < 3; ++p) {
            lines[p] = widths[p] * bytes;
            planes[p].resize(static_cast<size_t>(lines[p]) * heights[p]);
            for (int y = 0; y < heights[p]; ++y)
                for (int x = 0; x < widths[p]; ++x) {
                    const int v = p == 0 ? Luma(x, y, t) : Chroma(p - 1);
                    uint8_t* at = &planes[p][static_cast<size_t>(y) * lines[p] + x * bytes];
                    if (tenBit) {
                        // Ten-bit samples are the 8-bit value times four, stored low byte first:
                        // 200 becomes 800, or 0x320, written as 0x20 then 0x03.
                        at[0] = static_cast<uint8_t>((v << 2) & 0xFF);
                        at[1] = static_cast<uint8_t>(v >> 6);
                    } else {
                        at[0] = static_cast<uint8_t>(v);
                    }
                }
        }
    }
};

// Wraps the packets in a container so that ffprobe can read them. A failing step stops the later
// ones through ok, yet the file and the context are still released at the end.
bool WriteStream(const char* container, const std::string& path, int codec, int w, int h,
                 const Packets& packets) {
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, container, path.c_str()) < 0) return false;
    AVStream* st = avformat_new_stream(oc, nullptr);
    st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    st->codecpar->codec_id = static_cast<AVCodecID>(codec);
    st->codecpar->width = w;
    st->codecpar->height = h;
    st->time_base = AVRational{1, 25};
    bool ok = avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
              avformat_write_header(oc, nullptr) >= 0;
    for (size_t i = 0; ok && i < packets.data.size(); ++i) {
        AVPacket* p = av_packet_alloc();
        av_new_packet(p, static_cast<int>(packets.data[i].size()));
        std::memcpy(p->data, packets.data[i].data(), packets.data[i].size());
        // The packet's index serves as both its decoding and its display time, which fits a stream
        // without reordered pictures.
        p->pts = p->dts = static_cast<int64_t>(i);
        p->flags = AV_PKT_FLAG_KEY;
        // avformat_write_header may replace the stream's time base with one the container prefers,
        // so the times are converted from 1/25 to whatever it is now.
        av_packet_rescale_ts(p, AVRational{1, 25}, st->time_base);
        ok = av_interleaved_write_frame(oc, p) >= 0;
        av_packet_free(&p);
    }
    // The mov container gets its index with the trailer, so the file can't be read without this
    // step.
    if (ok) ok = av_write_trailer(oc) >= 0;
    // The context doesn't close a file opened with avio_open, so this has to come before the
    // context is freed.
    avio_closep(&oc->pb);
    avformat_free_context(oc);
    return ok;
}

// Expects rows of exactly w bytes, as CollectFrame stores them. Identical pictures give 99,
// because the formula would divide by zero.
double LumaPsnr(const std::vector<uint8_t>& decoded, int w, int h, int t) {
    double error = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double d = decoded[static_cast<size_t>(y) * w + x] - Luma(x, y, t);
            error += d * d;
        }
    error /= static_cast<double>(w) * h;
    return error == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / error);
}

// probeName is what ffprobe prints and can differ from the encoder asked for: H263P streams read
// back as h263. Rows that name no container get nut.
struct EncoderCase {
    const char* name;
    int codec;
    int width, height, aspectX, aspectY, profile, bitRate;
    const char* probeName;
    const char* probeAspect;  // null where the stream carries no aspect
    const char* container = "nut";
};

// The profile picks encoder options, as the rules tests show for the H.263 family: 2 turns on umv
// and 3 structured_slices.
const EncoderCase kCases[] = {
    {"h263", AV_CODEC_ID_H263, 352, 288, 4, 3, 0, 1500000, "h263", "4:3"},
    // A size of no standard format, so that the picture header carries the aspect.
    {"h263p_slices", AV_CODEC_ID_H263P, 320, 240, 16, 9, 3, 1500000, "h263", "16:9"},
    {"h263p_umv", AV_CODEC_ID_H263P, 176, 144, 4, 3, 2, 800000, "h263", "4:3"},
    {"flv1", AV_CODEC_ID_FLV1, 320, 240, 4, 3, 1, 1500000, "flv1", nullptr},
    {"prores", AV_CODEC_ID_PRORES, 320, 240, 16, 9, 2, 20000000, "prores", nullptr, "mov"},
    // DNxHD takes only its listed sizes and bit rates.
    {"dnxhd", AV_CODEC_ID_DNXHD, 1280, 720, 16, 9, 0, 90000000, "dnxhd", nullptr, "mov"},
    {"mpeg4", AV_CODEC_ID_MPEG4, 352, 288, 16, 9, 0, 1500000, "mpeg4", "16:9"},
};

class EncoderTest : public ::testing::TestWithParam<EncoderCase> {};

// The same packets are judged three ways: by their count and times, by ffprobe after muxing, and
// by the project's decoder, which gets them without a container.
TEST_P(EncoderTest, StreamReadsBackAsAsked) {
    const EncoderCase& c = GetParam();
    const bool prores = c.codec == AV_CODEC_ID_PRORES, dnx = c.codec == AV_CODEC_ID_DNXHD;
    IVQEncoder* encoder = nullptr;
    ASSERT_EQ(CreateAVEncoder(&encoder), 0);
    VQEncoderFormat format{};
    format.codecId = c.codec;
    format.width = c.width, format.height = c.height;
    format.aspectX = c.aspectX, format.aspectY = c.aspectY;
    format.gopSize = 12, format.bitRate = c.bitRate, format.frameRate = 25;
    format.profile = c.profile;
    format.sink = CollectPacket;
    ASSERT_EQ(encoder->SetFormat(&format), 0);

    constexpr int kFrames = 10;
    Packets packets{};
    for (int t = 0; t < kFrames; ++t) {
        // ProRes gets 4:2:2 in 10 bits, DNxHD 4:2:2 in 8 bits, and the other codecs 4:2:0 in 8
        // bits.
        Picture picture(c.width, c.height, t, prores || dnx, prores);
        VQEncoderPicture in{};
        in.planes[0] = picture.planes[0].data();
        // The encoder takes Cr before Cb, the reverse of Picture's order. The line sizes below
        // need no such swap, since both chroma planes are equally wide.
        in.planes[1] = picture.planes[2].data();  // Cr
        in.planes[2] = picture.planes[1].data();  // Cb
        for (int p = 0; p < 3; ++p) in.lineSizes[p] = picture.lines[p];
        // Input times count 100-ns units, so one frame at 25 per second lasts 10000000 / 25 =
        // 400000.
        const int64_t time = t * 400000LL;
        in.timeHigh = static_cast<INT32>(time >> 32);
        in.timeLow = static_cast<UINT32>(time);
        ASSERT_EQ(encoder->Encode(&in, &packets), 0);
    }
    // Packets the encoder still holds come out here, so the count is checked only afterwards.
    ASSERT_EQ(encoder->Flush(&packets), 0);
    encoder->Release();
    ASSERT_EQ(packets.data.size(), static_cast<size_t>(kFrames));
    for (int t = 0; t < kFrames; ++t) EXPECT_EQ(packets.times[t], t);  // frames, not 100-ns units

    const std::string path = TempPath(std::string(c.name) + "." + c.container);
    ASSERT_TRUE(WriteStream(c.container, path, c.codec, c.width, c.height, packets));
    const auto probe =
        KeyValues(RunCommand("ffprobe -v error -select_streams v:0 -show_entries "
                             "stream=codec_name,width,height,display_aspect_ratio "
                             "-of default=noprint_wrappers=1 '" +
                             path + "'"));
    // Looking with count first makes a missing key fail the expectation instead of throwing from
    // at().
    EXPECT_EQ(probe.count("codec_name") ? probe.at("codec_name") : "", c.probeName);
    EXPECT_EQ(probe.count("width") ? probe.at("width") : "", std::to_string(c.width));
    EXPECT_EQ(probe.count("height") ? probe.at("height") : "", std::to_string(c.height));
    if (c.probeAspect) {
        EXPECT_EQ(probe.count("display_aspect_ratio") ? probe.at("display_aspect_ratio") : "",
                  c.probeAspect);
    }

    Collected out{};
    out.deliver = 1;
    out.keepLuma = true;
    // The parser stays off, because each packet is already one whole frame.
    IVQDecoder* decoder = OpenDecoder(c.codec, false);
    ASSERT_NE(decoder, nullptr);
    for (int t = 0; t < kFrames; ++t)
        Decode(decoder, packets.data[t].data(), packets.data[t].size(), t * 400000LL, &out);
    decoder->Flush(&out);
    decoder->Release();
    ASSERT_EQ(out.lumas.size(), static_cast<size_t>(kFrames));
    for (int t = 0; t < kFrames; ++t) {
        // 30 dB allows a mean squared error of about 65, since 255 * 255 / 65 is roughly 1000.
        EXPECT_GT(LumaPsnr(out.lumas[t], c.width, c.height, t), 30.0) << t;
        // The two chroma values lie 80 apart, so a tolerance of 3 absorbs coding loss but still
        // catches swapped planes.
        EXPECT_NEAR(out.chroma[t].first, Chroma(0), 3) << t;
        EXPECT_NEAR(out.chroma[t].second, Chroma(1), 3) << t;
    }
    if (c.probeAspect) {
        EXPECT_EQ(
            std::to_string(out.aspects[0].first) + ":" + std::to_string(out.aspects[0].second),
            c.probeAspect);
    }
}

// The row's name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Encoders, EncoderTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
