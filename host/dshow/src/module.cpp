// The module's class objects: the filter mapper and the system device enumerator.
#include "dshow/guids.h"
#include "objects.h"

namespace dshow_rt {
namespace {

// One plain signature for both classes lets a single Factory serve them; the makers convert each
// typed interface pointer to IUnknown.
typedef IUnknown* (*Maker)();

IUnknown* MakeMapper() { return NewFilterMapper(); }
IUnknown* MakeDeviceEnum() { return NewDeviceEnum(); }

class Factory final : public RefCounted<IClassFactory> {
public:
    explicit Factory(Maker make) : make_(make) {}
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        IUnknown* object = make_();
        if (!object) return E_OUTOFMEMORY;
        HRESULT hr = object->QueryInterface(riid, ppv);
        // Drops the maker's own reference. If QueryInterface succeeded the count went from 1 to 2
        // and falls back to 1, held by the caller; if it failed the count reaches 0 and the object
        // is deleted.
        object->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    const Maker make_;
};

}  // namespace
}  // namespace dshow_rt

RAVO_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    dshow_rt::Maker make = nullptr;
    if (IsEqualGUID(clsid, CLSID_FilterMapper2))
        make = dshow_rt::MakeMapper;
    else if (IsEqualGUID(clsid, CLSID_SystemDeviceEnum))
        make = dshow_rt::MakeDeviceEnum;
    else
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) dshow_rt::Factory(make);
    if (!factory) return E_OUTOFMEMORY;
    HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}

// S_FALSE keeps the module loaded for good, which is why LockServer has no lock count to keep.
RAVO_EXPORT HRESULT DllCanUnloadNow() { return S_FALSE; }
