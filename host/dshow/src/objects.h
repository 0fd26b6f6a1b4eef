// The COM objects of the host's filter registration.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "com/propbag.h"
#include "dshow/mapper.h"

namespace dshow_rt {

// IUnknown counting for objects with one interface besides IUnknown.
template <class Itf>
class RefCounted : public Itf {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, __uuidof(Itf))) {
            *ppv = static_cast<Itf*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

protected:
    virtual ~RefCounted() = default;

private:
    std::atomic<ULONG> refs_{1};
};

// A moniker over one instance key of a category: "@device:sw:{category}\instance".
IMoniker* NewDeviceMoniker(REFGUID category, const std::u16string& instance);
// An enumerator that takes over the references of the monikers.
IEnumMoniker* NewMonikerEnum(std::vector<IMoniker*> monikers);
// A property bag over the values of a registry key (HKEY_CLASSES_ROOT).
IPropertyBag* NewRegistryBag(const std::u16string& keyPath);

IFilterMapper2* NewFilterMapper();
ICreateDevEnum* NewDeviceEnum();

}  // namespace dshow_rt
