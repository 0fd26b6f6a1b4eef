// A minimal in-process server: one class whose objects answer IUnknown.
#include <atomic>
#include <new>

#include "test_server.h"

namespace {

// Lives on the heap and is born with one reference, which belongs to whoever created it.
class Object final : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (!IsEqualGUID(riid, IID_IUnknown)) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is kept in a local because refs_ no longer exists after the delete.
        ULONG n = --refs_;
        if (!n) delete this;
        return n;
    }

private:
    std::atomic<ULONG> refs_{1};
};

// The one factory is a global object, so its lifetime does not depend on references: AddRef and
// Release return fixed numbers and nothing is deleted.
class Factory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IClassFactory)) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = this;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* o = new (std::nothrow) Object();
        if (!o) return E_OUTOFMEMORY;
        // QueryInterface adds the caller's reference and Release drops the initial one. On success
        // the count goes 1, 2, 1; for an unsupported interface it goes from 1 to 0 and the object
        // is deleted.
        HRESULT hr = o->QueryInterface(riid, ppv);
        o->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

// The class is checked before the interface, and the output is null on either failure.
RAVO_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualGUID(clsid, CLSID_ComTestObject)) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, ppv);
}
