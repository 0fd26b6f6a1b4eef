// Hostile responses from a loopback server that sends scripted bytes: the
// client answers in bounded time and never returns bytes that were not sent.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net_env.h"
#include "webfetch_engine/http_socket.h"

namespace {

using namespace wftest;

class RawServer {
public:
    RawServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 16);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~RawServer() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    void Respond(const std::string& bytes) {
        std::lock_guard<std::mutex> g(lock_);
        response_ = bytes;
    }
    std::u16string Url() const {
        std::string s = "http://127.0.0.1:" + std::to_string(port_) + "/x";
        return std::u16string(s.begin(), s.end());
    }

private:
    void Serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string request;
            char buf[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd q{c, POLLIN, 0};
                if (poll(&q, 1, 2000) <= 0) break;
                ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<size_t>(n));
            }
            std::string out;
            {
                std::lock_guard<std::mutex> g(lock_);
                out = response_;
            }
            send(c, out.data(), out.size(), MSG_NOSIGNAL);
            shutdown(c, SHUT_RDWR);
            close(c);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::string response_;
    std::thread thread_;
};

// Opens the server's URL and reads everything there is; the bytes read.
std::string Drain(RawServer& server, HRESULT* open) {
    WebfetchEnv env = EngineEnv(200);
    std::unique_ptr<CHttpSocket> s(CHttpSocket::createNew(server.Url().c_str(), open, nullptr,
                                                          nullptr, HTTP_MODE_PLAIN, &env, 1));
    std::string out;
    if (FAILED(*open)) return out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (LONGLONG pos = 0; std::chrono::steady_clock::now() < deadline;) {
        BYTE buf[512];
        DWORD n = 0;
        HRESULT r = s->read(buf, pos, sizeof buf, &n);
        if (r == 4) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        out.append(reinterpret_cast<char*>(buf), n);
        pos += n;
        if (r != S_OK) return out;
    }
    ADD_FAILURE() << "no end within 10 s";
    return out;
}

std::string Body(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(PatternByte(i));
    return s;
}

TEST(Hostile, ChunkFramingCutAtEveryByte) {
    std::string body = Body(300);
    std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    std::string framed = head + "64;x=y\r\n" + body.substr(0, 100) + "\r\n\r\nC8\r\n" +
                         body.substr(100) + "\r\n0\r\n\r\n";
    RawServer server;
    for (size_t cut = 0; cut <= framed.size(); ++cut) {
        server.Respond(framed.substr(0, cut));
        HRESULT hr = E_FAIL;
        std::string got = Drain(server, &hr);
        if (cut < head.size()) {
            EXPECT_EQ(E_FAIL, hr) << cut;
            continue;
        }
        ASSERT_EQ(S_OK, hr) << cut;
        ASSERT_LE(got.size(), body.size()) << cut;
        EXPECT_EQ(body.substr(0, got.size()), got) << cut;
        if (cut == framed.size()) {
            EXPECT_EQ(body, got);
        }
    }
}

TEST(Hostile, LyingLengths) {
    std::string body = Body(1000);
    struct Case {
        std::string response;
        size_t expected;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + body, 1000},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n" + body, 10},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n" + body, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n" + body, ~size_t{0}},
        {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n" + body, ~size_t{0}},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n10\r\n" +
             body.substr(0, 16) + "\r\n0\r\n\r\n",
         16},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffff\r\n" + body, 1000},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n" + body, 0},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(150, '1') + "\r\n" +
             body,
         150 + 2 + 1000},
        {"HTTP/1.1 200 OK\r\n\r\n" + body, 1000},
    };
    RawServer server;
    for (const auto& c : cases) {
        server.Respond(c.response);
        HRESULT hr = E_FAIL;
        std::string got = Drain(server, &hr);
        if (c.expected == ~size_t{0}) {
            EXPECT_EQ(E_FAIL, hr) << c.response.substr(0, 60);
            continue;
        }
        ASSERT_EQ(S_OK, hr) << c.response.substr(0, 60);
        EXPECT_EQ(c.expected, got.size()) << c.response.substr(0, 60);
        if (c.expected <= body.size()) {
            EXPECT_EQ(body.substr(0, got.size()), got);
        }
    }
}

TEST(Hostile, RandomHeaderLines) {
    std::mt19937 rng(11);
    const std::vector<std::string> lines = {"Location: http://127.0.0.1:1/\r\n",
                                            "Content-Length: 12\r\n",
                                            "X: \xff\xfe\r\n",
                                            "Transfer-Encoding: chunked\r\n",
                                            ": :\r\n",
                                            "\r\n",
                                            "HTTP/1.1 302 Found\r\n",
                                            "Content-Range: bytes 5-9/10\r\n",
                                            std::string(3000, 'a')};
    const char* statuses[] = {"HTTP/1.1 200 OK\r\n", "HTTP/1.1 302 Found\r\n", "HTTP/1.0 206 P\r\n",
                              "junk\r\n", "HTTP/1.1 100 Continue\r\n"};
    RawServer server;
    auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 60; ++round) {
        std::string r = statuses[rng() % 5];
        int n = rng() % 8;
        for (int i = 0; i < n; ++i) r += lines[rng() % lines.size()];
        r += "\r\n0123456789abcdef";
        server.Respond(r);
        HRESULT hr = E_FAIL;
        std::string got = Drain(server, &hr);
        EXPECT_LE(got.size(), r.size());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST(Hostile, OversizedHeaderIsABadResponse) {
    RawServer server;
    server.Respond("HTTP/1.1 200 OK\r\nX: " + std::string(20000, 'a') + "\r\n\r\nbody");
    HRESULT hr = S_OK;
    Drain(server, &hr);
    EXPECT_EQ(E_FAIL, hr);
    server.Respond("HTTP/1.1 200 OK\r\nX: " + std::string(10200, 'a') + "\r\n\r\nbody");
    Drain(server, &hr);
    EXPECT_EQ(S_OK, hr);
}

}  // namespace
