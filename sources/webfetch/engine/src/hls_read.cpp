// Reading an HLS stream: the downloaded segments seen as one byte stream,
// with the position where a segment begins marked in the answer.
#include <vector>

#include "sourcecommon/trace_sink.h"
#include "webfetch_engine/hls_reader.h"

namespace {

// Answers a read at an absolute stream position from a list of segment clients, each counting its
// own bytes from 0. ReadHls subtracts LengthOfBefore, the bytes of clients already deleted;
// Available then decides whether enough has arrived before anything is copied, and a loop copies
// across the clients. Once streaming has started, finished clients are deleted as the position
// passes them, so reads can no longer go back. m_listLock is held for list changes, not while
// bytes are copied.
LONGLONG Received(CHttpSocket* client) {
    LONGLONG received = 0;
    client->Size(&received);
    return received;
}

// What a walk from a relative position over the clients found.
enum class Availability { Ready, NotYet, PartlyAtEnd, AtEnd };

// With offset 120 and need 40 over finished clients of 100 and 50 bytes, the first is passed, the
// second gives 30 and need falls to 10. The end of the list then answers PartlyAtEnd, or NotYet
// while more clients may come.
Availability Available(const std::vector<CHttpSocket*>& clients, LONGLONG offset, LONGLONG need,
                       bool downloadFinished) {
    const LONGLONG asked = need;
    for (CHttpSocket* c : clients) {
        // The flag is read before the count: once it is set the count is final, while the other
        // order could take a short count for the whole segment.
        const bool finished = c->DownloadFinished();
        const LONGLONG received = Received(c);
        if (offset >= received) {
            if (!finished) return Availability::NotYet;
            offset -= received;
            continue;
        }
        const LONGLONG available = received - offset;
        if (available >= need) return Availability::Ready;
        if (!finished) return Availability::NotYet;
        need -= available;
        offset = 0;
    }
    if (!downloadFinished) return Availability::NotYet;
    return need < asked ? Availability::PartlyAtEnd : Availability::AtEnd;
}

}  // namespace

// Started: drops every finished client that lies wholly before the position.
HRESULT CHlsReader::DropClientsBefore(LONGLONG* relative) {
    // *relative and LengthOfBefore change by the same amount, so their sum stays the requested
    // position.
    for (;;) {
        CHttpSocket* front = nullptr;
        {
            std::lock_guard<std::mutex> g(m_listLock);
            if (!m_HttpList.empty()) front = m_HttpList.front();
        }
        if (!front) {
            HRESULT r = NextSegmentForReading();
            if (r != S_OK) return r;
            continue;
        }
        if (!front->DownloadFinished()) break;
        const LONGLONG size = Received(front);
        if (*relative < size) break;
        *relative -= size;
        LengthOfBefore += size;
        std::lock_guard<std::mutex> g(m_listLock);
        // The client leaves the list, is deleted and m_pHttpS moves on under one lock, so m_pHttpS
        // is not seen pointing at a freed client.
        m_HttpList.pop_front();
        delete front;
        m_pHttpS = m_HttpList.empty() ? nullptr : m_HttpList.front();
    }
    std::lock_guard<std::mutex> g(m_listLock);
    m_pHttpS = m_HttpList.empty() ? nullptr : m_HttpList.front();
    return S_OK;
}

HRESULT CHlsReader::ReadHls(BYTE* buffer, LONGLONG position, DWORD length, DWORD* bytesRead) {
    {
        std::lock_guard<std::mutex> g(m_listLock);
        if (!m_pHttpS) {
            if (m_HttpList.empty()) {
                if (m_bLive) return HTTP_READ_NOT_YET;
                SINK_TRACE(4, 180, "!m_pHttpS && m_HttpList.empty()\n");
                return HTTP_READ_END;
            }
            if (!m_bLive) return HTTP_READ_FAILED;
            m_pHttpS = m_HttpList.front();
        }
    }
    if (m_bStarted && position < LengthOfBefore) {
        // Dropped segments are gone, on demand as live.
        SINK_TRACE(2, 181, "hls read backword, not supported yet\n");
        return HTTP_READ_FAILED;
    }
    LONGLONG relative = position - LengthOfBefore;
    if (m_bStarted) {
        HRESULT r = DropClientsBefore(&relative);
        if (r != S_OK) return r;
    }
    std::vector<CHttpSocket*> clients;
    {
        std::lock_guard<std::mutex> g(m_listLock);
        clients.assign(m_HttpList.begin(), m_HttpList.end());
    }
    switch (Available(clients, relative, length, m_bDownLoadFinished.load())) {
        case Availability::NotYet:
            return HTTP_READ_NOT_YET;
        case Availability::AtEnd:
            SINK_TRACE(4, 182, "m_bStarted && m_bDownLoadFinished\n");
            return HTTP_READ_END;
        case Availability::Ready:
        case Availability::PartlyAtEnd:
            break;
    }

    // Find the client that holds the position, then copy across clients.
    size_t i = 0;
    LONGLONG offset = relative;
    while (i < clients.size() && offset >= Received(clients[i])) offset -= Received(clients[i++]);
    LONGLONG boundary = offset == 0 ? 0 : -1;
    DWORD done = 0;
    while (done < length && i < clients.size()) {
        CHttpSocket* c = clients[i];
        const LONGLONG left = Received(c) - offset;
        DWORD want = static_cast<DWORD>(left < static_cast<LONGLONG>(length - done)
                                            ? left
                                            : static_cast<LONGLONG>(length - done));
        DWORD n = 0;
        // An empty finished client gives want 0 and n 0, and the loop steps over it.
        if (want > 0) c->read(buffer + done, offset, want, &n);
        done += n;
        *bytesRead = done;
        // A read that ends exactly at a segment's end leaves here without a mark; the next one
        // starts at offset 0 and reports boundary 0.
        if (done >= length) break;
        if (n < want || !c->DownloadFinished()) return HTTP_READ_NOT_YET;
        // The next segment begins here.
        if (boundary < 0) boundary = done;
        if (m_bStarted) {
            LengthOfBefore += Received(c);
            std::lock_guard<std::mutex> g(m_listLock);
            m_HttpList.pop_front();
            delete c;
            m_pHttpS = m_HttpList.empty() ? nullptr : m_HttpList.front();
        }
        ++i;
        offset = 0;
    }
    if (done < length) return m_bLive ? HTTP_READ_NOT_YET : HTTP_READ_FAILED;
    if (boundary < 0) return HTTP_READ_ALL;
    // The first segment start found is shifted above the low byte: boundary 188 gives 48128,
    // combined with the mark.
    return static_cast<HRESULT>((static_cast<DWORD>(boundary) << 8) |
                                static_cast<DWORD>(kHlsSegmentMark));
}
