// The stream over a stream job.
#include "sourcecommon/stream_job.h"

namespace streamjob {

// Owns at most one stream job handle and forwards reads, positioning and size queries to it. Init
// replaces any earlier job with a new one, and Open also sets the network kind, preprocesses the
// job and starts it. The handle is atomic, and Close swaps it for zero before closing the job.
CVqUrlStream::~CVqUrlStream() { Close(); }

void CVqUrlStream::Close() {
    // The exchange lets only one of several simultaneous callers see the handle, so a job is not
    // closed twice.
    HSMIJOB job = m_job.exchange(0);
    if (job) smiCloseStreamJob(job);
}

HRESULT CVqUrlStream::Init(LPCWSTR url, DWORD flags, IStreamingState* listener) {
    Close();
    HSMIJOB job = 0;
    HRESULT hr = smiInitStreamJob(&job, url, flags, listener);
    if (FAILED(hr)) return hr;
    m_job.store(job);
    // The result of this call is ignored, and Init returns the code of smiInitStreamJob.
    smiParameterOperate(job, STREAMJOB_PARAM_SOURCE_READY, 1);
    return hr;
}

// The steps run in order and the first failure ends them. A job that got past Init stays held
// until Close, another Init or the destructor.
HRESULT CVqUrlStream::Open(LPCWSTR url, int* kind, int* subKind) {
    HRESULT hr = Init(url, 0, nullptr);
    if (FAILED(hr)) return hr;
    HSMIJOB job = Job();
    hr = smiParameterOperate(job, STREAMJOB_PARAM_NETWORK_KIND, 5);
    if (FAILED(hr)) return hr;
    hr = smiPreprocessStreamJob(job, kind, subKind);
    if (FAILED(hr)) return hr;
    return smiStartStreamJob(job);
}

HRESULT CVqUrlStream::GetMediaHeader(void* buffer, INT_PTR value) {
    return smiGetMediaHeader(Job(), buffer, value);
}

HRESULT CVqUrlStream::SetReadPosition(LONGLONG position) {
    return smiSetReadPosition(Job(), position);
}

HRESULT CVqUrlStream::ReadData(BYTE* buffer, LONGLONG position, DWORD length, DWORD* actual) {
    // A local count lets the caller pass null for actual, and the count is handed over even when
    // the read fails.
    DWORD n = 0;
    HRESULT hr = smiReadData(Job(), buffer, position, length, &n);
    if (actual) *actual = n;
    return hr;
}

HRESULT CVqUrlStream::ReadDataNow(BYTE* buffer, LONGLONG position, DWORD length, DWORD* actual) {
    DWORD n = 0;
    HRESULT hr = smiReadDataNow(Job(), buffer, position, length, &n);
    if (actual) *actual = n;
    return hr;
}

HRESULT CVqUrlStream::ReadAt(BYTE* buffer, LONGLONG position, DWORD length, DWORD* actual, int) {
    return ReadData(buffer, position, length, actual);
}

HRESULT CVqUrlStream::ReadAtEx(BYTE* buffer, LONGLONG position, DWORD length, DWORD* actual) {
    return ReadDataNow(buffer, position, length, actual);
}

LONGLONG CVqUrlStream::Size(LONGLONG* available) {
    LONGLONG total = 0;
    if (available) *available = 0;
    smiGetDataSize(Job(), &total, available);
    return total;
}

// Folds the synchronous read codes into HRESULTs: 5 becomes E_FAIL and 6 becomes
// READ_STATUS_NOT_YET, while an unlisted code passes through unchanged.
HRESULT MapSyncReadCode(HRESULT code) {
    switch (code) {
        case SMI_READ_OK:
            return S_OK;
        case SMI_READ_FAILED:
        case 5:
        case 7:
        case 8:
            return E_FAIL;
        case SMI_READ_END:
            return READ_STATUS_ENDED;
        case SMI_READ_NOTHING:
        case 6:
            return READ_STATUS_NOT_YET;
        default:
            return code;
    }
}

}  // namespace streamjob
