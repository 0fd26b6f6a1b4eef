// The HTTP client.
#include "webfetch_engine/http_socket.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "ravobase/runtime.h"
#include "ravobase/sync.h"
#include "sourcecommon/settings_reader.h"
#include "sourcecommon/trace_sink.h"
#include "webfetch_engine/hls_playlist.h"
#include "win32/text.h"
#include "win32/time.h"

using namespace http_text;

namespace {

// Downloads one http resource into a memory buffer on a worker thread and serves reads from that
// buffer. Open sends the request, then TakeBodyHeaders and MakeRing prepare the state before the
// thread starts. In DownloadThread, Receive takes bytes, OnData removes the chunk framing and
// Store writes them to m_pMem. A read outside the buffered range can lead to Restart, which stops
// the thread and asks the server from the new position. m_nLenAvailable is the absolute position
// up to which data has arrived, not a count of bytes held.
constexpr LONGLONG kUnknownTotal = 0x7FFFFFFFFFFFFFFFLL;
constexpr LONGLONG kPlaylistWindow = static_cast<LONGLONG>(hls::kMaxPlaylistBytes);

// Errors that mean no data at the moment, as opposed to a broken connection.
bool TryAgain(int error) { return error == EINTR || error == EAGAIN || error == EWOULDBLOCK; }

// A fragment is not part of what a server is asked for. The caller owns the copy and releases it
// with Ravo_Free; null means the allocation failed.
WCHAR* CopyWithoutFragment(const WCHAR* url) {
    size_t n = 0;
    while (url[n] && url[n] != u'#') ++n;
    WCHAR* copy = static_cast<WCHAR*>(Ravo_Malloc((n + 1) * sizeof(WCHAR)));
    if (!copy) return nullptr;
    std::memcpy(copy, url, n * sizeof(WCHAR));
    copy[n] = 0;
    return copy;
}

}  // namespace

// An object whose open failed is still returned, with the failure in *result, so the caller has to
// check *result and delete the object. Null comes back for a null address or a failed allocation.
CHttpSocket* CHttpSocket::createNew(const WCHAR* url, HRESULT* result, const int* warnings,
                                    std::atomic<bool>* ownerNoData, int mode,
                                    const WebfetchEnv* env, DWORD openLimitMs) {
    SINK_TRACE(4, 10, "CHttpSocket:createNew in:%s\n", UrlForTrace(url).c_str());
    if (result) *result = E_FAIL;
    if (!url) return nullptr;
    HRESULT hr = E_FAIL;
    CHttpSocket* s =
        new (std::nothrow) CHttpSocket(url, &hr, warnings, ownerNoData, mode, env, openLimitMs);
    if (!s) hr = E_OUTOFMEMORY;
    if (result) *result = hr;
    return s;
}

CHttpSocket::CHttpSocket(const WCHAR* url, HRESULT* result, const int* warnings,
                         std::atomic<bool>* ownerNoData, int mode, const WebfetchEnv* env,
                         DWORD openLimitMs)
    : m_mode(mode),
      m_env(env ? *env : WebfetchEnv{}),
      m_openLimitMs(openLimitMs),
      m_pOwnerNoData(ownerNoData) {
    if (warnings) {
        m_firstWarning = warnings[0];
        m_repeatWarning = warnings[1];
    }
    // Set before Open, because the retries in SendWithRetries measure the silence from this tick.
    m_lastDataTick = timeGetTime();
    m_url = CopyWithoutFragment(url);
    *result = Open();
}

CHttpSocket::~CHttpSocket() {
    SINK_TRACE(4, 11, "CHttpSocket::~CHttpSocket() IN\n");
    // The thread uses the connection and the buffer, so it has to end before they go.
    StopThread();
    m_link.Close();
    delete m_pMem;
    Ravo_Free(m_url);
    SINK_TRACE(4, 12, "CHttpSocket::~CHttpSocket() OUT\n");
}

// The unsigned difference survives a wrap of the tick counter: a tick of 5 after 0xFFFFFFFB gives
// 10.
DWORD CHttpSocket::SinceLastData() const { return timeGetTime() - m_lastDataTick.load(); }

void CHttpSocket::Post(DWORD code) { TracePostEvent(code); }

bool CHttpSocket::SetUrl(const WCHAR* url) {
    if (!PrepareUrl(url, &m_parts) || !IsHttpScheme(m_parts)) {
        // No TLS here: an https (or any other) target is refused, never sent in clear.
        SINK_TRACE(1, 13, "unsupported url:%s\n", UrlForTrace(url).c_str());
        return false;
    }
    return true;
}

