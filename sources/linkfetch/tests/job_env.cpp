#include "job_env.h"

#include <algorithm>
#include <cstdlib>
#include <random>

#include "testsupport/bytes.h"
#include "testsupport/media.h"

namespace jobtest {

std::vector<BYTE> Noise(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<BYTE> v(size);
    for (auto& b : v) b = static_cast<BYTE>(gen() >> 11);
    return v;
}

JobEnv& Env() {
    static JobEnv* env = [] {
        auto* e = new JobEnv;
        e->dir = testsupport::FreshFolder("streamjob");
        e->data = Noise((1u << 20) + 333, 28);
        testsupport::WriteBytes(e->dir + "/data.bin", e->data);
        e->server.Start(e->dir);
        if (nettest::NginxServer::Installed())
            e->nginxUp = e->nginx.Start(e->dir, testsupport::FreshFolder("streamjob_nginx"));
        std::atexit([] {
            Env().server.Stop();
            Env().nginx.Stop();
        });
        return e;
    }();
    return *env;
}

int RecordingListener::OnStreamingEvent(int type, ...) {
    std::lock_guard<std::mutex> g(lock_);
    events_.push_back(type);
    return 0;
}

int RecordingListener::OnStreamingTime(int first, int second) {
    std::lock_guard<std::mutex> g(lock_);
    times_.emplace_back(first, second);
    return 0;
}

std::vector<int> RecordingListener::Events() const {
    std::lock_guard<std::mutex> g(lock_);
    return events_;
}

int RecordingListener::Count(int type) const {
    std::lock_guard<std::mutex> g(lock_);
    return static_cast<int>(std::count(events_.begin(), events_.end(), type));
}

std::vector<std::pair<int, int>> RecordingListener::Times() const {
    std::lock_guard<std::mutex> g(lock_);
    return times_;
}

}  // namespace jobtest
