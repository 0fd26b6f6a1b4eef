// A loopback TCP server whose every connection runs a test's handler on a
// thread of its own: for servers that answer slowly, in part, or never.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace enginetest {

class LoopbackServer {
public:
    // The handler gets the connection and a flag set when the server stops;
    // it returns when done or when the flag is set (the server closes the
    // socket afterwards).
    using Handler = std::function<void(int fd, const std::atomic<bool>& stopping)>;

    LoopbackServer() = default;
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer() { Stop(); }

    bool Start(Handler handler) {
        m_handler = std::move(handler);
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listen < 0) return false;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(m_listen, 16) != 0 ||
            getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            return false;
        m_port = ntohs(a.sin_port);
        m_accepting = std::thread([this] { Accept(); });
        return true;
    }

    // Ends every connection (the handlers see the flag) and the listener.
    void Stop() {
        m_stopping = true;
        if (m_accepting.joinable()) m_accepting.join();
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            threads.swap(m_threads);
        }
        for (std::thread& t : threads) t.join();
        if (m_listen >= 0) close(m_listen);
        m_listen = -1;
    }

    int Connections() const { return m_connections.load(); }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

    // Reads the request head (to the blank line); false when the peer left
    // or the server stops first.
    static bool ReadHead(int fd, const std::atomic<bool>& stopping, std::string* head) {
        char c;
        while (head->find("\r\n\r\n") == std::string::npos) {
            if (!WaitReadable(fd, stopping)) return false;
            if (recv(fd, &c, 1, 0) != 1) return false;
            head->push_back(c);
        }
        return true;
    }
    // Waits until the peer leaves or the server stops.
    static void HoldUntilGone(int fd, const std::atomic<bool>& stopping) {
        char sink[4096];
        while (WaitReadable(fd, stopping))
            if (recv(fd, sink, sizeof sink, 0) <= 0) return;
    }
    static bool SendAll(int fd, const void* data, size_t n) {
        const char* p = static_cast<const char*>(data);
        while (n) {
            const ssize_t sent = send(fd, p, n, MSG_NOSIGNAL);
            if (sent <= 0) return false;
            p += sent;
            n -= static_cast<size_t>(sent);
        }
        return true;
    }

private:
    static bool WaitReadable(int fd, const std::atomic<bool>& stopping) {
        while (!stopping) {
            pollfd p{fd, POLLIN, 0};
            const int r = poll(&p, 1, 50);
            if (r < 0) return false;
            if (r > 0) return true;
        }
        return false;
    }

    void Accept() {
        while (!m_stopping) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++m_connections;
            std::lock_guard<std::mutex> hold(m_lock);
            m_threads.emplace_back([this, fd] {
                m_handler(fd, m_stopping);
                close(fd);
            });
        }
    }

    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::thread m_accepting;
    std::mutex m_lock;
    std::vector<std::thread> m_threads;
};

}  // namespace enginetest