HRESULT CHttpSocket::Open() {
    SINK_TRACE(4, 14, "CHttpSocket::CHttpSocket IN\n");
    int dump =
        ReadSettingInt(m_env.settingsFolder, "Webfetch", SettingsReach::NextSection, "DumpData", 0);
    SINK_TRACE(3, 15, "DumpData: %d\n", dump);
    if (!m_url || Ravo_StrlenW(m_url) < 4) return E_FAIL;
    // The first four letters are compared in lower case, so HTTP is accepted too. An https address
    // passes this test as well and is refused by SetUrl.
    WCHAR scheme[5] = {};
    for (int i = 0; i < 4; ++i)
        scheme[i] =
            m_url[i] >= u'A' && m_url[i] <= u'Z' ? static_cast<WCHAR>(m_url[i] + 32) : m_url[i];
    // Local paths have no read path in this client: refused.
    if (Ravo_StrcmpW(scheme, u"http") != 0 || !SetUrl(m_url)) return E_FAIL;
    int status = SendRequest(0);
    // SendRequest also hands back codes that are no success, so the range is checked again: a body
    // is taken from a 2xx answer alone.
    if (status < 200 || status > 299) {
        m_link.Close();
        return E_FAIL;
    }
    // The order matters: MakeRing sizes the buffer from the length that TakeBodyHeaders has
    // stored.
    if (!TakeBodyHeaders(status, 0, true) || !MakeRing(0)) {
        m_link.Close();
        return E_FAIL;
    }
    // The time spent on the request does not count as silence of the body.
    m_lastDataTick = timeGetTime();
    StartThread();
    SINK_TRACE(4, 16, "total size %lld\n", m_nLenTotal.load());
    // Has to be set before Probe, because read refuses to answer while it is false.
    m_bConnectionEstablished = true;
    // Probe waits for data to arrive, so segments and playlists skip it and take the default kind
    // below. The content type is a fallback for a body that Probe did not recognise.
    if (m_mode == HTTP_MODE_PLAIN) {
        Probe();
        if (m_nContentKind == KIND_NONE) {
            char type[31];
            FindHeader(m_header, "Content-Type", type, sizeof type);
            m_nContentKind = KindFromContentType(type);
        }
    }
    if (m_nContentKind == KIND_NONE) m_nContentKind = KIND_MPEG;
    return S_OK;
}

// Reads one byte at a time so as to stop exactly behind the blank line; the body's first bytes
// stay in the connection for DownloadThread.
int CHttpSocket::ReadHeader() {
    std::memset(m_header, 0, sizeof m_header);
    size_t n = 0;
    // The last byte of the cleared buffer is never written, so the header is a terminated string
    // even when it is cut off.
    while (n < kHeaderSize - 1) {
        int error = 0;
        int r = m_link.Receive(m_header + n, 1, m_env.receiveTimeoutMs, &error);
        if (r != 1) break;
        ++n;
        if (n >= 4 && std::memcmp(m_header + n - 4, "\r\n\r\n", 4) == 0) {
            SINK_TRACE(1, 17, "GetResponseHeader: %.999s\n", m_header);
            return ParseStatus(m_header);
        }
    }
    // Not ended within the buffer, or the peer stopped: a bad response.
    SINK_TRACE(1, 17, "GetResponseHeader: %.999s\n", m_header);
    return -1;
}

// Returns a status from 100 to 399 at once, redirects included. Other answers and unreadable
// headers are repeated on a new connection, whereas a failed connect ends the attempt immediately.
int CHttpSocket::SendWithRetries(LONGLONG start) {
    int status = -1;
    for (int retry = 0;; ++retry) {
        if (m_exit.load()) return -1;
        if (!m_link.Connect(m_parts.host, m_parts.port, kConnectTimeoutMs)) {
            SINK_TRACE(1, 18, "Connect() failed,server:%s, port:%d\n", m_parts.host,
                       static_cast<int>(m_parts.port));
            return -1;
        }
        size_t length = BuildRequest(m_request, sizeof m_request, m_parts, start, m_bHttp10.load());
        if (length == 0) return -1;
        SINK_TRACE(1, 19, "send request IN:%s\n", m_request);
        if (!m_link.SendAll(m_request, length)) {
            SINK_TRACE(1, 20, "send() failed!\n");
            status = -1;
        } else {
            SINK_TRACE(1, 21, "send request OUT\n");
            status = ReadHeader();
        }
        if (status >= 100 && status <= 399) return status;
        SINK_TRACE(1, 22, "bad response header, need retry:\n%s\n", m_header);
        // Three things end the repeats: the retry count, too long a silence, and a stop request.
        // After that the last status goes to the caller.
        if (retry == kStatusRetries || SinceLastData() > m_openLimitMs || m_exit.load()) break;
        SINK_TRACE(1, 23, "response header:\n%s\n", m_header);
        SINK_TRACE(1, 24, "request failed, get: %d, %d retry\n", status, retry + 1);
        Ravo_Sleep(100);
        m_link.Close();
        // The next request is built as HTTP/1.0. The flag stays set, and Receive then no longer
        // tries to resume a broken download.
        if (status == 503) m_bHttp10 = true;
    }
    if (status < 100) SINK_TRACE(1, 25, "bad response header:\n%s\n", m_header);
    return status;
}

