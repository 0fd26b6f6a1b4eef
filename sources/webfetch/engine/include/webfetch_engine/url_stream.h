// One opened URL of the URL source: routes every read to the HTTP reader
// (http://) or to a session object of the outside library (everything else),
// and can hold a data block that the next read hands over first.
#pragma once

#include <atomic>
#include <mutex>

#include "sourcecommon/async_stream.h"
#include "webfetch_engine/engine_env.h"
#include "webfetch_engine/hls_reader.h"

// The parameter block a stream copies from its filter.
struct VqStreamSettings {
    INT32 firstNoDataWarning = 60;   // seconds
    INT32 repeatNoDataWarning = 60;  // seconds
    INT32 localAddress = 0;
    INT32 timeoutMs = -2;  // -2: not set
    INT32 option128 = -2;
    INT32 readRetryLimit = 0;
    INT32 option2 = 0;
    INT32 contentTypeHint = 0;
    INT32 unused[4] = {};
};
static_assert(sizeof(VqStreamSettings) == 48);

// Indexes of SetStreamParameter.
enum StreamParameter : int {
    STREAM_PARAM_LOCAL_ADDRESS = 0,
    STREAM_PARAM_TIMEOUT = 4,
    STREAM_PARAM_OPTION8 = 5,
    STREAM_PARAM_CONTENT_HINT = 6,
    STREAM_PARAM_BANDWIDTH = 7,
};

// Session options the stream sends.
enum SessionOption : int {
    SESSION_OPTION_1 = 1,
    SESSION_OPTION_2 = 2,
    SESSION_OPTION_4 = 4,
    SESSION_OPTION_8 = 8,
    SESSION_OPTION_16 = 16,
    SESSION_OPTION_32 = 32,
    SESSION_OPTION_MEDIA_KIND = 64,
    SESSION_OPTION_128 = 128,
};

// Capability bits.
enum StreamCaps : int { CAPS_BYTE_STREAM = 0x100, CAPS_LIVE = 0x101, CAPS_TIME_SEEK = 0x302 };

// Pending flags of the data block.
enum PendingFlags : unsigned { PENDING_REASSIGNED = 1, PENDING_NEW_DATA = 2 };

class CVqUrlStream : public IAsyncStream {
public:
    static constexpr DWORD kLiveNoDataDefaultMs = 50000;

    CVqUrlStream(const VqStreamSettings& settings, std::recursive_mutex* streamLock,
                 const WebfetchEnv* env);
    ~CVqUrlStream() override;

    // IAsyncStream
    HRESULT ReadAt(BYTE* buffer, LONGLONG position, DWORD length, DWORD* actual, int flag) override;
    HRESULT ReadAtEx(BYTE* buffer, LONGLONG position, DWORD length, DWORD* actual) override;
    LONGLONG Size(LONGLONG* available) override;
    HRESULT GetDuration(LONGLONG* duration) override;
    HRESULT GetContentType(int* type) override;
    BYTE IsLive() override;
    LONG Alignment() override { return 1; }
    void Lock() override {}
    void Unlock() override {}
    HRESULT SetOption(int code, int* value) override;

    HRESULT Open(int id, const WCHAR* url, int* containerKind);
    void Close();
    HRESULT SetStreamParameter(int index, int* value);
    HRESULT SetDataBlock(int length, const BYTE* data);
    void MarkReassigned() { m_pending.fetch_or(PENDING_REASSIGNED); }
    HRESULT GetCapabilities(int* caps);
    HRESULT GetBaseDuration(LONGLONG* duration);
    HRESULT Seek(LONGLONG time, LONGLONG* resultTime, LONGLONG* resultPosition, int* seekMode);
    HRESULT GetParameter(int code, void* value);
    void StartStreaming();
    void StopStreaming();

    int Id() const { return m_id; }
    const WCHAR* Url() const { return m_url; }
    CHlsReader* HttpReader() const { return m_pReader; }
    IHrefhandler* Session() const { return m_pSession; }
    const VqStreamSettings& Settings() const { return m_settings; }
    void SetNoDataWarnings(int first, int repeat) {
        m_settings.firstNoDataWarning = first;
        m_settings.repeatNoDataWarning = repeat;
    }

    CVqUrlStream(const CVqUrlStream&) = delete;
    CVqUrlStream& operator=(const CVqUrlStream&) = delete;

private:
    bool HoldsBlock() const { return m_pBlock != nullptr; }
    HRESULT DeliverBlock(BYTE* buffer, DWORD length, DWORD* actual);
    HRESULT ReadHttp(BYTE* buffer, LONGLONG position, DWORD length, DWORD* actual);
    HRESULT ReadSession(BYTE* buffer, LONGLONG position, DWORD length, DWORD* actual, int flag);
    DWORD OpenLimitMs() const;

    VqStreamSettings m_settings;
    std::recursive_mutex* m_pStreamLock;
    WebfetchEnv m_env;
    CHlsReader* m_pReader = nullptr;
    IHrefhandler* m_pSession = nullptr;
    int m_id = 0;
    WCHAR* m_url = nullptr;
    BYTE* m_pBlock = nullptr;
    int m_blockLength = 0;
    bool m_bHadBlock = false;
    std::atomic<unsigned> m_pending{0};
    int m_readRetry = 0;
    std::mutex m_initLock;
};
