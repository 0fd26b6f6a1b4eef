// The URL stream router.
#include "webfetch_engine/url_stream.h"

#include <cstring>
#include <string>

#include "ravobase/runtime.h"
#include "ravobase/sync.h"
#include "sourcecommon/trace_sink.h"
#include "webfetch_engine/media_kind.h"
#include "win32/text.h"

namespace {

constexpr LONGLONG kUnboundedSize = 0x7FFFFFFFFFFFFFFFLL;

bool StartsWithHttp(const WCHAR* url) {
    static const char kScheme[] = "http://";
    for (int i = 0; i < 7; ++i) {
        WCHAR c = url[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<WCHAR>(c + 32);
        if (c != static_cast<WCHAR>(kScheme[i])) return false;
    }
    return true;
}

}  // namespace

// The stream lock is borrowed and must outlive this object. Without an environment an empty one is
// used, and addresses that need a session then fail with E_NOTIMPL.
CVqUrlStream::CVqUrlStream(const VqStreamSettings& settings, std::recursive_mutex* streamLock,
                           const WebfetchEnv* env)
    : m_settings(settings), m_pStreamLock(streamLock), m_env(env ? *env : WebfetchEnv{}) {}

// The block is freed here and not in Close, because Open calls Close and a block set beforehand
// has to survive that.
CVqUrlStream::~CVqUrlStream() {
    Close();
    Ravo_Free(m_pBlock);
}

void CVqUrlStream::Close() {
    delete m_pReader;
    m_pReader = nullptr;
    if (m_pSession) {
        m_pSession->Close();
        m_pSession->Release();
        m_pSession = nullptr;
    }
    Ravo_Free(m_url);
    m_url = nullptr;
}

// Zero and negative timeouts, including the -2 used as a marker elsewhere, give the default limit.
DWORD CVqUrlStream::OpenLimitMs() const {
    return m_settings.timeoutMs > 0 ? static_cast<DWORD>(m_settings.timeoutMs)
                                    : CHttpSocket::kOpenLimitMs;
}

// The previous source is closed before the address is checked, so even a null or empty one ends
// the old stream. If opening fails later, the new reader or session stays in place until the next
// Close.
HRESULT CVqUrlStream::Open(int id, const WCHAR* url, int* containerKind) {
    Close();
    if (!url || !url[0]) return E_POINTER;
    HRESULT hr = E_FAIL;
    size_t length = Ravo_StrlenW(url);
    if (length >= 7 && StartsWithHttp(url)) {
        int liveDelay = 0;
        // The delay is passed on once a block has been set; otherwise the reader gets 0. A timeout
        // of -2 stands for the default live delay.
        if (m_bHadBlock)
            liveDelay = m_settings.timeoutMs == -2 ? static_cast<int>(kLiveNoDataDefaultMs)
                                                   : m_settings.timeoutMs;
        m_pReader = new (std::nothrow)
            CHlsReader(url, m_settings.firstNoDataWarning, m_settings.repeatNoDataWarning, &hr,
                       liveDelay, &m_env, OpenLimitMs());
        if (!m_pReader) return E_OUTOFMEMORY;
        // While a block is held the reader opens at the first read.
        if (SUCCEEDED(hr) && !HoldsBlock()) hr = m_pReader->init();
    } else {
        if (!m_env.createSession) return E_NOTIMPL;
        m_pSession = m_env.createSession();
        if (!m_pSession) return E_NOTIMPL;
        m_pSession->SpecifyLocalIPAddress(m_settings.localAddress);
        // The hint goes in before the session is opened; once it is open, SetStreamParameter can
        // still change it.
        if (m_settings.contentTypeHint != 0) {
            MediaKindPair pair = MediaKindFromContentType(m_settings.contentTypeHint);
            m_pSession->SetOption(SESSION_OPTION_MEDIA_KIND, &pair);
        }
        // A UTF-16 unit needs at most three bytes in UTF-8, so four for each leaves room for the
        // terminator. Ten characters get 44 bytes.
        size_t size = 4 * length + 4;
        char* utf8 = static_cast<char*>(Ravo_Calloc(size, 1));
        if (!utf8) return E_OUTOFMEMORY;
        Ravo_WideCharToMultiByte(65001, 0, url, -1, utf8, static_cast<int>(size), nullptr, nullptr);
        int r = m_pSession->Open(utf8, 0);
        hr = r < 0 ? static_cast<HRESULT>(r) : S_OK;
        if (r >= 0) {
            // This result becomes the result of Open. The timeout and options set after it are not
            // checked, so their failure does not fail the stream.
            hr = m_pSession->SetOutputDataMethod(HREF_OUTPUT_PULL, nullptr, nullptr);
            m_pSession->SetTimeout(m_settings.timeoutMs);
            int option128 = m_settings.option128;
            m_pSession->SetOption(SESSION_OPTION_128,
                                  reinterpret_cast<void*>(static_cast<intptr_t>(option128)));
            if (m_settings.option2 > 0)
                m_pSession->SetOption(
                    SESSION_OPTION_2,
                    reinterpret_cast<void*>(static_cast<intptr_t>(m_settings.option2)));
        }
        Ravo_Free(utf8);
    }
    if (FAILED(hr)) return hr;
    m_id = id;
    m_url = static_cast<WCHAR*>(Ravo_Malloc((length + 1) * sizeof(WCHAR)));
    // A failed copy of the address is tolerated: m_url stays null and Open still succeeds.
    if (m_url) Ravo_StrcpyW(m_url, url);
    if (containerKind) {
        int kind = 0;
        GetContentType(&kind);
        *containerKind = kind;
    }
    return hr;
}

// Hands out the pending block without regard to the read position. It fills at most the requested
// length, and the actual count tells how much was used.
HRESULT CVqUrlStream::DeliverBlock(BYTE* buffer, DWORD length, DWORD* actual) {
    std::lock_guard<std::recursive_mutex> g(*m_pStreamLock);
    unsigned pending = m_pending.load();
    // ReadAt tests the flags without the lock, so another reader may have taken the block by now.
    // The value -2 is a private signal to ReadAt and does not reach its callers.
    if (pending == 0) return -2;  // cleared meanwhile: read the stream
    // If both flags are set, reassignment wins, and the single delivery clears both.
    HRESULT status = (pending & PENDING_REASSIGNED) ? READ_STATUS_REASSIGNED : READ_STATUS_NEW_DATA;
    DWORD n = 0;
    if (m_pBlock) {
        n = length < static_cast<DWORD>(m_blockLength) ? length : static_cast<DWORD>(m_blockLength);
        std::memcpy(buffer, m_pBlock, n);
    } else if (buffer) {
        // With a flag raised but no block stored, the buffer is zeroed and the actual count is 0.
        std::memset(buffer, 0, length);
    }
    if (actual) *actual = n;
    m_pending = 0;
    return status;
}

// Reads from the HTTP reader and turns its codes into stream statuses. Bytes may arrive together
// with a not-yet status, so the caller has to look at the actual count as well.
HRESULT CVqUrlStream::ReadHttp(BYTE* buffer, LONGLONG position, DWORD length, DWORD* actual) {
    if (HoldsBlock()) {
        std::lock_guard<std::mutex> g(m_initLock);
        // The check is made under the lock, so of several first readers one runs init and the
        // others find it done. After a failed init the next read tries again.
        if (!m_pReader->Inited()) {
            HRESULT hr = m_pReader->init();
            if (FAILED(hr)) return hr;
        }
    }
    DWORD n = 0;
    HRESULT r = m_pReader->read(buffer, position, length, &n);
    SINK_TRACE(5, 1, "CHlsReader::read out hr:%d, lenReaded:%d, pos:%lld, lentoread:%d\n",
               static_cast<int>(r), static_cast<int>(n), position, static_cast<int>(length));
    if (actual) *actual = n;
    if (r == 0 || (r & 0xFF) == READ_STATUS_SEGMENT) {
        m_pReader->ClearNoData();
        // A short read still delivers its bytes. If 4096 were asked for and 1000 came, the status
        // is READ_STATUS_NOT_YET and the actual count is 1000.
        return n < length ? READ_STATUS_NOT_YET : r;
    }
    // The pause slows down callers that poll in a loop while nothing arrives.
    Ravo_Sleep(10);
    if (r == HTTP_READ_NOT_YET)
        return m_pReader->NoData() ? READ_STATUS_NO_DATA : READ_STATUS_NOT_YET;
    // These two codes are tested before the general check for negative values, so that ReadEnded
    // decides how the stream ends.
    if (r == HTTP_READ_FAILED || r == HTTP_READ_END) return ReadEnded(n);
    if (r < 0) return r;
    return m_pReader->NoData() ? READ_STATUS_NO_DATA : READ_STATUS_NOT_YET;
}

// Maps the session codes to stream statuses. The actual count is stored before the mapping, so it
// is valid for failures too.
HRESULT CVqUrlStream::ReadSession(BYTE* buffer, LONGLONG position, DWORD length, DWORD* actual,
                                  int flag) {
    DWORD n = 0;
    int s = m_pSession->Read(buffer, position, length, &n, flag);
    if (actual) *actual = n;
    switch (s) {
        case HREF_READ_OK:
            return READ_STATUS_ALL;
        case HREF_READ_ENDED:
            SINK_TRACE(5, 3,
                       "Hrefbroker::Read Ended (0x%x), hrTmp:%d, lenRead:%d, pos:%lld, "
                       "lenToRead:%d, RetryRead:%d, "
                       "MaxRetryRead:%d\n",
                       static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)), s,
                       static_cast<int>(n), position, static_cast<int>(length), m_readRetry,
                       m_settings.readRetryLimit);
            return ReadEnded(n);
        case HREF_READ_NO_DATA:
            return READ_STATUS_NOT_YET;
        // A stop is reported as a plain failure, without the trace event that read failures post.
        case HREF_READ_STOPPED:
        case HREF_READ_STOPPED_ALT:
            SINK_TRACE(5, 4,
                       "Hrefbroker::Read Stopped (0x%x), hrTmp:%d, lenRead:%d, pos:%lld, "
                       "lenToRead:%d, RetryRead:%d, "
                       "MaxRetryRead:%d\n",
                       static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)), s,
                       static_cast<int>(n), position, static_cast<int>(length), m_readRetry,
                       m_settings.readRetryLimit);
            return E_FAIL;
        case 1:
        case 2:
        case 6:
        case 7:
        case 9:
            SINK_TRACE(5, 2,
                       "Hrefbroker::Read Failed (0x%x), hrTmp:%d, lenRead:%d, pos:%lld, "
                       "lenToRead:%d, checkData:%d, "
                       "RetryRead:%d, MaxRetryRead:%d\n",
                       static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)), s,
                       static_cast<int>(n), position, static_cast<int>(length), m_bHadBlock ? 1 : 0,
                       m_readRetry, m_settings.readRetryLimit);
            // Once a block has been set, a failed read counts as missing data, so the caller can
            // wait for a new block rather than give up.
            if (m_bHadBlock) return READ_STATUS_NO_DATA;
            TracePostEvent(TRACE_EVENT_SESSION_READ_FAILED);
            return E_FAIL;
        // Codes not listed go to the caller unchanged.
        default:
            return static_cast<HRESULT>(s);
    }
}

