// Starts tools/net/testserver.py (or another loopback server script) on
// 127.0.0.1 for a test and stops it again.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/media.h"
#include "testsupport/net/child_process.h"

namespace nettest {

// /usr/bin/python3 where the system has it, else whatever "python3" finds.
inline const char* SystemPython() {
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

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
    // listens, run by the interpreter named: by default the system's Python,
    // since a version manager's "python3" shim can take tens of seconds to
    // start on a loaded machine.
    bool StartScript(const std::string& relativeScript, const std::vector<std::string>& args,
                     const char* interpreter = SystemPython()) {
        std::vector<std::string> argv = {interpreter, testsupport::SourcePath(relativeScript)};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string line;
        if (!StartChildReadingLine(argv, &pid_, &line)) return false;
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
