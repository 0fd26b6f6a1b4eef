// Truncated and bit-flipped files: the splitter's input opens or refuses
// them and reads every packet in bounded time.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>

#include "av_input.h"
#include "avcore_binding.h"
#include "input_format.h"
#include "media_types.h"
#include "test_media.h"

namespace {

using outside_splitters::CAvInput;
using outside_test::CMemorySource;
using outside_test::MediaPath;
using outside_test::ReadBytes;

// Opens, types every stream, reads every packet; the number of packets.
int ReadAll(std::vector<uint8_t> bytes, const char* formats) {
    // The reader takes over the bytes, so each call needs its own copy; -1 marks a refused file
    // and stays distinct from 0, a file that opened without packets.
    CAvInput input(std::make_unique<CMemorySource>(std::move(bytes)));
    if (input.Open(formats) != S_OK) return -1;
    AVFormatContext* ic = input.Context();
    const outside_decoders::AvcoreEntries* avcore = outside_decoders::Avcore();
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        CMediaType mt;
        // A stream that cannot be typed is skipped, and its packets are still read and counted
        // below.
        if (!outside_splitters::BuildStreamType(ic->streams[i], ic->iformat->name, &mt)) continue;
        outside_decoders::DecoderSetup s;
        // The setup is thrown away: damaged stream data only has to pass through the call.
        outside_decoders::DescribeInput(mt, avcore ? avcore->checkMediaType : nullptr, &s);
    }
    AVPacket* pkt = av_packet_alloc();
    int packets = 0, errors = 0;
    for (;;) {
        const int r = av_read_frame(ic, pkt);
        // The count rises on each read that is not an end and drops to 0 after a good one. After
        // 1000 failures in a row the next read ends the loop whatever it returns, which bounds a
        // reader that keeps failing without reaching an end.
        if (r == AVERROR_EOF || r == AVERROR(EIO) || ++errors > 1000) break;
        if (r < 0) continue;
        errors = 0;
        ++packets;
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    return packets;
}

TEST(Corruption, TruncatedAndFlippedFilesEndInBoundedTime) {
    struct Case {
        const char* file;
        const char* formats;
    } const cases[] = {
        {"h264_aac.mp4", "mov,mp4,m4a,3gp,3g2,mj2"},
        {"mpeg4_vorbis.mkv", "matroska,webm"},
        {"tone.mp3", "mp3,mpeg,mpegvideo"},
    };
    outside_test::QuietFfmpeg();
    std::mt19937 random(1234);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> whole = ReadBytes(MediaPath(c.file));
        ASSERT_FALSE(whole.empty());
        const int complete = ReadAll(whole, c.formats);
        EXPECT_GT(complete, 10);
        const auto begin = std::chrono::steady_clock::now();
        for (size_t cut :
             {size_t{0}, size_t{7}, whole.size() / 50, whole.size() / 3, whole.size() - 1}) {
            std::vector<uint8_t> truncated(whole.begin(),
                                           whole.begin() + static_cast<ptrdiff_t>(cut));
            // A refused file gives -1, which passes too.
            EXPECT_LE(ReadAll(truncated, c.formats), complete);
        }
        for (int round = 0; round < 12; ++round) {
            std::vector<uint8_t> flipped = whole;
            for (int i = 0; i < 40; ++i) {
                // The fixed seed repeats the same damage each run. Positions can recur, so at most
                // 40 bits differ.
                const size_t at = random() % flipped.size();
                flipped[at] ^= static_cast<uint8_t>(1u << (random() % 8));
            }
            // The count is ignored, since flipped bits may legitimately change it.
            ReadAll(flipped, c.formats);
        }
        // Checked only after all 17 damaged reads of this file return, so it reports slowness but
        // cannot interrupt a hang.
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(60));
    }
}

}  // namespace