// A pending block comes first, then the reader, then the session. The flag matters just for
// sessions.
HRESULT CVqUrlStream::ReadAt(BYTE* buffer, LONGLONG position, DWORD length, DWORD* actual,
                             int flag) {
    if (m_pending.load() != 0) {
        HRESULT status = DeliverBlock(buffer, length, actual);
        if (status != -2) return status;
    }
    if (m_pReader) return ReadHttp(buffer, position, length, actual);
    if (m_pSession) return ReadSession(buffer, position, length, actual, flag);
    return E_FAIL;
}

// A direct read from the reader that skips the pending block, the pause and the delayed init. A
// short read counts as READ_STATUS_ALL here, so the actual count is what tells the caller how much
// came.
HRESULT CVqUrlStream::ReadAtEx(BYTE* buffer, LONGLONG position, DWORD length, DWORD* actual) {
    if (!m_pReader) return E_FAIL;
    DWORD n = 0;
    HRESULT r = m_pReader->Inited() ? m_pReader->read(buffer, position, length, &n) : E_FAIL;
    if (actual) *actual = n;
    if (r == HTTP_READ_NOT_YET) return READ_STATUS_NOT_YET;
    // At the end, bytes already copied go through ReadEnded, while an end with nothing read is
    // READ_STATUS_ALL with a count of 0.
    if (r == HTTP_READ_FAILED || r == HTTP_READ_END) return n > 0 ? ReadEnded(n) : READ_STATUS_ALL;
    if (r == 0) return READ_STATUS_ALL;
    return E_FAIL;
}

