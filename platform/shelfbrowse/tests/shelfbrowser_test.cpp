// The stream object over local and remote files, and its close and release
// while a read is blocked.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <random>

#include "server_env.h"
#include "shelfbrowse/shelfbrowse.h"
#include "wirewarden/wirewarden.h"

using namespace sbtest;
using nettest::Wide;
using Clock = std::chrono::steady_clock;

namespace {

// The parameter picks the way to the same file: true reads it through the test server, false by
// its local path. Both must give the bytes in Env().data.
class ShelfbrowserRead : public ::testing::TestWithParam<bool> {
protected:
    std::u16string Url() const {
        return GetParam() ? Env().server.WUrl("/files/disc.bin") : Wide(Env().dir + "/disc.bin");
    }
};

TEST_P(ShelfbrowserRead, RandomReadsMatchTheFile) {
    const auto& data = Env().data;
    IShelfbrowser* s = CreateShelfbrowser();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Open(Url().c_str()), S_OK);
    ULONGLONG size = 0;
    ASSERT_EQ(s->GetSize(&size), S_OK);
    EXPECT_EQ(size, data.size());
    // Fixed seeds let a failing sequence be repeated; the two variants walk different ones.
    std::mt19937 rng(GetParam() ? 1 : 2);
    std::vector<unsigned char> buf(65536);
    for (int i = 0; i < 50; ++i) {
        // Positions stay below the size and lengths run from 1 to 65536, so a read may cross the
        // end but does not start there.
        LONGLONG pos = rng() % data.size();
        DWORD len = 1 + rng() % buf.size();
        DWORD got = 0;
        HRESULT hr = s->Read(buf.data(), pos, len, &got);
        ASSERT_TRUE(hr == 0 || hr == 3) << hr;
        // A read across the end is cut, not refused: 1000 bytes asked 100 before the end must give
        // 100.
        ASSERT_EQ(got, std::min<LONGLONG>(len, data.size() - pos));
        ASSERT_EQ(0, std::memcmp(buf.data(), data.data() + pos, got));
    }
    // Opening again replaces the stream.
    ASSERT_EQ(s->Open(Url().c_str()), S_OK);
    DWORD got = 0;
    EXPECT_EQ(s->Read(buf.data(), 0, 16, &got), S_OK);
    EXPECT_EQ(s->Close(), S_OK);
    // After Close the object still lives, but it answers as if nothing had been opened.
    EXPECT_EQ(s->Read(buf.data(), 0, 16, &got), E_UNEXPECTED);
    EXPECT_EQ(s->Release(), 0u);
}

INSTANTIATE_TEST_SUITE_P(LocalAndRemote, ShelfbrowserRead, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "remote" : "local"; });

TEST(Shelfbrowser, NothingOpenAndFailedOpens) {
    IShelfbrowser* s = CreateShelfbrowser();
    ASSERT_NE(s, nullptr);
    ULONGLONG size = 0;
    char b[4];
    DWORD got = 0;
    // The null check has to come before the state check: nothing is open here either, yet the
    // answer is E_POINTER.
    EXPECT_EQ(s->GetSize(nullptr), E_POINTER);
    EXPECT_EQ(s->GetSize(&size), E_UNEXPECTED);
    EXPECT_EQ(s->Read(b, 0, 4, &got), E_UNEXPECTED);
    EXPECT_EQ(s->Close(), S_OK);
    EXPECT_EQ(s->Open(nullptr), E_POINTER);
    std::u16string missing = Wide(Env().dir + "/missing.bin");
    EXPECT_LT(s->Open(missing.c_str()), 0);
    // A refused start is a failed open, and leaves nothing open.
    std::u16string refused = Env().server.WUrl("/files/missing.bin");
    // The HRESULT form of Win32 error 2, file not found.
    EXPECT_EQ(s->Open(refused.c_str()), static_cast<HRESULT>(0x80070002u));
    EXPECT_EQ(s->GetSize(&size), E_UNEXPECTED);
    // The count is 2 only if the failed opens left no reference behind.
    EXPECT_EQ(s->AddRef(), 2u);
    EXPECT_EQ(s->Release(), 1u);
    EXPECT_EQ(s->Release(), 0u);
}

// A chunked body does not announce its length, so GetSize right after Open can give the full size
// only once the last chunk is in.
TEST(Shelfbrowser, SizeOfAChunkedBodyArrivesWithItsEnd) {
    IShelfbrowser* s = CreateShelfbrowser();
    std::u16string url = Env().server.WUrl("/chunked/disc.bin");
    ASSERT_EQ(s->Open(url.c_str()), S_OK);
    ULONGLONG size = 0;
    EXPECT_EQ(s->GetSize(&size), S_OK);
    EXPECT_EQ(size, Env().data.size());
    s->Release();
}

TEST(Shelfbrowser, TruncatedStreamReadsFail) {
    IShelfbrowser* s = CreateShelfbrowser();
    std::u16string url = Env().server.WUrl("/truncate/disc.bin");
    ASSERT_EQ(s->Open(url.c_str()), S_OK);
    std::vector<unsigned char> buf(1000);
    DWORD got = 0;
    // The last 1000 bytes, from 3144733 on, are asked for. The cut must show as a failure, not as
    // a short count with success.
    EXPECT_EQ(s->Read(buf.data(), Env().data.size() - 1000, 1000, &got), E_FAIL);
    s->Release();
}

// The member order matters: read is destroyed first, and the future of std::async waits for its
// task there, so buf outlives a read that is still writing into it.
struct BlockedRead {
    IShelfbrowser* s = CreateShelfbrowser();
    std::vector<unsigned char> buf = std::vector<unsigned char>(1000);
    std::future<HRESULT> read;

    void Start(const char* path = "/stall/disc.bin") {
        std::u16string url = Env().server.WUrl(path);
        ASSERT_EQ(s->Open(url.c_str()), S_OK);
        IShelfbrowser* obj = s;
        unsigned char* b = buf.data();
        // The async policy forces a separate thread. A deferred task would not start until get(),
        // and the wait below would not report a timeout.
        read = std::async(std::launch::async, [obj, b] {
            DWORD got = 0;
            return obj->Read(b, 4000, 1000, &got);
        });
        // A read still pending after 300 ms counts as blocked.
        ASSERT_EQ(read.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    }
};

TEST(Shelfbrowser, CloseDuringABlockedReadReturnsPromptly) {
    BlockedRead b;
    b.Start();
    auto t0 = Clock::now();
    EXPECT_EQ(b.s->Close(), S_OK);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
    ASSERT_EQ(b.read.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(b.read.get(), E_FAIL);
    // Release comes after get() because a running read holds a reference too; only now can the
    // count fall to 0.
    EXPECT_EQ(b.s->Release(), 0u);
}

TEST(Shelfbrowser, LastReleaseDuringABlockedReadWaitsForTheRead) {
    BlockedRead b;
    b.Start("/stallfor/1500/disc.bin");  // the server gives up after 1.5 s
    auto t0 = Clock::now();
    // The read holds its own reference: this is not the last one.
    EXPECT_EQ(b.s->Release(), 1u);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
    // The read ends with the cut connection and drops the last reference.
    ASSERT_EQ(b.read.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(b.read.get(), E_FAIL);
}

}  // namespace
