// The byte stream over one stream job of the outside network library, as the
// stream-job sources read it. The library's codes come back unchanged.
#pragma once

#include <atomic>

#include "sourcecommon/async_stream.h"
#include "wirewarden/wirewarden.h"

namespace streamjob {

class CVqUrlStream : public IAsyncStream {
public:
    CVqUrlStream() = default;
    ~CVqUrlStream() override;  // closes the job
    CVqUrlStream(const CVqUrlStream&) = delete;
    CVqUrlStream& operator=(const CVqUrlStream&) = delete;

    virtual HRESULT GetMediaHeader(void* buffer, INT_PTR value);
    virtual HRESULT SetReadPosition(LONGLONG position);
    virtual HRESULT ReadData(BYTE* buffer, LONGLONG position, DWORD length, DWORD* actual);
    virtual HRESULT ReadDataNow(BYTE* buffer, LONGLONG position, DWORD length, DWORD* actual);

    // IAsyncStream
    HRESULT ReadAt(BYTE* buffer, LONGLONG position, DWORD length, DWORD* actual, int flag) override;
    HRESULT ReadAtEx(BYTE* buffer, LONGLONG position, DWORD length, DWORD* actual) override;
    LONGLONG Size(LONGLONG* available) override;
    HRESULT GetDuration(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT GetContentType(int*) override { return E_NOTIMPL; }
    BYTE IsLive() override { return 0; }
    LONG Alignment() override { return 1; }
    void Lock() override {}
    void Unlock() override {}
    HRESULT SetOption(int, int*) override { return E_NOTIMPL; }

    // Closes the job held, inits a new one and sets parameter 61 to 1.
    HRESULT Init(LPCWSTR url, DWORD flags, IStreamingState* listener);
    // The URL source's Load sequence: Init with no flags and no listener,
    // parameter 11 = 5, preprocess, start; the first failure is returned.
    HRESULT Open(LPCWSTR url, int* kind, int* subKind);
    void Close();
    HSMIJOB Job() const { return m_job.load(); }

private:
    // Closed handles are refused by the library, so a read racing a close
    // gets a failure instead of touching a freed job.
    std::atomic<HSMIJOB> m_job{0};
};

// Parameters the sources set themselves.
enum StreamJobParameter : int {
    STREAMJOB_PARAM_TIMEOUT = SMI_PARAM_TIMEOUT,
    STREAMJOB_PARAM_NETWORK_KIND = 11,
    STREAMJOB_PARAM_FLAGS = SMI_PARAM_FLAGS,
    STREAMJOB_PARAM_TIME_SINK = SMI_PARAM_TIME_SINK,
    STREAMJOB_PARAM_MONITOR = 51,
    STREAMJOB_PARAM_SOURCE_READY = 61,
};

// Library read codes as the synchronous reads answer them.
HRESULT MapSyncReadCode(HRESULT code);

}  // namespace streamjob