LONGLONG CVqUrlStream::Size(LONGLONG* available) {
    if (available) *available = 0;
    LONGLONG total = 0;
    if (m_pReader) {
        // Before the delayed init there is no length to ask for, so the largest value is given and
        // the available count stays 0.
        if (HoldsBlock() && !m_pReader->Inited())
            total = kUnboundedSize;
        else
            total = m_pReader->Size(available);
        if (available)
            SINK_TRACE(4, 5, "CVqUrlStream::Size, total:%lld, available:%lld\n", total, *available);
        else
            SINK_TRACE(4, 6, "CVqUrlStream::Size, total:%lld\n", total);
    } else if (m_pSession) {
        m_pSession->Size(&total, available, 0);
        if (available)
            SINK_TRACE(4, 7, "Hrefbroker::Size (0x%x), total:%lld, available:%lld\n",
                       static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)), total, *available);
        else
            SINK_TRACE(4, 8, "Hrefbroker::Size (0x%x), total:%lld\n",
                       static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)), total);
    }
    return total;
}

// Answers for the HTTP reader alone; for a session it fails, and GetBaseDuration is the call that
// covers both.
HRESULT CVqUrlStream::GetDuration(LONGLONG* duration) {
    if (m_pReader && !HoldsBlock()) {
        m_pReader->GetDuration(duration);
        return S_OK;
    }
    return E_FAIL;
}

