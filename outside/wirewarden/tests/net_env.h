// The test data and the one server that every test of this program shares.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "testsupport/net/test_server.h"
#include "wirewarden/wirewarden.h"

namespace nettest {

struct NetEnv {
    std::string dir;                  // server root and local files
    std::vector<unsigned char> data;  // content of "data.bin"
    TestServer server;
};

NetEnv& Env();  // set up on first use; the server lives until the program ends

// A listener that counts what the job reports.
class Listener final : public IStreamingState {
public:
    int STDMETHODCALLTYPE OnStreamingEvent(int type, ...) override;
    int STDMETHODCALLTYPE OnStreamingInfo(int, INT_PTR, INT_PTR) override { return 0; }
    int Count(int type) const;
    bool WaitFor(int type, int ms) const;

private:
    mutable std::atomic<int> counts_[16] = {};
};

}  // namespace nettest
