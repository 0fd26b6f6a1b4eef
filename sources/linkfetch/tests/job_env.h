// What the stream-job source tests share: the served folder with its data
// file, the Python server and (when installed) nginx, and recording stand-ins
// for the control's listener and time callback.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "testsupport/net/nginx_server.h"
#include "testsupport/net/test_server.h"
#include "wirewarden/wirewarden.h"

namespace jobtest {

struct JobEnv {
    std::string dir;
    std::vector<BYTE> data;  // "data.bin"
    nettest::TestServer server;
    nettest::NginxServer nginx;
    bool nginxUp = false;
};

JobEnv& Env();  // made on first use; the servers live until the program ends
std::vector<BYTE> Noise(size_t size, unsigned seed);

class RecordingListener final : public IStreamingState, public IStreamingTime {
public:
    int STDMETHODCALLTYPE OnStreamingEvent(int type, ...) override;
    int STDMETHODCALLTYPE OnStreamingInfo(int, INT_PTR, INT_PTR) override { return 0; }
    int STDMETHODCALLTYPE OnStreamingTime(int first, int second) override;
    std::vector<int> Events() const;
    int Count(int type) const;
    std::vector<std::pair<int, int>> Times() const;

private:
    mutable std::mutex lock_;
    std::vector<int> events_;
    std::vector<std::pair<int, int>> times_;
};

}  // namespace jobtest
