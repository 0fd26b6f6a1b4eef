// The stream object behind IShelfbrowser: one stream job at a time.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "shelfbrowse/shelfbrowse.h"
#include "streaming_state.h"

namespace shelfbrowse {

class Shelfbrowser final : public IShelfbrowser {
public:
    Shelfbrowser() = default;
    HRESULT STDMETHODCALLTYPE Open(LPCWSTR url) override;
    HRESULT STDMETHODCALLTYPE Close() override;
    HRESULT STDMETHODCALLTYPE GetSize(ULONGLONG* size) override;
    HRESULT STDMETHODCALLTYPE Read(void* buffer, LONGLONG position, DWORD length,
                                   DWORD* read) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

private:
    ~Shelfbrowser();
    // Exits the job, lets running reads end, and closes it; a job that still
    // has reads inside is closed by the read that leaves last.
    HRESULT CloseJob(HSMIJOB job);
    void ReadDone();

    CStreamingState* listener_ = nullptr;
    std::atomic<HSMIJOB> job_{0};
    std::atomic<LONG> refs_{1};
    std::atomic<LONG> reads_{0};
    std::mutex parkedMu_;
    std::vector<HSMIJOB> parked_;
};

}  // namespace shelfbrowse
