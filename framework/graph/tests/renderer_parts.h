// Scripted renderer interfaces that a test attaches to a mock filter:
// seeking that records what it was told, frame counts, the frame-step
// property set.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "mock_filter.h"

// Reference counting goes to the owning filter.
#define RENDERER_PART_IUNKNOWN                                         \
    MockFilter* owner = nullptr;                                       \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {    \
        return owner->QueryInterface(riid, ppv);                       \
    }                                                                  \
    STDMETHODIMP_(ULONG) AddRef() override { return owner->AddRef(); } \
    STDMETHODIMP_(ULONG) Release() override { return owner->Release(); }

// Records each seek and rate change with scripted answers. Tests set the public fields before the
// call; the lock covers SetPositions and SetRate, while GetRate and direct field access go without
// it.
struct ScriptSeeking final : IMediaSeeking {
    RENDERER_PART_IUNKNOWN
    STDMETHODIMP GetCapabilities(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP CheckCapabilities(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP IsFormatSupported(const GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryPreferredFormat(GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTimeFormat(GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP IsUsingTimeFormat(const GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP SetTimeFormat(const GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetDuration(LONGLONG* d) override {
        *d = 90000000;
        return S_OK;
    }
    STDMETHODIMP GetStopPosition(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentPosition(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP SetPositions(LONGLONG* current, DWORD flags, LONGLONG*, DWORD) override {
        std::lock_guard<std::mutex> hold(lock);
        // Recorded before any answer is chosen, so failed seeks show up too. A null position is
        // noted as -1, and the filter's state at that moment shows whether the graph paused or
        // stopped it first.
        seeks.push_back({current ? *current : -1, flags, owner->state.load()});
        // Imitates a renderer that moves the target: with writeBack 500, a seek to 700 is recorded
        // as 700 and the caller reads back 500. A negative writeBack leaves the caller's value
        // alone.
        if (current && writeBack >= 0) *current = writeBack;
        // Runs with the lock held, so the hook must not call SetPositions or SetRate on this
        // object, which would deadlock.
        if (onSeek) onSeek();
        return seekResult;
    }
    STDMETHODIMP GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetRate(double r) override {
        std::lock_guard<std::mutex> hold(lock);
        rates.push_back(r);
        // A scripted failure lasts for one call. With rateResult E_FAIL and rate 1.0, SetRate(2.0)
        // fails and rate stays 1.0; a following SetRate(1.0) succeeds, and rates holds 2.0 and
        // 1.0.
        HRESULT hr = rateResult;
        if (SUCCEEDED(hr)) rate = r;
        rateResult = S_OK;  // the rate given back afterwards is taken
        return hr;
    }
    STDMETHODIMP GetRate(double* r) override {
        *r = rate;
        return S_OK;
    }
    STDMETHODIMP GetPreroll(LONGLONG*) override { return E_NOTIMPL; }

    struct Seek {
        LONGLONG current;
        DWORD flags;
        FILTER_STATE stateSeen;
    };
    std::mutex lock;
    std::vector<Seek> seeks;
    std::vector<double> rates;
    double rate = 1.0;
    LONGLONG writeBack = -1;
    HRESULT seekResult = S_OK;
    std::function<void()> onSeek;  // what the seek does to the filter, e.g. a flush
    HRESULT rateResult = S_OK;
};

// Stands apart from the filter, with a QueryInterface and constant counts of its own. No release
// ever deletes it, so the test must keep it alive while the graph can reach it.
struct FakeQualProp final : IQualProp {
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IQualProp) {
            *ppv = static_cast<IQualProp*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }  // lives on the test's stack
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP get_FramesDroppedInRenderer(int* n) override {
        *n = dropped;
        // The count is written even when countResult is a failure, so a test can tell whether the
        // caller heeds the result.
        return countResult;
    }
    STDMETHODIMP get_FramesDrawn(int* n) override {
        *n = drawn;
        return countResult;
    }
    STDMETHODIMP get_AvgFrameRate(int*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Jitter(int*) override { return E_NOTIMPL; }
    STDMETHODIMP get_AvgSyncOffset(int*) override { return E_NOTIMPL; }
    STDMETHODIMP get_DevSyncOffset(int*) override { return E_NOTIMPL; }
    int drawn = 0;
    int dropped = 0;
    HRESULT countResult = S_OK;
};

// Logs property writes without looking at the property set's GUID, so a test sees the id and value
// but not which set was named.
struct FrameStepSet final : IKsPropertySet {
    RENDERER_PART_IUNKNOWN
    STDMETHODIMP Set(REFGUID, DWORD id, LPVOID, DWORD, LPVOID data, DWORD size) override {
        std::lock_guard<std::mutex> hold(lock);
        // The data is read only if it is exactly one DWORD in size; a null pointer or another size
        // is logged as 0 frames, the same as a real 0.
        calls.push_back({id, data && size == sizeof(DWORD) ? *static_cast<DWORD*>(data) : 0});
        // Id 1 gets stepResult, id 2 cancelResult and every other id canStepResult.
        return id == 1 ? stepResult : id == 2 ? cancelResult : canStepResult;
    }
    STDMETHODIMP Get(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD, DWORD*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP QuerySupported(REFGUID, DWORD, DWORD*) override { return E_NOTIMPL; }
    struct Call {
        DWORD id;
        DWORD frames;
    };
    // Returns a copy made under the lock, so a test can inspect it while another thread is still
    // adding calls.
    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> hold(lock);
        return calls;
    }
    std::mutex lock;
    std::vector<Call> calls;
    HRESULT stepResult = S_OK;
    HRESULT cancelResult = S_OK;
    HRESULT canStepResult = S_OK;
};

// Makes the filter answer the given parts (any may be null) before its own.
inline void AttachParts(MockFilter* filter, ScriptSeeking* seeking, FrameStepSet* step) {
    // The owner is set before the hook is installed, since a part found through the hook forwards
    // its AddRef there at once.
    if (seeking) seeking->owner = filter;
    if (step) step->owner = filter;
    // Replaces an earlier hook, so attach both parts in one call. The lambda keeps bare pointers,
    // so the parts must outlive their use through the filter; for other interfaces it answers
    // null.
    filter->extraInterface = [seeking, step](REFIID riid) -> IUnknown* {
        if (seeking && riid == IID_IMediaSeeking) return seeking;
        if (step && riid == IID_IKsPropertySet) return step;
        return nullptr;
    };
}
