// The stream-job calls.
#include <memory>

#include "com/com.h"
#include "job.h"
#include "local_source.h"
#include "net_common.h"
#include "remote_source.h"

using namespace wirewarden;

// The local shared_ptr keeps the job alive for the whole call, even if another thread closes the
// handle meanwhile. It declares job and may return, so it stands once at the top of a function.
#define WITH_JOB(handle)                        \
    std::shared_ptr<Job> job = FindJob(handle); \
    if (!job) return E_HANDLE

// Only builds the job: a remote transfer begins with smiStartStreamJob or the first read that
// needs one. The caller gets a handle only when every step worked, and 0 otherwise.
RAVO_EXPORT HRESULT smiInitStreamJob(HSMIJOB* out, LPCWSTR url, DWORD, IStreamingState* listener) {
    if (!out) return E_POINTER;
    *out = 0;
    if (!url) return E_POINTER;
    Target target = Classify(url);
    std::shared_ptr<Source> source;
    if (target.kind == UrlKind::Local) {
        std::unique_ptr<Source> local;
        HRESULT hr = LocalSource::Open(target.location, &local);
        if (FAILED(hr)) return hr;
        source = std::move(local);
    } else if (target.kind == UrlKind::Remote) {
        source = RemoteSource::Create(target.location, listener);
        if (!source) return E_OUTOFMEMORY;
    } else {
        return kUnknownProtocol;
    }
    auto job = std::shared_ptr<Job>(new (std::nothrow) Job(source, listener));
    // On this or a later failure the shared pointers release the source.
    if (!job) return E_OUTOFMEMORY;
    HSMIJOB h = AddJob(job);
    if (!h) return E_OUTOFMEMORY;
    *out = h;
    return S_OK;
}

RAVO_EXPORT HRESULT smiParameterOperate(HSMIJOB handle, int code, INT_PTR value) {
    WITH_JOB(handle);
    return job->Parameter(code, value);
}

RAVO_EXPORT HRESULT smiPreprocessStreamJob(HSMIJOB handle, int* kind, int* subKind) {
    WITH_JOB(handle);
    return job->Preprocess(kind, subKind);
}

RAVO_EXPORT HRESULT smiStartStreamJob(HSMIJOB handle) {
    WITH_JOB(handle);
    return job->source().Start(job->TimeoutMs());
}

RAVO_EXPORT HRESULT smiStopStreamJob(HSMIJOB handle) {
    WITH_JOB(handle);
    return job->source().Stop();
}

RAVO_EXPORT HRESULT smiSpeedupStreamJob(HSMIJOB handle) {
    WITH_JOB(handle);
    return S_OK;  // transfers already run as fast as the window lets them
}

RAVO_EXPORT HRESULT smiIsReadyToOutput(HSMIJOB handle) {
    WITH_JOB(handle);
    // S_FALSE is also a success code, so callers must compare with S_OK and not use SUCCEEDED.
    return job->source().Ready() ? S_OK : S_FALSE;
}

RAVO_EXPORT HRESULT smiNoteReadyToPlay(HSMIJOB handle) {
    WITH_JOB(handle);
    job->NoteReadyToPlay();
    return S_OK;
}

RAVO_EXPORT HRESULT smiIsStreamingLost(HSMIJOB handle) {
    WITH_JOB(handle);
    // Answers as smiIsReadyToOutput does: S_OK when the condition holds.
    return job->source().Lost() ? S_OK : S_FALSE;
}

RAVO_EXPORT HRESULT smiExitStreamJob(HSMIJOB handle) {
    WITH_JOB(handle);
    // Releases running reads but leaves the handle in place; it still has to be closed.
    job->source().Exit();
    return S_OK;
}

RAVO_EXPORT HRESULT smiCloseStreamJob(HSMIJOB handle) {
    std::shared_ptr<Job> job = TakeJob(handle);
    if (!job) return E_HANDLE;
    // Reads still inside the job keep it alive; Shutdown makes them return.
    job->source().Shutdown();
    return S_OK;
}

RAVO_EXPORT HRESULT smiReadData(HSMIJOB handle, void* buffer, LONGLONG position, DWORD length,
                                DWORD* read) {
    // Cleared before the handle is looked up, so a bad handle also reports 0 bytes.
    if (read) *read = 0;
    WITH_JOB(handle);
    return job->Read(buffer, position, length, read, true);
}

RAVO_EXPORT HRESULT smiReadDataNow(HSMIJOB handle, void* buffer, LONGLONG position, DWORD length,
                                   DWORD* read) {
    if (read) *read = 0;
    WITH_JOB(handle);
    // The last argument is the only difference from smiReadData: false asks for what is there now,
    // without waiting.
    return job->Read(buffer, position, length, read, false);
}

RAVO_EXPORT HRESULT smiSetReadPosition(HSMIJOB handle, LONGLONG position) {
    WITH_JOB(handle);
    // Rejected here, so the job's cursor keeps its old value.
    if (position < 0) return E_INVALIDARG;
    job->SetCursor(position);
    return S_OK;
}

RAVO_EXPORT HRESULT smiGetDataSize(HSMIJOB handle, LONGLONG* total, LONGLONG* buffered) {
    WITH_JOB(handle);
    return job->source().Size(total, buffered);
}

RAVO_EXPORT HRESULT smiGetMediaHeader(HSMIJOB handle, void* buffer, INT_PTR size) {
    WITH_JOB(handle);
    return job->MediaHeader(buffer, size);
}

RAVO_EXPORT HRESULT smiSeekStreamTime(HSMIJOB handle, double milliseconds) {
    WITH_JOB(handle);
    HRESULT hr = job->source().SeekTime(milliseconds);
    // After a time seek, positions count from the new start, so the cursor goes back to 0. If the
    // seek fails, it stays where it was.
    if (SUCCEEDED(hr)) job->SetCursor(0);
    return hr;
}