HRESULT CVqUrlStream::GetContentType(int* type) {
    if (!type) return E_POINTER;
    if (m_pReader) {
        *type = m_pReader->ContentKind();
        return S_OK;
    }
    if (m_pSession) {
        int kind = 0, sub = 0;
        m_pSession->GetMediaKind(&kind, &sub);
        *type = ContentTypeFromMediaKind(kind, sub);
        return S_OK;
    }
    return E_UNEXPECTED;
}

BYTE CVqUrlStream::IsLive() {
    // The conditional operator binds more loosely than the or, so either condition gives 1. A held
    // block makes the stream live whatever the reader says.
    if (m_pReader) return HoldsBlock() || m_pReader->IsLive() ? 1 : 0;
    if (m_pSession) return m_pSession->IsLive() != 0 ? 1 : 0;
    return 0;
}

HRESULT CVqUrlStream::SetOption(int code, int* value) {
    if (!m_pSession) return E_UNEXPECTED;
    // Code 1 sends the number itself in the pointer argument, with null read as 0, while code 2
    // forwards the caller's pointer.
    if (code == 1)
        return m_pSession->SetOption(
            SESSION_OPTION_16, reinterpret_cast<void*>(static_cast<intptr_t>(value ? *value : 0)));
    if (code == 2) return m_pSession->SetOption(SESSION_OPTION_32, value);
    return E_INVALIDARG;
}

// Returns S_OK even for an unknown index or when there is no source to receive the value.
HRESULT CVqUrlStream::SetStreamParameter(int index, int* value) {
    switch (index) {
        case STREAM_PARAM_LOCAL_ADDRESS: {
            int v = value ? *value : 0;
            // The address and the timeout are remembered, so they hold for the next Open as well.
            // The session is told just when the value changes.
            if (v != m_settings.localAddress) {
                m_settings.localAddress = v;
                if (m_pSession) m_pSession->SpecifyLocalIPAddress(v);
            }
            break;
        }
        case STREAM_PARAM_TIMEOUT: {
            // Null resets the timeout to -2. An open HTTP reader is not told; it gets the new
            // value at the next Open.
            int v = value ? *value : -2;
            if (v != m_settings.timeoutMs) {
                m_settings.timeoutMs = v;
                if (m_pSession) m_pSession->SetTimeout(v);
            }
            break;
        }
        case STREAM_PARAM_OPTION8:
            if (m_pSession) m_pSession->SetOption(SESSION_OPTION_8, value);
            break;
        // Unlike the address, this hint goes to the current session without being stored, so the
        // next Open uses the one from the settings again.
        case STREAM_PARAM_CONTENT_HINT:
            if (m_pSession) {
                MediaKindPair pair = MediaKindFromContentType(value ? *value : 0);
                m_pSession->SetOption(SESSION_OPTION_MEDIA_KIND, &pair);
            }
            break;
        case STREAM_PARAM_BANDWIDTH:
            if (m_pReader && value) m_pReader->SetBandWidth(*value);
            break;
        default:
            break;
    }
    return S_OK;
}

