// What the URL source tests share: a Python server over a folder of
// generated files and the test media, the engine environment, and reads that
// wait for the data.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "testsupport/net/test_server.h"
#include "webfetch_engine/engine_env.h"

namespace wftest {

constexpr size_t kSmallSize = 200000;
constexpr size_t kBigSize = 24000000;

// The byte at a position of the generated files.
inline unsigned char PatternByte(unsigned long long i) {
    unsigned long long x = i * 0x9E3779B97F4A7C15ull;
    return static_cast<unsigned char>(x >> 56);
}

struct NetEnv {
    std::string root;      // served folder: small.bin, big.bin, media/ -> the test media
    std::string settings;  // folder with "Avcore.ini" (BufferSize = 20000)
    nettest::TestServer server;
};
NetEnv& Env();

std::u16string Url(const std::string& path);
WebfetchEnv EngineEnv(DWORD receiveTimeoutMs = 6000);
// The request heads the server received for a path.
std::string Heads(const std::string& path);
size_t Count(const std::string& text, const std::string& part);

// Calls read until it answers something else than 4, for at most 20 s.
HRESULT ReadWaiting(const std::function<HRESULT(DWORD*)>& read, DWORD* actual);

}  // namespace wftest
