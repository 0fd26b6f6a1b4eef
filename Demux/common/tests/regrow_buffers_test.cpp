// Regrowing a committed allocator for a packet that does not fit: the new
// size, the count kept within the budget and above the floor, the flush
// only with several buffers, and a refusal that leaves the allocator alone.
#include <gtest/gtest.h>

#include "allocator_fixture.h"
#include "demux/regrow_buffers.h"

namespace {

struct RegrowCase {
    const char* name;
    LONG buffers;
    LONG length;
    demux::RegrowLimits limits;
    HRESULT hr;
    LONG wantBuffers, wantSize;  // afterwards
    int flushes;
};

class RegrowBuffers : public ::testing::TestWithParam<RegrowCase> {};

TEST_P(RegrowBuffers, Table) {
    const RegrowCase& c = GetParam();
    // Ring mode hands every buffer out without a reserve.
    demuxtest::Allocator alloc(demux::AllocatorMode::Ring, c.buffers);
    int flushes = 0;
    LONG newSize = -1;
    EXPECT_EQ(c.hr, demux::RegrowBuffers(
                        alloc.a, c.length, c.limits, [&] { ++flushes; }, &newSize));
    ALLOCATOR_PROPERTIES props{};
    ASSERT_EQ(S_OK, alloc.a->GetProperties(&props));
    EXPECT_EQ(c.wantBuffers, props.cBuffers);
    EXPECT_EQ(c.wantSize, props.cbBuffer);
    EXPECT_EQ(c.flushes, flushes);
    EXPECT_EQ(SUCCEEDED(c.hr) ? c.wantSize : -1, newSize);
    // Committed again: a buffer of the new size comes.
    IMediaSample* s = alloc.Get();
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(c.wantSize, s->GetSize());
    s->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Pins, RegrowBuffers,
    ::testing::Values(RegrowCase{"grows", 10, 2000, {100000, 100000, 1}, S_OK, 10, 3000, 1},
                      RegrowCase{"budget", 10, 4000, {100000, 30000, 1}, S_OK, 5, 6000, 1},
                      RegrowCase{"floor", 10, 4000, {100000, 30000, 8}, S_OK, 8, 6000, 1},
                      RegrowCase{"one_buffer", 1, 2000, {100000, 100000, 1}, S_OK, 1, 3000, 0},
                      RegrowCase{
                          "too_large", 10, 2000, {2999, 100000, 1}, E_OUTOFMEMORY, 10, 1000, 0}),
    [](const ::testing::TestParamInfo<RegrowCase>& info) { return std::string(info.param.name); });

}  // namespace
