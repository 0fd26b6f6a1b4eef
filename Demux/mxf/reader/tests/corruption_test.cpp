// Truncated and bit-flipped real files: the parser must answer with results,
// never crash, over-read or loop. Run under the sanitizer build as well.
#include "mxf_test_support.h"
#include "mxfreader/mxf_result.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

using namespace mxftest;

namespace {

// A missing file gives an empty vector, which the size assertions in the tests report.
std::vector<BYTE> Load(const std::string& name) {
    std::ifstream in(MediaPath(name), std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// Opens, reads everything (bounded), seeks and reads again.
void Exercise(const std::vector<BYTE>& bytes) {
    CMxfMemorySource source(bytes.data(), bytes.size());
    CMxfParser parser;
    parser.SetSource(&source);
    // A refused open is a valid answer for damaged input, so nothing is asserted here; a test
    // fails through a crash, a hang or a sanitizer report.
    if (parser.Open() != MXF_S_OK) return;
    SelectPlayable(parser);
    ReadAll(parser, true, 4000);
    for (StreamRecord* s : parser.Streams()) {
        // The middle of the stream is tried with three flag values, and the limit of 50 packets
        // keeps the run short.
        for (int flags : {1, 4, 8}) {
            if (parser.Seek(s->duration / 2, flags, s->trackId) == MXF_S_OK)
                ReadAll(parser, true, 50);
        }
    }
    parser.ClearSkipFlags();
}

class MxfCorruption : public ::testing::TestWithParam<const char*> {};

TEST_P(MxfCorruption, TruncationsAreAnsweredCleanly) {
    std::vector<BYTE> file = Load(GetParam());
    // The size check also protects the cuts below: the largest distance from the end is 39 * 7 =
    // 273, so the subtraction cannot wrap.
    ASSERT_GT(file.size(), 1000u);
    std::vector<size_t> cuts = {0, 1, 4, 5, 16, 17, 100, 500, 1000};
    // For a file of 4000 bytes these cuts fall at 100, 200 and so on up to 3900.
    for (size_t i = 1; i < 40; ++i) cuts.push_back(file.size() * i / 40);
    for (size_t k = 1; k < 40; ++k) cuts.push_back(file.size() - k * 7);
    for (size_t cut : cuts) {
        SCOPED_TRACE(cut);
        std::vector<BYTE> part(file.begin(),
                               file.begin() + static_cast<long>(std::min(cut, file.size())));
        Exercise(part);
    }
}

TEST_P(MxfCorruption, BitFlipsAreAnsweredCleanly) {
    std::vector<BYTE> file = Load(GetParam());
    ASSERT_GT(file.size(), 1000u);
    // The seed is fixed, so a failing round number stands for the same damage on the next run.
    std::mt19937 rng(20261217);
    // Large files get fewer rounds: every round reads the whole file.
    const int rounds = file.size() > 500000 ? 200 : 1500;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        // Each round starts from the intact file, so damage does not pile up.
        std::vector<BYTE> copy = file;
        int flips = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < flips; ++i) {
            // Most damage goes where the metadata and index live.
            size_t region = rng() % 3;
            // Region 0 hits the first 16384 bytes, 1 the last 8192 and 2 any byte. The min keeps
            // the position inside smaller files: at 5000 bytes, region 1 ranges from 4999 down to
            // 0.
            size_t at = region == 0 ? rng() % std::min<size_t>(copy.size(), 16384)
                        : region == 1
                            ? copy.size() - 1 - rng() % std::min<size_t>(copy.size(), 8192)
                            : rng() % copy.size();
            copy[at] ^= static_cast<BYTE>(1u << (rng() % 8));
        }
        Exercise(copy);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, MxfCorruption,
                         ::testing::Values("small.mxf", "h264.mxf", "atom_a.mxf", "d10_small.mxf"),
                         [](const auto& info) {
                             // GoogleTest names cannot hold a dot, so "atom_a.mxf" becomes
                             // "atom_a".
                             std::string n = info.param;
                             return n.substr(0, n.find('.'));
                         });

// A source that starts failing mid-file.
class FailingSource final : public IMxfByteSource {
public:
    explicit FailingSource(const std::vector<BYTE>& bytes) : m_inner(bytes.data(), bytes.size()) {}
    HRESULT Length(LONGLONG* total) override { return m_inner.Length(total); }
    HRESULT SyncRead(LONGLONG pos, LONG len, BYTE* buffer) override {
        // Length keeps answering after the failure starts; only reads fail.
        return m_fail ? MXF_E_FAIL : m_inner.SyncRead(pos, len, buffer);
    }
    bool m_fail = false;

private:
    CMxfMemorySource m_inner;
};

TEST(MxfCorruptionSource, ReadFailureEndsTheLoopWithAnError) {
    std::vector<BYTE> file = Load("small.mxf");
    for (bool precise : {true, false}) {
        FailingSource source(file);
        CMxfParser parser;
        parser.m_bPreciseSeek = precise;
        parser.SetSource(&source);
        ASSERT_EQ(parser.Open(), MXF_S_OK);
        SelectPlayable(parser);
        ASSERT_EQ(parser.Seek(0, 1, parser.Streams().front()->trackId), MXF_S_OK);
        // Open and Seek need working reads, so the failure is switched on after them. Packets may
        // still arrive before the error, but fewer than the limit of 1000.
        source.m_fail = true;
        ReadResult r = ReadAll(parser, false, 1000);
        EXPECT_FALSE(r.ok);
        EXPECT_LT(r.packets.size(), 1000u);
    }
}

}  // namespace
