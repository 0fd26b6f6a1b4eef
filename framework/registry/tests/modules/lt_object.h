// A plain object that counts the live instances of its module.
#pragma once

#include "lt_shared.h"

class LtObject final : public IUnknown {
public:
    explicit LtObject(LONG* live) : live_(live) { ++*live_; }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown) return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++ref_; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG n = --ref_;
        if (n == 0) {
            --*live_;
            delete this;
        }
        return n;
    }

private:
    ~LtObject() = default;
    LONG* live_;
    ULONG ref_ = 1;
};