// Follows redirects until another status arrives. Each one replaces m_url, so a later Resume or
// Restart goes straight to the final target.
int CHttpSocket::SendRequest(LONGLONG start) {
    for (int redirects = 0;; ++redirects) {
        int status = SendWithRetries(start);
        if (status < 300 || status > 399) return status;
        char location[kMaxLocation + 1];
        if (FindHeader(m_header, "Location", location, sizeof location) <= 0) {
            SINK_TRACE(1, 26, "redirection failed\n");
            return -1;
        }
        // kMaxRedirects redirects are followed; one more gives -1, which also ends redirects that
        // lead in a circle.
        if (redirects >= kMaxRedirects) {
            SINK_TRACE(1, 27, "too many redirections\n");
            return -1;
        }
        std::u16string wide = win32::Utf8ToUtf16(location);
        SINK_TRACE(1, 28, "redirection:%s\n", UrlForTrace(wide.c_str()).c_str());
        m_link.Close();
        // The copy is made before the old address is freed, so m_url stays valid if the allocation
        // fails.
        WCHAR* url = CopyWithoutFragment(wide.c_str());
        if (!url) return -1;
        Ravo_Free(m_url);
        m_url = url;
        // The target goes through the same scheme check as the first address.
        if (!SetUrl(m_url)) return -1;
    }
}

// Sets up the body state for a new response, whether it is the first one or follows a reconnect.
// False means the body cannot be used at the requested position.
bool CHttpSocket::TakeBodyHeaders(int status, LONGLONG start, bool first) {
    char value[64];
    bool chunked = FindHeader(m_header, "Transfer-Encoding", value, sizeof value) > 0 &&
                   Ravo_Strstr(value, "chunked") != nullptr;
    // The second look is in lower case, so a value such as Chunked is recognised too.
    if (!chunked && FindHeader(m_header, "Transfer-Encoding", value, sizeof value) > 0) {
        for (char* p = value; *p; ++p)
            *p = static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p + 32 : *p);
        chunked = Ravo_Strstr(value, "chunked") != nullptr;
    }
    m_bChunked = chunked;
    // The framing state starts afresh, because a new response does not continue the old one's
    // chunk.
    m_chunkState = chunked ? ChunkState::SizeLine : ChunkState::Raw;
    m_chunkLineLength = 0;
    m_llChunkSize = 0;
    m_chunkEndLeft = 0;
    m_bBodyEnded = false;
    // A server that ignored the range sends the body from its start.
    m_llSkip = status == 206 ? 0 : start;
    LONGLONG length = -1;
    // A chunked body marks its own end, so a length sent beside it is ignored.
    bool haveLength = !chunked && FindHeader(m_header, "Content-Length", value, sizeof value) >= 0;
    if (haveLength && !ParseLength(value, &length)) {
        SINK_TRACE(1, 29, "bad Content-Length: %s\n", value);
        return false;
    }
    // For a request from 500, a value of "bytes 500-999/1000" yields 500 and is accepted. Any
    // other start would put the bytes at wrong positions in the buffer.
    if (status == 206 && FindHeader(m_header, "Content-Range", value, sizeof value) > 0) {
        LONGLONG from = -1;
        const char* p = value;
        if (strncasecmp(p, "bytes ", 6) == 0) p += 6;
        char digits[32] = {};
        size_t n = std::strcspn(p, "-");
        if (n < sizeof digits) std::memcpy(digits, p, n);
        if (!ParseLength(digits, &from) || from != start) {
            SINK_TRACE(1, 30, "Content-Range does not start at %lld\n", start);
            return false;
        }
    }
    // A later response keeps the first total, since its length may count just the rest: a resume
    // at 400 of 1000 bytes can announce 600.
    if (!first) return true;
    if (haveLength) {
        m_nLenTotal = length;
        m_bLengthUnknown = false;
    } else {
        m_nLenTotal = -1;
        m_bLengthUnknown = true;
    }
    return true;
}

