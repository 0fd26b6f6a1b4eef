/*
 * Builds the folder of test files and the server that the tests share, and counts the events that
 * a job reports. The first Env() call writes the files, then starts the server on their folder and
 * registers its stop for program exit. Contents come from fixed seeds, so each run sees the same
 * bytes. Listener turns the library's callbacks into atomic counters, which WaitFor polls every 5
 * ms until its deadline.
 */
#include "net_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "testsupport/media.h"

namespace nettest {
namespace {

void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::vector<unsigned char> Noise(size_t size, uint32_t seed) {
    std::vector<unsigned char> v(size);
    // The seed must not be zero: shifts and xors would keep x at zero and fill the file with
    // zeros.
    uint32_t x = seed;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<unsigned char>(x >> 7);
    }
    return v;
}

std::vector<unsigned char> Riff(const char* form) {
    std::vector<unsigned char> v = Noise(600, 9);
    std::memcpy(v.data(), "RIFF", 4);
    std::memcpy(v.data() + 8, form, 4);
    return v;
}

std::vector<unsigned char> Transport(size_t packet, size_t syncAt) {
    std::vector<unsigned char> v = Noise(packet * 20, 5);
    // With 192-byte packets and syncAt 4 the sync bytes stand at 4, 196, 388 and so on.
    for (size_t i = 0; i < 20; ++i) v[i * packet + syncAt] = 0x47;
    return v;
}

NetEnv* Make() {
    auto* env = new NetEnv;
    env->dir = testsupport::FreshFolder("wirewarden");
    env->data = Noise((6u << 20) + 777, 12345);
    WriteFile(env->dir + "/data.bin", env->data);
    WriteFile(env->dir + "/small.bin", Noise(5000, 77));
    WriteFile(env->dir + "/sound.wav", Riff("WAVE"));
    WriteFile(env->dir + "/movie.avi", Riff("AVI "));
    WriteFile(env->dir + "/ts188.ts", Transport(188, 0));
    WriteFile(env->dir + "/ts192.ts", Transport(192, 4));
    WriteFile(env->dir + "/ps.mpg", [] {
        auto v = Noise(300, 3);
        v[0] = 0;
        v[1] = 0;
        v[2] = 1;
        v[3] = 0xBA;
        return v;
    }());
    WriteFile(env->dir + "/empty.bin", {});
    EXPECT_TRUE(env->server.Start(env->dir)) << "test server did not start";
    // The environment is never deleted, so it is still there when this handler runs.
    std::atexit([] { Env().server.Stop(); });
    return env;
}

}  // namespace

NetEnv& Env() {
    static NetEnv* env = Make();
    return *env;
}

int STDMETHODCALLTYPE Listener::OnStreamingEvent(int type, ...) {
    // The check keeps unknown types out of the 16 counters. Count and WaitFor index without one,
    // so callers must pass 0 to 15.
    if (type >= 0 && type < 16) counts_[type]++;
    bool failure = type == 1 || type == 2 || type == 3 || type == 6 || type == 7 || type == 8;
    return failure ? -1 : 0;
}

int Listener::Count(int type) const { return counts_[type].load(); }

bool Listener::WaitFor(int type, int ms) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (counts_[type].load() == 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace nettest
