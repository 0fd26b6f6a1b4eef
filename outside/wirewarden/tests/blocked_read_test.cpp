// Exit and close while a read waits on a server that has stopped sending.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "net_env.h"

using namespace nettest;

namespace {

using Clock = std::chrono::steady_clock;

struct Blocked {
    HSMIJOB job = 0;
    std::future<HRESULT> read;
    // The pending read writes into this buffer, so it must stay in place until that read has
    // returned.
    std::vector<unsigned char> buf = std::vector<unsigned char>(1000);
};

void StartBlockedRead(Blocked* b) {
    std::u16string url = Env().server.WUrl("/stall/data.bin");
    ASSERT_EQ(smiInitStreamJob(&b->job, url.c_str(), 0, nullptr), S_OK);
    ASSERT_EQ(smiStartStreamJob(b->job), S_OK);
    // Copied out so the other thread does not touch *b while this one assigns b->read.
    HSMIJOB job = b->job;
    unsigned char* buf = b->buf.data();
    b->read = std::async(std::launch::async, [job, buf] {
        DWORD got = 0;
        return smiReadData(job, buf, 4000, 1000, &got);  // 4096 bytes come, then nothing
    });
    // A time-out is the wanted result: 96 of the 1000 bytes are there, and the read is still
    // waiting for the rest when the test goes on.
    EXPECT_EQ(b->read.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
}

TEST(BlockedRead, ExitReleasesTheReadPromptly) {
    Blocked b;
    StartBlockedRead(&b);
    auto t0 = Clock::now();
    EXPECT_EQ(smiExitStreamJob(b.job), S_OK);
    ASSERT_EQ(b.read.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(b.read.get(), SMI_READ_FAILED);
    char c;
    DWORD got;
    // Byte 0 had already arrived, yet the read fails, because Read tests for Exit before it looks
    // at the window.
    EXPECT_EQ(smiReadData(b.job, &c, 0, 1, &got), SMI_READ_FAILED);
    EXPECT_EQ(smiCloseStreamJob(b.job), S_OK);
    // The bound includes the close, which joins the worker.
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
}

TEST(BlockedRead, CloseUnderARunningReadIsSafe) {
    Blocked b;
    StartBlockedRead(&b);
    auto t0 = Clock::now();
    EXPECT_EQ(smiCloseStreamJob(b.job), S_OK);
    ASSERT_EQ(b.read.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(b.read.get(), SMI_READ_FAILED);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
}

TEST(BlockedRead, ListenerMayCloseItsJobFromTheLibraryThread) {
    struct Closer final : IStreamingState {
        HSMIJOB job = 0;
        std::promise<HRESULT> closed;
        int STDMETHODCALLTYPE OnStreamingEvent(int, ...) override {
            // Runs on the worker thread, where Shutdown must skip the join or the thread would
            // wait for itself.
            closed.set_value(smiCloseStreamJob(job));
            return -1;
        }
        int STDMETHODCALLTYPE OnStreamingInfo(int, INT_PTR, INT_PTR) override { return 0; }
    } closer;
    std::u16string url = Env().server.WUrl("/status/404");
    // No transfer runs yet, so closer.job is set before an event can use it.
    ASSERT_EQ(smiInitStreamJob(&closer.job, url.c_str(), 0, &closer), S_OK);
    auto done = closer.closed.get_future();
    // The close may reach the waiting Start before the refusal does and turn it into E_ABORT, so
    // only the sign is checked.
    EXPECT_LT(smiStartStreamJob(closer.job), 0);
    ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(done.get(), S_OK);
}

}  // namespace