// Builds a buffer whose first byte stands for position start. The worker thread must not be
// running, because m_pMem is replaced: Open calls this before StartThread and Restart after
// StopThread.
bool CHttpSocket::MakeRing(LONGLONG start) {
    LONGLONG total = m_nLenTotal.load();
    // A playlist longer than the cap is refused before any allocation.
    if (m_mode == HTTP_MODE_PLAYLIST && !m_bLengthUnknown.load() && total > kPlaylistWindow)
        return false;
    // Without a length, a playlist gets its size cap as the total and other modes get the largest
    // value.
    if (m_bLengthUnknown.load())
        total = m_mode == HTTP_MODE_PLAYLIST ? kPlaylistWindow : kUnknownTotal;
    if (start > 0 && m_bLengthUnknown.load() && m_mode == HTTP_MODE_PLAYLIST)
        total = start + kPlaylistWindow;
    HRESULT hr = E_FAIL;
    if (total <= start) {
        // An empty body still gets a buffer, so reads answer the end.
        total = start + 1;
    }
    LONGLONG window = CMem::BufferSizeFromSettings(m_env.settingsFolder);
    if (m_mode == HTTP_MODE_SEGMENT && m_bLengthUnknown.load())
        window = std::min(window, kUnknownSegmentWindow);
    // The new buffer is complete before the old one is deleted, so a failed allocation leaves the
    // old one in place.
    CMem* mem = new (std::nothrow) CMem(total, &hr, start, window);
    if (!mem || FAILED(hr)) {
        delete mem;
        return false;
    }
    delete m_pMem;
    m_pMem = mem;
    // Nothing has arrived yet, and since this is an absolute position that means start, not 0.
    m_nLenAvailable = start;
    return true;
}

LONGLONG CHttpSocket::RingSize() const {
    return m_pMem ? m_pMem->BlockSize() * m_pMem->BlockCount() : 0;
}

void CHttpSocket::StartThread() {
    // Both flags are cleared before the thread exists, so a stop or an end from an earlier run
    // does not carry over.
    m_exit = false;
    m_bDownLoadFinished = false;
    m_thread = std::thread(&CHttpSocket::DownloadThread, this);
}

void CHttpSocket::StopThread() {
    // The flag goes up before the abort: a Receive that comes back without data then sees it and
    // ends the loop instead of reconnecting.
    m_exit = true;
    m_link.Abort();
    if (m_thread.joinable()) m_thread.join();
    // After the join the connection is reset and the flag cleared, so that Restart can use the
    // object again.
    m_link.Reset();
    m_exit = false;
}

