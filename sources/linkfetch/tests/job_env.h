// What the stream-job source tests share: the served folder with its data
// file, the Python server and (when installed) nginx, and recording stand-ins
// for the control's listener and time callback.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "sourcecommon/net_watcher.h"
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

// An address list the test changes by hand.
class ScriptedAddresses final : public streamjob::NetAddressSource {
public:
    explicit ScriptedAddresses(int count);
    ~ScriptedAddresses() override;
    void Change(int count);  // the new count, then a change report
    int CountIPv4() override {
        ++reads_;
        return count_.load();
    }
    bool WaitForChange(int stopFd) override;
    int Reads() const { return reads_.load(); }

private:
    std::atomic<int> count_;
    std::atomic<int> reads_{0};
    int changeFd_;
};

// A handler that records what the watcher reports.
class RecordingHandler final : public streamjob::INetChangeHandler {
public:
    void NetworkChanged(bool restored) override;
    std::vector<bool> Reports() const;
    bool WaitForReports(size_t n, int ms) const;

private:
    mutable std::mutex lock_;
    std::vector<bool> reports_;
};

}  // namespace jobtest
