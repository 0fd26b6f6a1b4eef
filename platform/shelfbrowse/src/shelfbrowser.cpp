/*
 * Runs one stream job at a time and lets reads on other threads overlap with closing it. Open
 * publishes the job in job_ once it has started; Open, Close and the last Release take it out
 * again with an exchange, so a job is closed by one caller only. CloseJob waits a limited time for
 * running reads and otherwise parks the job, which ReadDone closes later.
 */
#include "shelfbrowser.h"

#include "win32/sync.h"
#include "win32/time.h"

namespace shelfbrowse {
namespace {
constexpr DWORD kWaitMs = 3000;
constexpr DWORD kPollMs = 10;
constexpr int kParamA = 61;
constexpr int kParamB = 72;
}  // namespace

Shelfbrowser::~Shelfbrowser() {
    // The jobs were given the listener at creation, so they are closed before it is deleted.
    for (HSMIJOB job : parked_) smiCloseStreamJob(job);
    delete listener_;
}

HRESULT Shelfbrowser::Open(LPCWSTR url) {
    if (!url) return E_POINTER;
    if (!listener_) {
        listener_ = new (std::nothrow) CStreamingState;
        if (!listener_) return E_OUTOFMEMORY;
    }
    listener_->Reset();
    if (HSMIJOB old = job_.exchange(0)) CloseJob(old);
    HSMIJOB job = 0;
    HRESULT hr = smiInitStreamJob(&job, url, 0, listener_);
    if (FAILED(hr)) return hr;
    if (job) {
        smiParameterOperate(job, kParamA, 1);
        smiParameterOperate(job, kParamB, 2);
        smiNoteReadyToPlay(job);
        HRESULT started = smiStartStreamJob(job);
        if (FAILED(started)) {
            // This job was never stored in job_, so no read can be using it and it is closed
            // without waiting.
            smiCloseStreamJob(job);
            return started;
        }
        job_.store(job);
    }
    return hr;
}

HRESULT Shelfbrowser::CloseJob(HSMIJOB job) {
    smiExitStreamJob(job);
    DWORD start = GetTickCount();
    while (reads_.load() > 0 && GetTickCount() - start < kWaitMs) Sleep(kPollMs);
    {
        std::lock_guard<std::mutex> lk(parkedMu_);
        // Checked again under the lock. A read lowers the count before it takes this lock, so the
        // one that reaches zero after this check finds the job parked.
        if (reads_.load() > 0) {
            try {
                parked_.push_back(job);
                return S_OK;
            } catch (...) {
                // No room to park it: the library keeps the job alive for the read.
            }
        }
    }
    return smiCloseStreamJob(job);
}

void Shelfbrowser::ReadDone() {
    if (reads_.fetch_sub(1) != 1) return;
    std::vector<HSMIJOB> closing;
    {
        std::lock_guard<std::mutex> lk(parkedMu_);
        closing.swap(parked_);
    }
    for (HSMIJOB job : closing) smiCloseStreamJob(job);
}

HRESULT Shelfbrowser::Close() {
    HRESULT hr = S_OK;
    if (HSMIJOB job = job_.exchange(0)) hr = CloseJob(job);
    if (listener_) listener_->Reset();
    return hr;
}

HRESULT Shelfbrowser::GetSize(ULONGLONG* size) {
    if (!size) return E_POINTER;
    HSMIJOB job = job_.load();
    if (!job) return E_UNEXPECTED;
    LONGLONG total = 0;
    HRESULT hr = smiGetDataSize(job, &total, nullptr);
    DWORD start = GetTickCount();
    // Waiting ends early when Close clears job_; after three seconds the caller gets the last
    // answer.
    while (hr == SMI_E_NOT_YET_AVAILABLE && job_.load() != 0 && GetTickCount() - start < kWaitMs) {
        Sleep(kPollMs);
        hr = smiGetDataSize(job, &total, nullptr);
    }
    if (SUCCEEDED(hr)) *size = static_cast<ULONGLONG>(total);
    return hr;
}

HRESULT Shelfbrowser::Read(void* buffer, LONGLONG position, DWORD length, DWORD* read) {
    // This reference keeps the object alive if the caller's last one is released during the read.
    AddRef();
    reads_.fetch_add(1);  // counted before the job is looked at, so Close waits for us
    HRESULT hr;
    HSMIJOB job = job_.load();
    if (!job) {
        hr = E_UNEXPECTED;
    } else {
        hr = smiReadData(job, buffer, position, length, read);
        if (hr == SMI_READ_FAILED || hr == 6) hr = E_FAIL;
    }
    // Must come before Release, which may delete the object; its Close would also wait for this
    // very read.
    ReadDone();
    Release();
    return hr;
}

ULONG Shelfbrowser::AddRef() { return static_cast<ULONG>(refs_.fetch_add(1) + 1); }

ULONG Shelfbrowser::Release() {
    LONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) {
        Close();
        delete this;
    }
    return static_cast<ULONG>(left);
}

}  // namespace shelfbrowse

RAVO_EXPORT IShelfbrowser* CreateShelfbrowser() {
    return new (std::nothrow) shelfbrowse::Shelfbrowser;
}