// Runs until the body ends, the connection gives up or a stop is requested. Whichever way the loop
// ends, m_bDownLoadFinished is set, because readers wait on it.
void CHttpSocket::DownloadThread() {
    if (!m_link.IsConnected()) {
        m_bDownLoadFinished = true;
        return;
    }
    m_bDownLoadFinished = false;
    m_startTick = timeGetTime();
    m_bStarted = true;
    char* scratch = static_cast<char*>(Ravo_Malloc(kScratchSize));
    if (!scratch) {
        m_bDownLoadFinished = true;
        return;
    }
    if (m_mode != HTTP_MODE_PLAYLIST)
        SINK_TRACE(4, 31, "download begin, file size:%lld\n", m_nLenTotal.load());
    DWORD lastReport = timeGetTime();
    while (!m_exit.load() && !m_bBodyEnded) {
        DWORD free = m_pMem->GetAvailableFreeSize();
        if (free == 0) {
            // A full buffer means that the reader is slow, not the server, so this time must not
            // lead to a no-data warning.
            m_lastDataTick = timeGetTime();
            Ravo_Sleep(1);
            continue;
        }
        // Asking for no more than the free space keeps the write in Store from overrunning data
        // not yet read.
        int n = Receive(scratch, free < kScratchSize ? free : kScratchSize);
        if (n > 0) {
            LONGLONG before = m_nLenAvailable.load();
            OnData(reinterpret_cast<BYTE*>(scratch), static_cast<DWORD>(n));
            // Only bytes that reached the buffer count as data: a server that
            // resends skipped bytes for ever must still run out of retries.
            if (m_nLenAvailable.load() > before) {
                m_lastDataTick = timeGetTime();
                m_bWarningOut = false;
                m_nRetry = 0;
            }
            DWORD now = timeGetTime();
            if (m_mode != HTTP_MODE_PLAYLIST && now - lastReport >= 1000) {
                lastReport = now;
                DWORD ms = now - m_startTick.load();
                SINK_TRACE(4, 32, "downloaded %I64d bytes, downloaded in %d ms, speed %f Mbps.\n",
                           m_nLenAvailable.load(), static_cast<int>(ms),
                           ms ? m_nLenAvailable.load() * 8 * 0.001 / ms : 0.0);
            }
            LONGLONG total = m_nLenTotal.load();
            // With a known length the loop ends at the last byte; a server that keeps the
            // connection open would otherwise hold it.
            if (!m_bLengthUnknown.load() && total >= 0 && m_nLenAvailable.load() >= total) break;
        } else if (n == 0) {
            SINK_TRACE(4, 33, "receive end.\n");
            break;
        } else if (n == -1 || n == -2) {
            SINK_TRACE(5, 34, "receive returned: %d, retry\n", n);
            // Nothing arrived in this round, but the connection is still usable or has been
            // renewed, so the loop goes on.
            CheckWarnings();
            Ravo_Sleep(1);
        } else {
            SINK_TRACE(1, 35, "receive returned undefine value:%d.\n", n);
            break;
        }
    }
    m_endTick = timeGetTime();
    // What has arrived becomes the total, which gives a body of unknown length its end. During a
    // restart this is left out: m_nLenAvailable already holds the new position, and the real total
    // is still needed.
    if (!m_bRestarting.load()) m_nLenTotal = m_nLenAvailable.load();
    // The flag follows the final numbers, so whoever sees it set and then asks for the size gets
    // values that no longer grow.
    m_bDownLoadFinished = true;
    if (m_mode != HTTP_MODE_PLAYLIST) {
        DWORD ms = m_endTick.load() - m_startTick.load();
        SINK_TRACE(4, 36, "downloaded %I64d bytes, finished in %d ms, speed %f Mbps.\n",
                   m_nLenAvailable.load(), static_cast<int>(ms),
                   ms ? m_nLenAvailable.load() * 8 * 0.001 / ms : 0.0);
    }
    Ravo_Free(scratch);
}

// Reports silence in one of two ways: as posted events, or, when the owner gave a flag and no
// first warning is set, by setting that flag.
void CHttpSocket::CheckWarnings() {
    DWORD since = SinceLastData();
    if (!m_pOwnerNoData || m_firstWarning > 0) {
        // Without a first limit the repeat limit serves for both.
        int first = m_firstWarning > 0 ? m_firstWarning : m_repeatWarning;
        if (!m_bWarningOut && since > static_cast<DWORD>(first) * 1000) {
            SINK_TRACE(3, 37, "%d ms no data, signal warnning for first time.\n",
                       static_cast<int>(since));
            Post(TRACE_EVENT_NO_DATA_FIRST);
            m_bWarningOut = true;
            // The tick is moved so that the next interval counts from this warning: limits of 5
            // and 10 seconds give events after about 5, 15 and 25 seconds of silence.
            m_lastDataTick = timeGetTime();
        } else if (m_bWarningOut && since > static_cast<DWORD>(m_repeatWarning) * 1000) {
            SINK_TRACE(3, 38, "%d ms no data, signal warnning, not first time.\n",
                       static_cast<int>(since));
            Post(TRACE_EVENT_NO_DATA_REPEAT);
            m_lastDataTick = timeGetTime();
        }
    } else if (since > static_cast<DWORD>(m_repeatWarning) * 1000) {
        m_pOwnerNoData->store(true);
    }
}

