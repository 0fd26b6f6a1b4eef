// One TCP connection of the HTTP client. Every wait is cut into short slices
// so that Abort wakes a blocked connect or receive at once.
#pragma once

#include <atomic>
#include <mutex>

#include "win32/types.h"

class CTcpLink {
public:
    CTcpLink() = default;
    ~CTcpLink() { Close(); }

    // Looks the host up and connects within timeoutMs; false on failure or abort.
    bool Connect(const char* host, WORD port, DWORD timeoutMs);
    bool IsConnected() const { return m_fd.load() >= 0; }
    // Sends everything; false on failure.
    bool SendAll(const char* data, size_t length);
    // Bytes received (> 0), 0 when the peer closed, -1 with *error set
    // (EAGAIN when nothing came within timeoutMs).
    int Receive(char* buffer, size_t size, DWORD timeoutMs, int* error);
    void Close();
    // Wakes and fails every wait, now and later, until Reset.
    void Abort();
    void Reset() { m_aborted = false; }
    bool Aborted() const { return m_aborted.load(); }

    CTcpLink(const CTcpLink&) = delete;
    CTcpLink& operator=(const CTcpLink&) = delete;

private:
    bool WaitFor(int fd, short events, DWORD timeoutMs);

    std::atomic<int> m_fd{-1};
    std::atomic<bool> m_aborted{false};
    std::mutex m_lock;  // guards the descriptor's closing against Abort
};
