// The toy key exchange.
#include "toy_ake.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

namespace {

// One budget for connecting, sending and receiving together: after 2 s spent connecting, 3 s are
// left for the rest.
constexpr int kAkeTimeoutMs = 5000;
using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative time-out as a wait without end.
int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A signal restarts the wait with the time that is left, not the full time. An error or hang-up on
// the socket also counts as ready; the call that follows then reports it.
bool WaitFd(int fd, short events, Clock::time_point deadline) {
    pollfd p{fd, events, 0};
    int n;
    do {
        n = poll(&p, 1, MsLeft(deadline));
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

// -1 failed, 0 timed out, 1 connected.
int ConnectBefore(const char* host, unsigned short port, Clock::time_point deadline, int* out) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    char service[8];
    std::snprintf(service, sizeof service, "%u", port);
    if (getaddrinfo(host, service, &hints, &list) != 0 || !list) return -1;
    // Non-blocking, so that connect returns at once and the wait for it can be bounded by the
    // deadline.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int result = -1;
    if (fd >= 0) {
        int rc = connect(fd, list->ai_addr, list->ai_addrlen);
        if (rc == 0) {
            result = 1;
        } else if (errno == EINPROGRESS) {
            if (!WaitFd(fd, POLLOUT, deadline)) {
                result = 0;
            } else {
                int err = 0;
                socklen_t len = sizeof err;
                // A socket turns writable when the connection fails too; SO_ERROR tells the two
                // apart.
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                result = err == 0 ? 1 : -1;
            }
        }
    }
    freeaddrinfo(list);
    if (result == 1) {
        *out = fd;
    } else if (fd >= 0) {
        close(fd);
    }
    return result;
}

bool SendAll(int fd, const uint8_t* p, size_t n, Clock::time_point deadline) {
    while (n > 0) {
        if (!WaitFd(fd, POLLOUT, deadline)) return false;
        // send may take part of the data, so the loop goes on from there. MSG_NOSIGNAL turns a
        // closed peer into an error return in place of a SIGPIPE that would end the process.
        ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// Reads up to n bytes; the count read before the peer closed or time ran out.
size_t RecvUpTo(int fd, uint8_t* p, size_t n, Clock::time_point deadline, bool* timedOut) {
    size_t got = 0;
    while (got < n) {
        if (!WaitFd(fd, POLLIN, deadline)) {
            *timedOut = true;
            break;
        }
        ssize_t k = recv(fd, p + got, n - got, 0);
        if (k <= 0) break;
        got += static_cast<size_t>(k);
    }
    return got;
}

}  // namespace

AkeResult RunToyAke(const char* host, unsigned short port, ToyKey* key) {
    // The deadline is fixed once here and passed to each step.
    auto deadline = Clock::now() + std::chrono::milliseconds(kAkeTimeoutMs);
    int fd = -1;
    int connected = ConnectBefore(host, port, deadline, &fd);
    if (connected <= 0) return connected == 0 ? AkeResult::TimedOut : AkeResult::Failed;
    // 8 bytes of tag and 16 of nonce; the answer is 4 bytes of verdict and 16 of nonce.
    uint8_t hello[24];
    std::memcpy(hello, "DTCPAKE1", 8);
    std::random_device rd;
    for (int i = 0; i < 16; ++i) hello[8 + i] = static_cast<uint8_t>(rd());
    AkeResult result = AkeResult::Failed;
    uint8_t answer[20];
    bool timedOut = false;
    if (SendAll(fd, hello, sizeof hello, deadline)) {
        size_t got = RecvUpTo(fd, answer, sizeof answer, deadline, &timedOut);
        // Tested first and from 4 bytes on, since a refusal carries no nonce. A peer that refuses
        // but keeps the connection open lets the time run out, and still counts as refused.
        if (got >= 4 && std::memcmp(answer, "NOPE", 4) == 0) {
            result = AkeResult::Refused;
        } else if (got == sizeof answer && std::memcmp(answer, "OKAY", 4) == 0) {
            *key = ToyKeyFromNonces(hello + 8, answer + 4);
            result = AkeResult::Ok;
        } else if (timedOut) {
            result = AkeResult::TimedOut;
        }
    }
    close(fd);
    return result;
}
