/*
 * Speaks RTSP over one non-blocking TCP socket. Once Connect has opened it, Request writes a
 * numbered request and hands over to ReadResponse, which has ReadSome append to m_pending until a
 * complete message is there. Bytes beyond that message stay in m_pending for the next response.
 * Request holds m_lock over the entire exchange, so requests from two threads cannot mix; Connect
 * and Disconnect do not take it and must not overlap a request.
 */
#include "rtsp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace hrefbroker {

namespace {

constexpr size_t kMaxHeaderBytes = 64 * 1024;
constexpr size_t kMaxBodyBytes = 1024 * 1024;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A string of blanks gives an empty one. The carriage return is dropped at the end only.
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

}  // namespace

std::string RtspResponse::Header(const char* name) const {
    // ReadResponse stores the names in lower case, so the lookup must lower its own. An absent
    // header and an empty one both read as "".
    auto it = headers.find(Lower(name));
    return it == headers.end() ? std::string() : it->second;
}

bool RtspClient::Connect(const std::string& host, int port, int timeoutMs) {
    Disconnect();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0 || !list)
        return false;
    // A non-blocking connect returns at once, which lets the poll below bound the wait. The
    // time-out does not cover the name lookup above.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    bool ok = false;
    if (fd >= 0) {
        int r = connect(fd, list->ai_addr, list->ai_addrlen);
        if (r == 0) {
            ok = true;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, timeoutMs) == 1) {
                int err = 0;
                socklen_t len = sizeof err;
                // Writable only means that the attempt has ended; SO_ERROR tells how, with 0 for
                // success and ECONNREFUSED, for example, for a closed port.
                ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
            }
        }
    }
    freeaddrinfo(list);
    if (!ok) {
        if (fd >= 0) close(fd);
        return false;
    }
    // Bytes left from an earlier connection would be parsed as the start of the first response on
    // this one, so they are dropped.
    m_fd = fd;
    m_cseq = 0;
    m_pending.clear();
    return true;
}

void RtspClient::Disconnect() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
}

std::string RtspClient::LocalAddress() const {
    // On a connected socket this is the address the system chose for the route to the server, not
    // a configured one.
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (m_fd < 0 || getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return "0.0.0.0";
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return text;
}

bool RtspClient::ReadSome(int timeoutMs) {
    pollfd p{m_fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return false;
    char buffer[4096];
    const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
    // Zero means the server closed the connection; it counts as a failure just like an error.
    if (n <= 0) return false;
    m_pending.append(buffer, static_cast<size_t>(n));
    return true;
}

bool RtspClient::ReadResponse(RtspResponse* response, int timeoutMs) {
    // One deadline covers header and body together, so a server that sends a few bytes at a time
    // cannot stretch the wait with each read.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto left = [&deadline] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
        // Clamped because poll takes a negative time-out as waiting without limit.
        return ms < 0 ? 0 : static_cast<int>(ms);
    };
    size_t end = 0;
    while ((end = m_pending.find("\r\n\r\n")) == std::string::npos) {
        if (m_pending.size() > kMaxHeaderBytes || left() == 0 || !ReadSome(left())) return false;
    }
    const std::string head = m_pending.substr(0, end);
    // For "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n" end is 24 and 28 bytes leave m_pending; a body that
    // came along with the header stays.
    m_pending.erase(0, end + 4);
    size_t lineEnd = head.find("\r\n");
    const std::string statusLine = head.substr(0, lineEnd);
    if (statusLine.compare(0, 5, "RTSP/") != 0) return false;
    const size_t blank = statusLine.find(' ');
    if (blank == std::string::npos) return false;
    response->status = std::atoi(statusLine.c_str() + blank + 1);
    // The head has no line break after its last line, so the search there gives npos: that line is
    // still stored, then the loop ends.
    while (lineEnd != std::string::npos) {
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line =
            head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // Only the first colon splits, so a URL as the value stays intact. A repeated header keeps
        // its last value.
        response->headers[Lower(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
    }
    // Without this header atol sees an empty string and gives 0, so the body is empty.
    const long length = std::atol(response->Header("Content-Length").c_str());
    if (length < 0 || static_cast<size_t>(length) > kMaxBodyBytes) return false;
    while (m_pending.size() < static_cast<size_t>(length))
        if (left() == 0 || !ReadSome(left())) return false;
    response->body = m_pending.substr(0, static_cast<size_t>(length));
    m_pending.erase(0, static_cast<size_t>(length));
    return true;
}

// True means that a response was read, whatever its status: a 404 also returns true, and the
// caller has to look at the status.
bool RtspClient::Request(const std::string& method, const std::string& url,
                         const std::string& extraHeaders, RtspResponse* response, int timeoutMs) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_fd < 0) return false;
    std::string text = method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(++m_cseq) +
                       "\r\nUser-Agent: Hrefbroker\r\n";
    if (!m_session.empty()) text += "Session: " + m_session + "\r\n";
    // Each extra header must end in its own line break, since the one added here forms the blank
    // line that ends the request.
    text += extraHeaders + "\r\n";
    size_t sent = 0;
    while (sent < text.size()) {
        pollfd p{m_fd, POLLOUT, 0};
        if (poll(&p, 1, timeoutMs) != 1) return false;
        // The socket may take only part of the text, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error return instead of a SIGPIPE that would end the process.
        const ssize_t n = send(m_fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return ReadResponse(response, timeoutMs);
}

}  // namespace hrefbroker
