// Truncated and bit-flipped copies of the real files: the parser must answer
// with a result every time, never crash, over-read or loop.
#include "asf_builder.h"
#include "asf_test_support.h"
#include "testsupport/bytes.h"
#include "testsupport/media.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

using asftest::MediaPath;
using asftool::Feed;
using asftool::FileDriver;

namespace {

constexpr uint32_t kMaxCalls = 20000;

struct Tally {
    int runs = 0, parsed = 0;
    size_t objects = 0;
};
Tally g_tally;

// Everything a splitter would do with a file: header, records, play, seeks.
void Exercise(const std::vector<uint8_t>& bytes, Feed feed) {
    FileDriver d;
    ++g_tally.runs;
    if (!d.OpenMemory(bytes.data(), bytes.size(), feed)) return;
    if (d.ParseHeader() != 0) {
        uint8_t buf[64] = {};
        uint32_t consumed = 0;
        EXPECT_EQ(-10, d.Ops()->Process(d.Ops(), buf, sizeof buf, &consumed));
        return;
    }
    ++g_tally.parsed;
    AsfParserOps* ops = d.Ops();
    AsfVideoInfo* v = nullptr;
    if (ops->GetVideoInfo(ops, &v) == 0) ops->FreeVideoInfo(ops, &v);
    AsfAudioInfo* a = nullptr;
    if (ops->GetAudioInfo(ops, &a) == 0) ops->FreeAudioInfo(ops, &a);
    ops->SetStopTime(ops, 0xFFFFFFFFu, 0x7FFFFFFF);
    size_t objects = 0;
    d.Run([&](const asftool::Object&) { ++objects; }, kMaxCalls);
    if (feed == Feed::Push) {
        int64_t time = 0;
        int atEnd = 0;
        EXPECT_EQ(-10, d.Seek(&time, &atEnd));
        return;
    }
    for (int64_t t : {0LL, 20000000LL, 45000000LL}) {
        int atEnd = 0;
        int64_t time = t;
        d.Seek(&time, &atEnd);
        d.Run([&](const asftool::Object&) { ++objects; }, 200);
    }
    // Key frames backwards, and fast forward.
    for (auto [rate, mode] : {std::pair{-1.0, 3}, std::pair{2.0, 2}}) {
        ops->SetRate(ops, rate, mode, 0);
        int atEnd = 0;
        int64_t time = 30000000;
        d.Seek(&time, &atEnd);
        d.Run([&](const asftool::Object&) { ++objects; }, 2000);
    }
    g_tally.objects += objects;
}

void TruncateAndFlip(const std::vector<uint8_t>& file) {
    ASSERT_GT(file.size(), 1000u);
    const size_t header = file[16] | file[17] << 8 | file[18] << 16;
    std::vector<size_t> cuts = {1,
                                16,
                                29,
                                30,
                                31,
                                100,
                                header - 1,
                                header,
                                header + 49,
                                header + 50,
                                header + 51,
                                header + 3250,
                                file.size() / 2,
                                file.size() - 7,
                                file.size() - 1};
    for (size_t cut : cuts) {
        if (cut == 0 || cut >= file.size()) continue;
        SCOPED_TRACE("cut " + std::to_string(cut));
        std::vector<uint8_t> t(file.begin(), file.begin() + static_cast<long>(cut));
        Exercise(t, Feed::Pull);
        Exercise(t, Feed::Push);
    }
    g_tally = Tally{};
    // ASF_CORRUPTION_SEED and ASF_CORRUPTION_ROUNDS widen the search by hand.
    const char* seed = std::getenv("ASF_CORRUPTION_SEED");
    const char* more = std::getenv("ASF_CORRUPTION_ROUNDS");
    std::mt19937 rng(seed ? static_cast<unsigned>(std::atoi(seed)) : 0xA5Fu);
    const int rounds = more ? std::atoi(more) : file.size() > 1000000 ? 120 : 400;
    for (int round = 0; round < rounds; ++round) {
        std::vector<uint8_t> m = file;
        int flips = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < flips; ++i) {
            // Half of the flips land in the header, where one bit changes the most.
            size_t span = (round & 1) ? header + 50 : m.size();
            size_t at = rng() % span;
            m[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
        }
        SCOPED_TRACE("round " + std::to_string(round));
        Exercise(m, (round % 3) == 2 ? Feed::Push : Feed::Pull);
    }
    // Most mutations must still get through the header, or the test proves little.
    EXPECT_GT(g_tally.parsed, g_tally.runs / 3);
    EXPECT_GT(g_tally.objects, 0u);
    ::testing::Test::RecordProperty("parsed", g_tally.parsed);
    ::testing::Test::RecordProperty("objects", static_cast<int>(g_tally.objects));
}

class AsfCorruption : public ::testing::TestWithParam<const char*> {};

TEST_P(AsfCorruption, TruncationsAndBitFlips) {
    TruncateAndFlip(testsupport::ReadBytes(MediaPath(GetParam())));
}

// A hand-built file with every header object kind and payload form.
TEST(AsfCorruptionRich, TruncationsAndBitFlips) {
    TruncateAndFlip(
        asftest::File(asftest::RichHeaderObjects(40, 512), asftest::RichPackets(512, 40)));
}

// The last packet declares a length that runs past the end of the file:
// every feed comes to an end instead of answering success for ever.
TEST(AsfCorruptionHostile, OverlongLastPacketEndsProcessing) {
    const std::vector<uint8_t> file = testsupport::ReadBytes(
        testsupport::SourcePath("Demux/asf/parser/tests/data/overlong_last_packet.asf"));
    ASSERT_EQ(file.size(), 669u);
    for (Feed feed : {Feed::Pull, Feed::Mapped, Feed::Push}) {
        SCOPED_TRACE(static_cast<int>(feed));
        FileDriver d;
        ASSERT_TRUE(d.OpenMemory(file.data(), file.size(), feed));
        ASSERT_EQ(0, d.ParseHeader());
        const int r = d.Run([](const asftool::Object&) {}, 1000);
        EXPECT_LT(d.ProcessCalls(), 1000u);
        EXPECT_NE(r, ASF_OK);  // an end, a need for data the file cannot give, or an error
    }
}

// Times are divided by the rate: rates whose quotients cannot fit are refused.
TEST(AsfCorruptionHostile, RatesOutsideTheirRangeAreRefused) {
    FileDriver d;
    const std::vector<uint8_t> file = testsupport::ReadBytes(MediaPath("wmv2_wmav2.asf"));
    ASSERT_TRUE(d.OpenMemory(file.data(), file.size(), Feed::Pull));
    ASSERT_EQ(0, d.ParseHeader());
    AsfParserOps* ops = d.Ops();
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {1e-300, 0.0, -0.0, 1e-6, -1e-300, 1e300, inf, -inf, std::nan("")})
        EXPECT_EQ(ASF_E_ARG, ops->SetRate(ops, bad, 3, 0)) << bad;
    for (double good : {1.0, 0.5, 2.0, 4.0, -1.0})
        EXPECT_EQ(ASF_OK, ops->SetRate(ops, good, 3, 0)) << good;
}

INSTANTIATE_TEST_SUITE_P(Files, AsfCorruption,
                         ::testing::Values("wmv2_wmav2.asf", "broadcast.asf", "msmpeg4v2_small.asf",
                                           "wmav1_audio.asf", "hd_longgop.asf"),
                         [](const auto& info) {
                             std::string n = info.param;
                             return n.substr(0, n.find('.'));
                         });

}  // namespace
