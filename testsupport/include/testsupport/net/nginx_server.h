// Starts nginx on 127.0.0.1 over one folder for a test, when nginx is installed.
// /slow/<path> serves the same files at a limited rate. Or, with its RTMP
// module, a live RTMP server.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "testsupport/net/child_process.h"

extern char** environ;

namespace nettest {

class NginxServer {
public:
    ~NginxServer() { Stop(); }

    // /slow/<path> serves the same files at this rate unless Start names another.
    static constexpr int kSlowRate = 256 * 1024;  // bytes a second

    static bool Installed() { return access("/usr/sbin/nginx", X_OK) == 0; }
    static constexpr const char* kRtmpModule = "/usr/lib/nginx/modules/ngx_rtmp_module.so";
    static bool RtmpInstalled() { return Installed() && access(kRtmpModule, R_OK) == 0; }

    // Serves root from a scratch folder of its own, and the same files under
    // /slow/ at limitRate bytes a second (0: unlimited); false when it did
    // not come up.
    bool Start(const std::string& root, const std::string& scratch, int limitRate = kSlowRate) {
        FILE* f = OpenConf(scratch);
        if (!f) return false;
        std::fprintf(f,
                     "daemon off; master_process off; worker_processes 1;\n"
                     "error_log %s/error.log; pid %s/nginx.pid;\n"
                     "events { worker_connections 64; }\n"
                     "http { access_log off; client_body_temp_path %s; proxy_temp_path %s;\n"
                     "  fastcgi_temp_path %s; uwsgi_temp_path %s; scgi_temp_path %s;\n"
                     "  types { text/xml xml; }\n"
                     "  default_type application/octet-stream;\n"
                     "  server { listen 127.0.0.1:%d; root %s;\n"
                     "    location /slow/ { alias %s/; limit_rate %d; } } }\n",
                     scratch.c_str(), scratch.c_str(), scratch.c_str(), scratch.c_str(),
                     scratch.c_str(), scratch.c_str(), scratch.c_str(), port_, root.c_str(),
                     root.c_str(), limitRate > 0 ? limitRate : 0);
        std::fclose(f);
        return Launch(scratch);
    }

    // One live application, /live: publishers and players of
    // RtmpUrl(stream); false when it did not come up.
    bool StartRtmp(const std::string& scratch) {
        FILE* f = OpenConf(scratch);
        if (!f) return false;
        std::fprintf(f,
                     "load_module %s;\n"
                     "daemon off; master_process off;\n"
                     "error_log %s/error.log; pid %s/nginx.pid;\n"
                     "events { worker_connections 64; }\n"
                     "rtmp { server { listen 127.0.0.1:%d; application live { live on; } } }\n",
                     kRtmpModule, scratch.c_str(), scratch.c_str(), port_);
        std::fclose(f);
        return Launch(scratch);
    }

    void Stop() { StopChild(pid_); }

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::string RtmpUrl(const std::string& stream) const {
        return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live/" + stream;
    }

private:
    // A fresh port and the configuration file to write (null on failure).
    FILE* OpenConf(const std::string& scratch) {
        port_ = FreePort();
        return port_ > 0 ? std::fopen((scratch + "/nginx.conf").c_str(), "w") : nullptr;
    }
    bool Launch(const std::string& scratch) {
        const std::string conf = scratch + "/nginx.conf";
        const char* argv[] = {"/usr/sbin/nginx", "-p",   scratch.c_str(), "-c",
                              conf.c_str(),      nullptr};
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char* const*>(argv),
                        environ) != 0) {
            pid_ = -1;
            return false;
        }
        // Up to 20 s: a loaded machine is slow to start it; it gives up
        // early when nginx exits (a port taken meanwhile, a bad module).
        for (int i = 0; i < 400; ++i) {
            if (Accepts()) return true;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            usleep(50000);
        }
        Stop();
        return false;
    }

    static int FreePort() {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int port = -1;
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        close(s);
        return port;
    }
    bool Accepts() const {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(s);
        return ok;
    }

    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace nettest
