// The IUnknown half of the test modules' class factories; each module's
// factory adds CreateInstance.
#pragma once

#include "lt_shared.h"
#include "testsupport/query_one.h"

template <class Derived>
class LtFactoryBase : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return testsupport::QueryOne<IClassFactory>(this, IID_IClassFactory, riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++ref_; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG n = --ref_;
        if (!n) delete static_cast<Derived*>(this);
        return n;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    ULONG ref_ = 1;
};
