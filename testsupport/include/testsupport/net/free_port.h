// Loopback ports that nobody listens on, for servers and senders a test starts.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nettest {

// A port the system handed out on 127.0.0.1 and freed again (0 on failure).
inline int FreeLoopbackPort(int socketType) {
    int fd = socket(AF_INET, socketType, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    close(fd);
    return ok ? ntohs(a.sin_port) : 0;
}

// A free UDP port that is a multiple of `step` (RTP's even port, or the
// first of two pairs), with room for the ports after it.
inline int FreeUdpPortAligned(int step) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int port = FreeLoopbackPort(SOCK_DGRAM);
        if (port > 0 && port % step == 0 && port < 65536 - 2 * step) return port;
    }
    return 0;
}

}  // namespace nettest
