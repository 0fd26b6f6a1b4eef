// TCP connections over the socket calls.
#include "webfetch_engine/tcp_link.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {
// Runs a TCP connection on a nonblocking socket and builds timeouts on poll, so that another
// thread can interrupt a wait. Connect, SendAll and Receive try the socket call first and turn to
// WaitFor when it would block. WaitFor sleeps in slices of at most 100 ms and checks the abort
// flag between them. Abort wakes the thread using the socket but leaves the descriptor open; Close
// is what gives it up.
constexpr int kSliceMs = 100;

bool TryAgain(int error) { return error == EINTR || error == EAGAIN || error == EWOULDBLOCK; }
}  // namespace

bool CTcpLink::WaitFor(int fd, short events, DWORD timeoutMs) {
    // The deadline is fixed once on the steady clock, so interrupted polls and clock changes don't
    // stretch the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (m_aborted.load()) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        int r = poll(&p, 1, static_cast<int>(left < kSliceMs ? left : kSliceMs));
        // Poll also returns a positive count for an error or hangup, so true means that the socket
        // call is worth trying, not that it will succeed.
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

// Tries the resolved addresses in order until one connects. The timeout applies to each address:
// two silent ones at 5000 ms can take about 10 seconds, plus the name lookup.
bool CTcpLink::Connect(const char* host, WORD port, DWORD timeoutMs) {
    Close();
    if (m_aborted.load()) return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    char service[8];
    std::snprintf(service, sizeof service, "%u", port);
    addrinfo* list = nullptr;
    if (getaddrinfo(host, service, &hints, &list) != 0 || !list) return false;
    bool ok = false;
    for (addrinfo* a = list; a && !ok && !m_aborted.load(); a = a->ai_next) {
        int fd =
            socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        int r = connect(fd, a->ai_addr, a->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS && WaitFor(fd, POLLOUT, timeoutMs)) {
            int err = 0;
            socklen_t len = sizeof err;
            // A socket turns writable when a connect fails as well, so the pending socket error
            // decides the outcome.
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) r = 0;
        }
        if (r == 0) {
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::lock_guard<std::mutex> g(m_lock);
            m_fd = fd;
            ok = true;
        } else {
            close(fd);
        }
    }
    freeaddrinfo(list);
    return ok;
}

bool CTcpLink::SendAll(const char* data, size_t length) {
    int fd = m_fd.load();
    size_t sent = 0;
    while (fd >= 0 && sent < length) {
        ssize_t n = send(fd, data + sent, length - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && TryAgain(errno)) {
            // The 6000 ms limit covers one stall and starts afresh after any progress, so a slow
            // but steady send may take longer in total.
            if (!WaitFor(fd, POLLOUT, 6000)) return false;
        } else {
            return false;
        }
    }
    return fd >= 0 && sent == length;
}

// Returns the byte count, 0 when the peer has closed its side, or -1 with the reason in the error.
// A timeout is reported as EAGAIN and an abort during the wait as ECONNABORTED.
int CTcpLink::Receive(char* buffer, size_t size, DWORD timeoutMs, int* error) {
    *error = 0;
    int fd = m_fd.load();
    if (fd < 0) {
        *error = ENOTCONN;
        return -1;
    }
    for (;;) {
        ssize_t n = recv(fd, buffer, size, 0);
        if (n >= 0) return static_cast<int>(n);
        if (!TryAgain(errno)) {
            *error = errno;
            return -1;
        }
        if (!WaitFor(fd, POLLIN, timeoutMs)) {
            *error = m_aborted.load() ? ECONNABORTED : EAGAIN;
            return -1;
        }
    }
}

void CTcpLink::Close() {
    std::lock_guard<std::mutex> g(m_lock);
    // Swapping in -1 under the lock means a descriptor is closed once, even if Close is called
    // again.
    int fd = m_fd.exchange(-1);
    if (fd >= 0) close(fd);
}

void CTcpLink::Abort() {
    // The flag is set before the shutdown, so a thread woken by it finds the flag already raised.
    m_aborted = true;
    std::lock_guard<std::mutex> g(m_lock);
    int fd = m_fd.load();
    // Shutdown ends blocked waits while the descriptor number stays taken, so it can't be reused
    // under a thread still calling recv. The lock keeps Close from closing it in between.
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
}
