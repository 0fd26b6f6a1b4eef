// The RTSP control connection: one request at a time, each answered within
// the session's time-out.
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace hrefbroker {

struct RtspResponse {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string Header(const char* name) const;
};

class RtspClient {
public:
    ~RtspClient() { Disconnect(); }
    bool Connect(const std::string& host, int port, int timeoutMs);
    void Disconnect();
    bool Connected() const { return m_fd >= 0; }
    // Sends one request (the session header added when known); false when
    // the server did not answer in time or closed.
    bool Request(const std::string& method, const std::string& url, const std::string& extraHeaders,
                 RtspResponse* response, int timeoutMs);
    void SetSession(const std::string& id) { m_session = id; }
    const std::string& Session() const { return m_session; }
    std::string LocalAddress() const;

private:
    bool ReadResponse(RtspResponse* response, int timeoutMs);
    bool ReadSome(int timeoutMs);

    std::mutex m_lock;
    int m_fd = -1;
    int m_cseq = 0;
    std::string m_session;
    std::string m_pending;  // bytes read past the last response
};

}  // namespace hrefbroker
