// A reference clock whose time the test sets.
#pragma once

#include <atomic>

#include "dshow/dshow.h"

namespace testsupport {

class FakeClock final : public IReferenceClock {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IReferenceClock) {
            *ppv = static_cast<IReferenceClock*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }  // lives on the test's stack
    STDMETHODIMP GetTime(REFERENCE_TIME* t) override {
        if (!t) return E_POINTER;
        *t = now;
        ++reads;
        return timeResult;
    }
    STDMETHODIMP AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Unadvise(DWORD_PTR) override { return E_NOTIMPL; }

    std::atomic<REFERENCE_TIME> now{0};
    std::atomic<HRESULT> timeResult{S_OK};
    std::atomic<ULONG> refs{1};   // the test's own
    std::atomic<ULONG> reads{0};  // GetTime calls: a worker that reads twice has seen a new time
};

}  // namespace testsupport