// A positive result is a byte count, 0 ends the download, and -1 or -2 asks the loop to call
// again. All reconnecting happens in here, on the download thread.
int CHttpSocket::Receive(char* buffer, DWORD size) {
    if (!m_link.IsConnected()) return 0;
    int error = 0;
    int r = m_link.Receive(buffer, size, m_env.receiveTimeoutMs, &error);
    if (r > 0) return r;
    if (m_exit.load()) return 0;
    // Without a known length, a closed connection cannot be told from the end of the body, so it
    // counts as the end and no resume is tried. A mere timeout is repeated.
    if (m_bChunked.load() || m_bLengthUnknown.load()) {
        if (r < 0 && TryAgain(error)) {
            SINK_TRACE(5, 39, "recv returned %d, errno:%d, trycount:%d.\n", r, error, m_nRetry);
            return -2;
        }
        SINK_TRACE(4, 40, "recv returned %d, and it's chunked, so finish downloading.\n", r);
        return 0;
    }
    // Everything announced has arrived, so a close at this point is no error.
    if (m_nLenAvailable.load() >= m_nLenTotal.load()) return 0;
    ++m_nRetry;
    // The count goes back to 0 when new bytes reach the buffer, so the limit applies to failures
    // in a row.
    if (m_nRetry <= kResumeRetries) {
        if (m_bHttp10.load()) {
            // On HTTP/1.0 the download cannot be taken up at an offset; a timeout waits on the
            // same connection, and anything else ends the download.
            if (r < 0 && TryAgain(error)) {
                SINK_TRACE(4, 41,
                           "recv returned %d, errno:%d, continue recv because it's HTTP version "
                           "1.0, not support "
                           "seek.\n",
                           r, error);
                return -1;
            }
            SINK_TRACE(1, 42,
                       "recv returned %d, errno:%d, close connection because it's HTTP version "
                       "1.0, not support "
                       "seek..\n",
                       r, error);
            m_link.Close();
            Post(TRACE_EVENT_NO_DATA_FIRST);
            return 0;
        }
        SINK_TRACE(3, 43, "recv returned %d, errno:%d, resume and continue recv, trycount:%d.\n", r,
                   error, m_nRetry);
        // Resume takes m_bConnectionEstablished down for a while; this flag makes read answer
        // HTTP_READ_NOT_YET in that time instead of failing.
        m_bReconnecting = true;
        // m_nLenAvailable is the first missing position, so the new response continues the buffer
        // without a gap.
        bool ok = Resume(m_nLenAvailable.load());
        m_bReconnecting = false;
        if (ok) {
            Post(TRACE_EVENT_NO_DATA_FIRST);
            return -2;
        }
        SINK_TRACE(1, 44, "try resumeConnect failed\n");
    } else {
        SINK_TRACE(1, 45, "recv returned %d, errno:%d, trycount:%d, failed.\n", r, error, m_nRetry);
    }
    m_link.Close();
    Post(m_mode == HTTP_MODE_PLAIN ? TRACE_EVENT_DOWNLOAD_FAILED : TRACE_EVENT_NO_DATA_FIRST);
    return 0;
}

void CHttpSocket::Store(const BYTE* data, DWORD length) {
    // After a resume at 1000 that the server answered with the whole body, the first 1000 bytes
    // are dropped here, over as many calls as it takes.
    if (m_llSkip > 0) {
        DWORD skip =
            m_llSkip < static_cast<LONGLONG>(length) ? static_cast<DWORD>(m_llSkip) : length;
        m_llSkip -= skip;
        data += skip;
        length -= skip;
    }
    if (length == 0) return;
    LONGLONG total = m_nLenTotal.load();
    if (!m_bLengthUnknown.load() && total >= 0) {
        // A body longer than announced: the rest is not the resource's.
        LONGLONG room = total - m_nLenAvailable.load();
        // The announced length is already filled, so this marks the end and DownloadThread leaves
        // its loop.
        if (room <= 0) {
            m_bBodyEnded = true;
            return;
        }
        if (static_cast<LONGLONG>(length) > room) length = static_cast<DWORD>(room);
    }
    m_pMem->write(length, data);
    // Updated after the write, so a reader is not told of bytes that are not in the buffer yet.
    m_nLenAvailable = m_pMem->ReceivedEnd();
}

