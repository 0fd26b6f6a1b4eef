// The download window's storage against a plain model: appends and drops
// across block edges keep every byte in order, and a window that streams
// through reuses its blocks instead of taking new memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "byte_window.h"

namespace {

using wirewarden::ByteWindow;
constexpr size_t kBlock = ByteWindow::kBlock;

std::vector<unsigned char> Pattern(size_t n, unsigned& next) {
    std::vector<unsigned char> v(n);
    for (auto& b : v) {
        unsigned k = next++;
        b = static_cast<unsigned char>(k * 131 + (k >> 8));
    }
    return v;
}

void ExpectSame(const ByteWindow& w, const std::deque<unsigned char>& model) {
    ASSERT_EQ(model.size(), w.size());
    std::vector<unsigned char> all(model.size());
    w.CopyOut(0, all.data(), all.size());
    EXPECT_TRUE(std::equal(all.begin(), all.end(), model.begin()));
    // A piece in the middle, across a block edge where there is one.
    if (model.size() > 10) {
        size_t at = model.size() / 3, n = model.size() / 2;
        std::vector<unsigned char> part(n);
        w.CopyOut(at, part.data(), n);
        EXPECT_TRUE(std::equal(part.begin(), part.end(), model.begin() + at));
    }
}

TEST(ByteWindow, KeepsTheBytesInOrderAcrossBlockEdges) {
    struct Step {
        bool append;  // else drop
        size_t n;
    } steps[] = {
        {true, 100},
        {true, kBlock - 100},  // exactly one block
        {true, 1},
        {false, 50},
        {true, 3 * kBlock + 7},  // over several blocks
        {false, kBlock - 50},    // the first block goes
        {false, kBlock + 3},
        {true, 5},
        {false, 0},
        {false, 10 * kBlock},  // more than there is: empty
        {true, 2 * kBlock},
        {false, 2 * kBlock - 1},
        {true, kBlock},
    };
    ByteWindow w;
    std::deque<unsigned char> model;
    unsigned next = 0;
    for (const Step& s : steps) {
        if (s.append) {
            std::vector<unsigned char> bytes = Pattern(s.n, next);
            ASSERT_TRUE(w.Append(bytes.data(), bytes.size()));
            model.insert(model.end(), bytes.begin(), bytes.end());
        } else {
            w.DropFront(s.n);
            model.erase(model.begin(), model.begin() + std::min(s.n, model.size()));
        }
        ExpectSame(w, model);
        if (::testing::Test::HasFailure()) FAIL() << (s.append ? "append " : "drop ") << s.n;
    }
    w.Clear();
    EXPECT_TRUE(w.empty());
    unsigned again = 0;
    std::vector<unsigned char> bytes = Pattern(kBlock + 9, again);
    ASSERT_TRUE(w.Append(bytes.data(), bytes.size()));
    ExpectSame(w, std::deque<unsigned char>(bytes.begin(), bytes.end()));
}

TEST(ByteWindow, StreamingThroughReusesItsBlocks) {
    ByteWindow w;
    std::vector<unsigned char> piece(16384, 7);
    size_t most = 0;
    // 64 MiB through a window of about two blocks, as a reader close behind
    // the download keeps it.
    for (size_t total = 0; total < 64 * kBlock; total += piece.size()) {
        ASSERT_TRUE(w.Append(piece.data(), piece.size()));
        if (w.size() > 2 * kBlock) w.DropFront(w.size() - 2 * kBlock);
        most = std::max(most, w.Blocks());
    }
    EXPECT_LE(most, 4u);
    // Dropped blocks kept for reuse are bounded.
    std::vector<unsigned char> big((ByteWindow::kSpareBlocks + 2) * kBlock);
    ASSERT_TRUE(w.Append(big.data(), big.size()));
    w.Clear();
    EXPECT_EQ(ByteWindow::kSpareBlocks, w.Blocks());
}

}  // namespace