HRESULT CVqUrlStream::SetDataBlock(int length, const BYTE* data) {
    if (!data || length <= 0) return E_INVALIDARG;
    // An identical block returns S_FALSE and raises no flag, so setting the same data twice
    // doesn't deliver it twice.
    if (m_pBlock && m_blockLength == length &&
        std::memcmp(m_pBlock, data, static_cast<size_t>(length)) == 0)
        return S_FALSE;
    // The result goes to a local first, so a failed allocation does not overwrite the member with
    // null.
    BYTE* block = static_cast<BYTE*>(Ravo_Realloc(m_pBlock, static_cast<size_t>(length)));
    if (!block) return E_OUTOFMEMORY;
    std::memcpy(block, data, static_cast<size_t>(length));
    m_pBlock = block;
    m_blockLength = length;
    m_bHadBlock = true;
    // The flag goes up after the data and length are stored, because ReadAt acts on it. The or
    // keeps a reassignment flag that is already waiting.
    m_pending.fetch_or(PENDING_NEW_DATA);
    return S_OK;
}

HRESULT CVqUrlStream::GetCapabilities(int* caps) {
    if (!caps) return E_POINTER;
    if (m_pReader) {
        // A held block is tested first and reported as live. Otherwise a reader that is not live
        // can seek by time for a playlist and by byte for a plain resource.
        if (HoldsBlock())
            *caps = CAPS_LIVE;
        else if (m_pReader->IsHls())
            *caps = m_pReader->IsLive() ? CAPS_LIVE : CAPS_TIME_SEEK;
        else
            *caps = m_pReader->IsLive() ? CAPS_LIVE : CAPS_BYTE_STREAM;
        return S_OK;
    }
    if (m_pSession) {
        int seek = m_pSession->GetSeekType();
        *caps = seek == 0 ? CAPS_LIVE : seek == 2 ? CAPS_TIME_SEEK : CAPS_BYTE_STREAM;
        return S_OK;
    }
    return E_UNEXPECTED;
}

HRESULT CVqUrlStream::GetBaseDuration(LONGLONG* duration) {
    if (m_pReader) {
        if (!duration || HoldsBlock()) return E_FAIL;
        m_pReader->GetDuration(duration);
        return S_OK;
    }
    if (m_pSession) {
        if (!duration) return E_FAIL;
        LONGLONG ms = -1;
        int r = m_pSession->GetDuration(&ms);
        // Zero or negative means that the length is unknown, which is reported as a failure. A
        // length of 1500 ms becomes 15,000,000 units.
        if (r >= 0 && ms > 0) {
            *duration = ms * 10000;
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT CVqUrlStream::Seek(LONGLONG time, LONGLONG* resultTime, LONGLONG* resultPosition,
                           int* seekMode) {
    if (m_pReader) return m_pReader->Seek(time, resultTime, resultPosition, seekMode);
    if (m_pSession) {
        LONGLONG actual = 0;
        // Division drops the part below a millisecond: 15,005,000 becomes 1500 ms. The result is
        // the time the session really started at, which may differ from the one requested.
        if (m_pSession->Start(time / 10000, -1, &actual, nullptr, 17) < 0) return E_FAIL;
        if (resultTime) *resultTime = actual * 10000;
        // A session seeks by time and has no byte offset to report, so the position is 0.
        if (resultPosition) *resultPosition = 0;
        if (seekMode) *seekMode = 3;
        return S_OK;
    }
    return E_FAIL;
}

// Code 1 fills a list of bandwidths and code 2 stores one int, so the value must point to the
// matching type. Other codes return S_OK and leave it untouched.
HRESULT CVqUrlStream::GetParameter(int code, void* value) {
    if (code == 1) {
        if (!value) return E_INVALIDARG;
        if (!m_pReader) return E_FAIL;
        struct BandwidthList {
            int* values;
            int count;
        }* list = static_cast<BandwidthList*>(value);
        // The count is passed by address along with the caller's array.
        return m_pReader->GetBandWidths(&list->count, list->values);
    }
    if (code == 2) {
        if (!value) return E_INVALIDARG;
        // Plain resources have no playlist manager.
        if (!m_pReader || !m_pReader->IsHls()) return E_FAIL;
        int* out = static_cast<int*>(value);
        // A choice of -1 is returned as it is, without asking for the current bandwidth, which has
        // to be positive to be reported.
        if (m_pReader->BandwidthChoice() == -1) {
            *out = -1;
            return S_OK;
        }
        const int current = m_pReader->CurrentBandwidth();
        if (current <= 0) return E_FAIL;
        *out = current;
        return S_OK;
    }
    return S_OK;
}

// This call and StopStreaming act on the HTTP reader and do nothing for a session.
void CVqUrlStream::StartStreaming() {
    if (m_pReader) m_pReader->StartStreaming();
}

void CVqUrlStream::StopStreaming() {
    if (m_pReader) m_pReader->StopStreaming();
}