// The state is kept in members because a size line or a chunk can be split over several receives.
// For "5\r\nhello\r\n0\r\n" the steps are: size 5, five bytes stored, CR LF dropped, size 0, end
// of body.
void CHttpSocket::OnData(const BYTE* data, DWORD length) {
    DWORD i = 0;
    while (i < length && !m_bBodyEnded) {
        switch (m_chunkState) {
            case ChunkState::Raw:
                Store(data + i, length - i);
                return;
            case ChunkState::SizeLine: {
                BYTE c = data[i++];
                if (c == '\n') {
                    size_t n = m_chunkLineLength;
                    // The CR before the line feed is not part of the size.
                    if (n > 0 && m_chunkLine[n - 1] == '\r') --n;
                    m_chunkLineLength = 0;
                    if (n == 0) break;  // the CR LF pairs between chunks
                    LONGLONG size = ParseChunkSize(m_chunkLine, n);
                    // A size of 0 is the regular last chunk. An unreadable size ends the body as
                    // well, because the start of the next chunk can no longer be found.
                    if (size <= 0) {
                        if (size < 0)
                            SINK_TRACE(1, 46, "read chunk size error. %.100s\n", m_chunkLine);
                        SINK_TRACE(4, 47, "reach last chunk, m_llChunkSize:%lld\n", size);
                        m_bBodyEnded = true;
                        return;
                    }
                    m_llChunkSize = size;
                    m_chunkState = ChunkState::Data;
                } else if (m_chunkLineLength < 100) {
                    m_chunkLine[m_chunkLineLength++] = static_cast<char>(c);
                    m_chunkLine[m_chunkLineLength] = 0;
                } else {
                    SINK_TRACE(1, 46, "read chunk size error. %.100s\n", m_chunkLine);
                    // A line of more than 100 characters is no chunk size, so the body is taken as
                    // sent without framing. The characters collected so far belong to the data and
                    // are stored first.
                    m_chunkState = ChunkState::Raw;
                    m_bChunked = false;
                    Store(reinterpret_cast<const BYTE*>(m_chunkLine),
                          static_cast<DWORD>(m_chunkLineLength));
                    // The current byte was already counted but not stored; stepping back lets the
                    // Raw state take it.
                    --i;
                }
                break;
            }
            case ChunkState::Data: {
                DWORD n = length - i;
                // The chunk's remaining size limits the piece; a chunk longer than this data goes
                // on in the next call.
                if (static_cast<LONGLONG>(n) > m_llChunkSize) n = static_cast<DWORD>(m_llChunkSize);
                Store(data + i, n);
                i += n;
                m_llChunkSize -= n;
                if (m_llChunkSize == 0) {
                    m_chunkState = ChunkState::DataEnd;
                    // The two bytes behind a chunk are its CR LF. They are counted off without
                    // looking at their values.
                    m_chunkEndLeft = 2;
                }
                break;
            }
            case ChunkState::DataEnd:
                ++i;
                if (--m_chunkEndLeft == 0) m_chunkState = ChunkState::SizeLine;
                break;
        }
    }
}

// Renews the connection and keeps the buffer and the total, unlike Restart, which replaces the
// buffer. It runs on the download thread, so it must not join that thread.
bool CHttpSocket::Resume(LONGLONG position) {
    SINK_TRACE(3, 48, "resumeConnect %lld\n", position);
    m_bConnectionEstablished = false;
    m_link.Close();
    bool ok = false;
    if (SetUrl(m_url)) {
        int status = SendRequest(position);
        ok = status >= 200 && status <= 299 && TakeBodyHeaders(status, position, false);
    }
    if (!ok) {
        m_link.Close();
        return false;
    }
    m_bConnectionEstablished = true;
    return true;
}

void CHttpSocket::Restart(LONGLONG position) {
    SINK_TRACE(3, 49, "ReStartDownload %lld\n", position);
    // The thread has to be gone first, because the connection, the chunk state and m_pMem are all
    // changed below.
    StopThread();
    m_link.Close();
    m_bConnectionEstablished = false;
    m_bDownLoadFinished = false;
    if (!SetUrl(m_url)) return;
    int status = SendRequest(position);
    if (status < 200 || status > 299 || !TakeBodyHeaders(status, position, false) ||
        !MakeRing(position)) {
        // m_bConnectionEstablished stays false on this path, so the following reads return E_FAIL.
        m_link.Close();
        return;
    }
    m_nRetry = 0;
    m_bConnectionEstablished = true;
    StartThread();
    SINK_TRACE(3, 50, "ReStartDownload finished\n");
}

