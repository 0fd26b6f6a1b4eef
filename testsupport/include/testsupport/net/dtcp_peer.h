// Starts tools/net/dtcp_peer.py on 127.0.0.1 for a test and stops it again:
// the toy DTCP-IP key exchange on one port, enciphered files on the other.
#pragma once

#include <cstdio>
#include <string>

#include "testsupport/media.h"
#include "testsupport/net/child_process.h"
#include "testsupport/net/test_server.h"

namespace nettest {

class DtcpPeer {
public:
    DtcpPeer() = default;
    DtcpPeer(const DtcpPeer&) = delete;
    DtcpPeer& operator=(const DtcpPeer&) = delete;
    ~DtcpPeer() { Stop(); }

    // Serves root; a refusing peer answers every exchange with a refusal.
    bool Start(const std::string& root, bool refuse = false) {
        std::vector<std::string> argv = {nettest::SystemPython(),
                                         testsupport::SourcePath("tools/net/dtcp_peer.py"),
                                         "--root", root};
        if (refuse) argv.push_back("--refuse");
        std::string line;
        if (!StartChildReadingLine(argv, &pid_, &line)) return false;
        if (std::sscanf(line.c_str(), "PORT %d %d", &akePort_, &httpPort_) != 2) {
            Stop();
            return false;
        }
        return true;
    }
    void Stop() { StopChild(pid_); }

    int AkePort() const { return akePort_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(httpPort_) + path;
    }

private:
    pid_t pid_ = -1;
    int akePort_ = 0, httpPort_ = 0;
};

}  // namespace nettest
