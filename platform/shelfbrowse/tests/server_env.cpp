/*
 * Builds a folder of test files and a server over it on the first call of Env(), and later calls
 * get the same object. It is never deleted; an exit handler stops the server.
 */
#include "server_env.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "testsupport/media.h"

namespace sbtest {
namespace {

ServerEnv* Make() {
    auto* env = new ServerEnv;
    env->dir = testsupport::FreshFolder("shelfbrowse");
    std::filesystem::create_directories(env->dir + "/folder/sub");
    std::filesystem::create_directories(env->dir + "/emptyfolder");
    // 3 MiB plus 5 bytes, 3145733, is odd and so no whole number of larger power-of-two blocks.
    // The fixed seed repeats the bytes in each run.
    env->data.resize((3u << 20) + 5);
    uint32_t x = 99;
    for (auto& b : env->data) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(x >> 24);
    }
    FILE* f = std::fopen((env->dir + "/disc.bin").c_str(), "wb");
    EXPECT_NE(f, nullptr);
    std::fwrite(env->data.data(), 1, env->data.size(), f);
    std::fclose(f);
    f = std::fopen((env->dir + "/folder/file.txt").c_str(), "wb");
    std::fputs("x", f);
    std::fclose(f);
    EXPECT_TRUE(env->server.Start(env->dir)) << "test server did not start";
    std::atexit([] { Env().server.Stop(); });
    return env;
}

}  // namespace

ServerEnv& Env() {
    static ServerEnv* env = Make();
    return *env;
}

}  // namespace sbtest
