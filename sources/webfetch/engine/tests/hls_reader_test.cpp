// An on-demand HLS stream through the reader: its bytes are the chosen
// variant's segments one after the other, each segment's start marked;
// seeking by time, variant choice, and the first reads before streaming.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "net_env.h"
#include "testsupport/bytes.h"
#include "webfetch_engine/hls_reader.h"

namespace {

using wftest::EngineEnv;
using wftest::Url;

constexpr int kSegments = 8;

std::string SegmentPath(int variant, int index) {
    return wftest::Env().root + "/media/hls/v" + std::to_string(variant) + "/seg" +
           std::to_string(index) + ".ts";
}

std::vector<uint8_t> Segment(int variant, int index) {
    return testsupport::ReadBytes(SegmentPath(variant, index));
}

struct Stream {
    std::vector<uint8_t> bytes;
    std::vector<LONGLONG> boundaries;  // stream positions the reader marked
    HRESULT last = S_OK;
};

// Reads from position in chunks until the reader answers the end.
Stream ReadAll(CHlsReader& reader, LONGLONG position, DWORD chunk = 4096) {
    Stream s;
    std::vector<uint8_t> buf(chunk);
    for (int guard = 0; guard < 100000; ++guard) {
        DWORD n = 0;
        HRESULT r = wftest::ReadWaiting(
            [&](DWORD* a) { return reader.read(buf.data(), position, chunk, a); }, &n);
        s.bytes.insert(s.bytes.end(), buf.begin(), buf.begin() + n);
        if ((r & 0xFF) == kHlsSegmentMark) {
            s.boundaries.push_back(position + (static_cast<DWORD>(r) >> 8));
        } else if (r != S_OK) {
            s.last = r;
            break;
        }
        position += n;
    }
    return s;
}

class HlsOnDemand : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(SegmentPath(0, 0))) GTEST_SKIP() << "no HLS media";
        env = EngineEnv();
        HRESULT hr = E_FAIL;
        reader = std::make_unique<CHlsReader>(Url("/files/media/hls/master.m3u8").c_str(), 60, 60,
                                              &hr, 0, &env);
        ASSERT_EQ(S_OK, hr);
        ASSERT_EQ(S_OK, reader->init());
    }

    WebfetchEnv env;
    std::unique_ptr<CHlsReader> reader;
};

TEST_F(HlsOnDemand, OpensAtTheTopVariant) {
    EXPECT_TRUE(reader->IsHls());
    EXPECT_FALSE(reader->IsLive());
    EXPECT_EQ(kHlsContentKind, reader->ContentKind());
    LONGLONG duration = 0;
    reader->GetDuration(&duration);
    EXPECT_EQ(80000000, duration);
    int count = 0;
    ASSERT_EQ(S_OK, reader->GetBandWidths(&count, nullptr));
    ASSERT_EQ(4, count);
    std::vector<int> values(4);
    ASSERT_EQ(S_OK, reader->GetBandWidths(&count, values.data()));
    EXPECT_GT(values[0], values[1]);
    EXPECT_GT(values[1], values[2]);
    EXPECT_EQ(-1, values[3]);
    EXPECT_EQ(values[0], reader->CurrentBandwidth());
    EXPECT_EQ(0x7FFFFFFFFFFFFFFFLL, reader->Size(nullptr));
}

TEST_F(HlsOnDemand, StreamIsTheSegmentsWithEachStartMarked) {
    ASSERT_EQ(S_OK, reader->StartStreaming());
    Stream s = ReadAll(*reader, 0);
    std::vector<uint8_t> expected;
    std::vector<LONGLONG> starts;
    for (int i = 0; i < kSegments; ++i) {
        starts.push_back(static_cast<LONGLONG>(expected.size()));
        std::vector<uint8_t> seg = Segment(0, i);
        expected.insert(expected.end(), seg.begin(), seg.end());
    }
    EXPECT_EQ(expected.size(), s.bytes.size());
    EXPECT_TRUE(expected == s.bytes);
    EXPECT_EQ(starts, s.boundaries);
    // Every segment read and dropped: the end.
    BYTE b[16];
    DWORD n = 0;
    EXPECT_EQ(HTTP_READ_END, reader->read(b, 0, sizeof b, &n));
}

TEST_F(HlsOnDemand, BeforeStreamingThePositionCanGoBack) {
    std::vector<uint8_t> first = Segment(0, 0);
    std::vector<uint8_t> buf(first.size() + 1000);
    DWORD n = 0;
    // A read across the first boundary reports where the second segment starts.
    HRESULT r = wftest::ReadWaiting(
        [&](DWORD* a) {
            return reader->read(buf.data(), 100, static_cast<DWORD>(first.size()), a);
        },
        &n);
    EXPECT_EQ((static_cast<HRESULT>(first.size() - 100) << 8) | kHlsSegmentMark, r);
    r = wftest::ReadWaiting([&](DWORD* a) { return reader->read(buf.data(), 0, 188, a); }, &n);
    EXPECT_EQ(kHlsSegmentMark, r);  // a segment starts at byte 0
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 188, first.begin()));

    // Once streaming, a read past the first segment drops it: going back answers 1.
    ASSERT_EQ(S_OK, reader->StartStreaming());
    const LONGLONG second = static_cast<LONGLONG>(first.size());
    r = wftest::ReadWaiting([&](DWORD* a) { return reader->read(buf.data(), second, 188, a); }, &n);
    EXPECT_EQ(kHlsSegmentMark, r);
    EXPECT_EQ(HTTP_READ_FAILED, reader->read(buf.data(), 0, 188, &n));
}

TEST_F(HlsOnDemand, SeekByTimeAndVariantSwitch) {
    struct Case {
        int bandwidthIndex;
        int variant;
    } cases[] = {{0, 0}, {2, 2}};
    int values[4] = {};
    int count = 4;
    ASSERT_EQ(S_OK, reader->GetBandWidths(&count, values));
    for (const Case& c : cases) {
        ASSERT_EQ(S_OK, reader->SetBandWidth(values[c.bandwidthIndex]));
        LONGLONG time = 0, position = -1;
        int mode = 0;
        ASSERT_EQ(S_OK, reader->Seek(35000000, &time, &position, &mode));
        EXPECT_EQ(30000000, time);
        EXPECT_EQ(0, position);
        EXPECT_EQ(2, mode);
        ASSERT_EQ(S_OK, reader->StartStreaming());
        Stream s = ReadAll(*reader, 0);
        std::vector<uint8_t> expected;
        for (int i = 3; i < kSegments; ++i) {
            std::vector<uint8_t> seg = Segment(c.variant, i);
            expected.insert(expected.end(), seg.begin(), seg.end());
        }
        EXPECT_TRUE(expected == s.bytes) << "variant " << c.variant;
        reader->StopStreaming();
    }
}

}  // namespace
