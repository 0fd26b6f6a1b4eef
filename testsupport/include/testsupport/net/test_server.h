// Starts tools/net/testserver.py (or another loopback server script) on
// 127.0.0.1 for a test and stops it again.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/media.h"
#include "testsupport/net/child_process.h"

extern char** environ;

namespace nettest {

class TestServer {
public:
    TestServer() = default;
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;
    ~TestServer() { Stop(); }

    // Serves root; false when the server did not come up within 30 s (a loaded
    // machine can take seconds just to start Python).
    bool Start(const std::string& root) {
        return StartScript("tools/net/testserver.py", {"--root", root});
    }

    // Any loopback server script of the tree that prints "PORT n" once it
    // listens, run by the interpreter named (scripts over the system's
    // Python modules name /usr/bin/python3).
    bool StartScript(const std::string& relativeScript, const std::vector<std::string>& args,
                     const char* interpreter = "python3") {
        std::string script = testsupport::SourcePath(relativeScript);
        int fds[2];
        if (pipe(fds) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<const char*> argv = {interpreter, script.c_str()};
        for (const std::string& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        int rc = posix_spawnp(&pid_, interpreter, &actions, nullptr,
                              const_cast<char* const*>(argv.data()), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            pid_ = -1;
            close(fds[0]);
            return false;
        }
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (line.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[64];
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<size_t>(n));
        }
        close(fds[0]);
        if (line.rfind("PORT ", 0) != 0) {
            Stop();
            return false;
        }
        port_ = std::atoi(line.c_str() + 5);
        return port_ > 0;
    }

    void Stop() { StopChild(pid_); }

    int port() const { return port_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::u16string WUrl(const std::string& path) const {
        std::string s = Url(path);
        return std::u16string(s.begin(), s.end());
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

inline std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace nettest