// Does not wait for missing data: it returns HTTP_READ_NOT_YET and leaves the repeat to the
// caller. m_readLock keeps two reads from restarting the download at the same time.
HRESULT CHttpSocket::read(BYTE* buffer, LONGLONG position, DWORD length, DWORD* actual) {
    SINK_TRACE(5, 51, "CHttpSocket::read in, m_bDownLoadFinished:%d, %s\n",
               m_bDownLoadFinished.load() ? 1 : 0, "");
    DWORD dummy = 0;
    if (!actual) actual = &dummy;
    *actual = 0;
    if (!m_bConnectionEstablished.load()) {
        SINK_TRACE(5, 52, "m_bConnectionEstablished false\n");
        return m_bReconnecting.load() ? HTTP_READ_NOT_YET : E_FAIL;
    }
    if (!buffer) {
        SINK_TRACE(1, 53, "pbBuffer NULL\n");
        return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> g(m_readLock);
    if (!m_pMem) return E_FAIL;
    // -1 continues at the buffer's own read position.
    if (position == -1) position = m_pMem->ReadPosition();
    LONGLONG total = m_nLenTotal.load();
    // While the length is unknown and the download runs, there is no total to compare with, so the
    // end is not judged yet.
    if (!m_bLengthUnknown.load() || m_bDownLoadFinished.load()) {
        if (total >= 0 && position >= total) {
            SINK_TRACE(5, 54, "llPos >= m_nLenTotal, llPos:%lld, m_nLenTotal:%lld\n", position,
                       total);
            return HTTP_READ_END;
        }
    }
    if (position < 0) return E_INVALIDARG;
    LONGLONG received = m_nLenAvailable.load();
    bool finished = m_bDownLoadFinished.load();
    if (m_pMem->PosAtBuffer(position)) {
        // While the download runs, a read gets all it asked for or nothing: with 1000 bytes
        // received, 200 bytes from 900 are refused with *actual 0. After the end, the bytes still
        // held are delivered with HTTP_READ_END.
        if (received >= position + static_cast<LONGLONG>(length) || finished) {
            DWORD n = length;
            HRESULT r = m_pMem->read(buffer, position, &n);
            SINK_TRACE(5, 55, "CMem::read returned:%d, readlen:%d\n", static_cast<int>(r),
                       static_cast<int>(n));
            if (r != MEM_READ_ALL) Ravo_Sleep(1);
            *actual = n;
            if (n < length && finished) return HTTP_READ_END;
            SINK_TRACE(5, 56, "CHttpSocket::read out\n");
            return r;
        }
        SINK_TRACE(5, 57, "Not Enough, llPos:%lld, dwBytesToRead:%d, m_nLenAvailable:%lld\n",
                   position, static_cast<int>(length), received);
        return HTTP_READ_NOT_YET;
    }
    SINK_TRACE(5, 58, "!PosAtBuffer llPos:%lld, m_nLenAvailable:%lld, m_bDownLoadFinished:%d\n",
               position, received, finished ? 1 : 0);
    if (position < received || !finished) {
        // A position outside the buffer is either still to come or needs a new request, which
        // NeedsRestart decides. Playlists do not restart.
        if (m_mode != HTTP_MODE_PLAYLIST && m_pMem->NeedsRestart(position)) {
            // Raised before the thread is stopped, so that the ending thread does not overwrite
            // the total with the position set on the next line.
            m_bRestarting = true;
            m_nLenAvailable = position;
            SINK_TRACE(4, 59, "ReStartDownload IN\n");
            Restart(position);
            SINK_TRACE(4, 60, "ReStartDownload OUT\n");
            m_bRestarting = false;
        }
        SINK_TRACE(5, 61, "!PosAtBuffer\n");
        // Even after a restart no data is there yet, so the caller has to ask again.
        return HTTP_READ_NOT_YET;
    }
    return HTTP_READ_END;
}

LONGLONG CHttpSocket::Size(LONGLONG* received) {
    if (received) *received = m_nLenAvailable.load();
    return m_nLenTotal.load();
}

DWORD CHttpSocket::Speed() {
    // Before the thread has run there is no start tick to measure from.
    if (!m_bStarted.load()) return 0;
    DWORD end = m_bDownLoadFinished.load() ? m_endTick.load() : timeGetTime();
    DWORD ms = end - m_startTick.load();
    // Data within the first millisecond would divide by zero; the highest value stands in.
    if (ms == 0) return 0x7FFFFFFF;
    // Bytes times 8000 over milliseconds gives bits per second: 1000000 bytes in 2000 ms are
    // 4000000.
    unsigned long long bps = static_cast<unsigned long long>(m_nLenAvailable.load()) * 8000 / ms;
    return bps > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<DWORD>(bps);
}

// Repeats a read from position 0 until the full length is there. A finished download that is
// shorter, or too long a silence, fails.
HRESULT CHttpSocket::ProbeRead(BYTE* buffer, DWORD length, DWORD* actual) {
    for (;;) {
        HRESULT r = read(buffer, 0, length, actual);
        if (r == HTTP_READ_ALL) return r;
        if (r == HTTP_READ_FAILED || r == HTTP_READ_END || r < 0 || m_bDownLoadFinished.load() ||
            SinceLastData() > m_openLimitMs)
            return E_FAIL;
        Ravo_Sleep(1);
    }
}

// Tries a small head first and waits for the larger sample only when that decides nothing. Both
// start at position 0, so the second sample includes the first. If the kind stays KIND_NONE, Open
// turns to the content type.
void CHttpSocket::Probe() {
    BYTE head[kProbeHead];
    DWORD n = 0;
    if (ProbeRead(head, sizeof head, &n) != S_OK) return;
    m_nContentKind = ProbeHead(head);
    if (m_nContentKind != KIND_NONE) return;
    BYTE ts[kProbeTs];
    if (ProbeRead(ts, sizeof ts, &n) == S_OK) m_nContentKind = ProbeTs(ts, n);
}
