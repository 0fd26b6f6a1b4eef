// A plain object that counts the live instances of its module.
#pragma once

#include "lt_shared.h"

class LtObject final : public IUnknown {
public:
    // The counter is borrowed and must outlive the object, because the last Release writes to it.
    explicit LtObject(LONG* live) : live_(live) { __atomic_add_fetch(live_, 1, __ATOMIC_SEQ_CST); }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown) return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override {
        return __atomic_add_fetch(&ref_, 1, __ATOMIC_SEQ_CST);
    }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG n = __atomic_sub_fetch(&ref_, 1, __ATOMIC_SEQ_CST);
        if (n == 0) {
            // The count has to drop before the delete, since live_ is a member. The return below
            // reads only the local n.
            __atomic_sub_fetch(live_, 1, __ATOMIC_SEQ_CST);
            delete this;
        }
        return n;
    }

private:
    // Private, so that an object can end only through Release and cannot be made on the stack.
    ~LtObject() = default;
    LONG* live_;
    ULONG ref_ = 1;
};
