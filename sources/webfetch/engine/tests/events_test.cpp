// Stall warnings reach the logger's event sink in order.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "baseclasses/trace.h"
#include "fake_sink_log.h"
#include "net_env.h"
#include "webfetch_engine/http_socket.h"

namespace {

using namespace wftest;

TEST(Events, StallPostsFirstThenRepeatedWarning) {
    void* ledger = dlopen(FAKE_SINK_LOG, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, ledger);
    TraceShutdown();
    reinterpret_cast<PFN_FakeSink_Configure>(dlsym(ledger, "FakeSink_Configure"))(1, TRUE, 0);
    TraceSetManagerLibrary(FAKE_SINK_LOG);
    auto record = [ledger] {
        FakeSinkRecord r;
        reinterpret_cast<PFN_FakeSink_Record>(dlsym(ledger, "FakeSink_Record"))(&r);
        return r;
    };
    {
        WebfetchEnv env = EngineEnv(200);
        int warnings[2] = {1, 1};
        HRESULT hr = E_FAIL;
        std::unique_ptr<CHttpSocket> s(CHttpSocket::createNew(
            Url("/chunkstall/small.bin").c_str(), &hr, warnings, nullptr, HTTP_MODE_PLAIN, &env));
        ASSERT_EQ(S_OK, hr);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (record().events < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FakeSinkRecord r = record();
    ASSERT_GE(r.events, 2);
    EXPECT_EQ(0x10001u, r.eventCodes[0]);
    EXPECT_EQ(0x10002u, r.eventCodes[1]);
    TraceShutdown();
    TraceSetManagerLibrary(nullptr);
    dlclose(ledger);
}

}  // namespace
