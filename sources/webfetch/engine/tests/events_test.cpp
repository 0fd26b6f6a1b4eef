// Stall warnings reach the logger's event sink in order.
#include <gtest/gtest.h>

#include <memory>

#include "fake_sink_session.h"
#include "net_env.h"
#include "webfetch_engine/http_socket.h"

namespace {

using namespace wftest;

TEST(Events, StallPostsFirstThenRepeatedWarning) {
    FakeSinkSession log(FAKE_SINK_LOG);
    ASSERT_TRUE(log.Loaded());
    {
        WebfetchEnv env = EngineEnv(200);
        int warnings[2] = {1, 1};
        HRESULT hr = E_FAIL;
        std::unique_ptr<CHttpSocket> s(CHttpSocket::createNew(
            Url("/chunkstall/small.bin").c_str(), &hr, warnings, nullptr, HTTP_MODE_PLAIN, &env));
        ASSERT_EQ(S_OK, hr);
        log.WaitForEvents(2, 15000);
    }
    FakeSinkRecord r = log.Record();
    // The socket and its environment are gone by now, destroyed with the block above. The wait's
    // result is dropped there, so this count check is what catches a timeout and ends the test
    // before the two codes are read.
    ASSERT_GE(r.events, 2);
    EXPECT_EQ(0x10001u, r.eventCodes[0]);
    EXPECT_EQ(0x10002u, r.eventCodes[1]);
}

}  // namespace
