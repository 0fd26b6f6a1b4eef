// The shared test server and its files.
#include "net_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "testsupport/host_root_test.h"
#include "webfetch_engine/http_socket.h"

namespace wftest {

namespace {

// Builds one served folder and one settings folder when Env is first called, starts the server
// over the first and hands the same object to later callers. Url and EngineEnv go through Env, so
// whichever of them runs first triggers the setup. Heads fetches a report from that server with a
// playlist-mode socket and drains it through ReadWaiting, and Count counts matches in such text.
void WritePattern(const std::string& path, size_t size) {
    std::vector<unsigned char> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = PatternByte(i);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(size));
}

}  // namespace

NetEnv& Env() {
    // A static, so the server stops when the program ends.
    static NetEnv env;
    // The initializer of a local static runs once even with concurrent callers, so the files are
    // written and the server is started a single time. A failed start is recorded as a test
    // failure, but env is still returned.
    static bool ready = [] {
        env.root = testsupport::FreshFolder("webfetch_root");
        WritePattern(env.root + "/small.bin", kSmallSize);
        WritePattern(env.root + "/big.bin", kBigSize);
        std::string media, why;
        // Without media the link is left out, and the generated files are served alone.
        if (testsupport::FindMedia("webfetch", "", &media, &why))
            std::filesystem::create_directory_symlink(media, env.root + "/media");
        env.settings = testsupport::FreshFolder("webfetch_settings");
        std::ofstream(env.settings + "/Avcore.ini") << "[Webfetch]\r\nBufferSize = 20000\r\n";
        if (!env.server.Start(env.root)) ADD_FAILURE() << "test server did not start";
        return true;
    }();
    (void)ready;
    return env;
}

std::u16string Url(const std::string& path) { return Env().server.WUrl(path); }

WebfetchEnv EngineEnv(DWORD receiveTimeoutMs) {
    WebfetchEnv env;
    std::snprintf(env.settingsFolder, sizeof env.settingsFolder, "%s", Env().settings.c_str());
    env.receiveTimeoutMs = receiveTimeoutMs;
    return env;
}

std::string Heads(const std::string& path) {
    WebfetchEnv env = EngineEnv();
    HRESULT hr = E_FAIL;
    CHttpSocket* s = CHttpSocket::createNew(Url("/heads" + path).c_str(), &hr, nullptr, nullptr,
                                            HTTP_MODE_PLAYLIST, &env);
    std::string text;
    if (SUCCEEDED(hr)) {
        // pos is both the read position and the number of bytes so far. An answer other than S_OK
        // ends the loop, but only after its bytes are kept.
        for (LONGLONG pos = 0;;) {
            char buf[4096];
            DWORD n = 0;
            HRESULT r = ReadWaiting(
                [&](DWORD* a) { return s->read(reinterpret_cast<BYTE*>(buf), pos, sizeof buf, a); },
                &n);
            text.append(buf, n);
            pos += n;
            if (r != S_OK) break;
        }
    }
    delete s;
    return text;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // Stepping on by one character lets matches overlap: "aa" counts twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

HRESULT ReadWaiting(const std::function<HRESULT(DWORD*)>& read, DWORD* actual) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        *actual = 0;
        HRESULT r = read(actual);
        // 4 means the data is not there yet. Past the deadline the 4 itself is returned, so a
        // stalled read fails the caller's check instead of hanging the test.
        if (r != 4 || std::chrono::steady_clock::now() > deadline) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace wftest
