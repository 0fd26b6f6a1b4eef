// Shared pieces of the base-class tests: loading kit modules and a fake
// component manager that hands out memory allocators.
#pragma once

#include <dlfcn.h>

#include <atomic>
#include <string>

#include "baseclasses/streams.h"
#include "kit_interfaces.h"
#include "testsupport/query_one.h"
#include "testsupport/stub_ledger.h"

// A kit module loaded for one test, with its own copy of every global.
class KitModule {
public:
    explicit KitModule(const char* name);
    ~KitModule();
    bool loaded() const { return handle_ != nullptr; }
    template <class F>
    F Get(const char* symbol) const {
        return reinterpret_cast<F>(handle_ ? dlsym(handle_, symbol) : nullptr);
    }
    // Binds the module to a manager and creates one of its objects.
    HRESULT Create(IRavoledger* manager, REFCLSID clsid, REFIID riid, void** ppv) const;

private:
    void* handle_;
};

// Allocators handed out by the fake manager; counts the live ones.
class CountingAllocator : public CMemAllocator {
public:
    CountingAllocator(HRESULT* phr) : CMemAllocator(NAME("counting allocator"), nullptr, phr) {
        ++live;
    }
    ~CountingAllocator() override { --live; }
    static std::atomic<int> live;
};

class FakeManager : public testsupport::StubLedger {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++ref_; }
    STDMETHODIMP_(ULONG) Release() override { return --ref_; }  // lives on the test's stack
    STDMETHODIMP CreateInstance(CLSID clsid, LPCWSTR name, IUnknown* outer, DWORD context,
                                REFIID riid, void** ppv) override;

    std::atomic<int> creates{0};
    CLSID lastClsid = GUID_NULL;
    DWORD lastContext = 0;

private:
    std::atomic<ULONG> ref_{1};
};

// A graph stand-in that filters join: collects the events they send.
class FakeGraph final : public IFilterGraph, public IMediaEventSink {
public:
    FakeGraph();
    ~FakeGraph();
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }
    STDMETHODIMP Notify(LONG code, LONG_PTR p1, LONG_PTR p2) override;

    // Waits (at most timeoutMs) until `count` EC_COMPLETE events have arrived.
    bool WaitForCompletes(int count, DWORD timeoutMs);
    int completes();
    LONG_PTR lastParam2();

private:
    CCritSec lock_;
    HANDLE event_;
    int completes_ = 0;
    LONG_PTR lastParam2_ = 0;
};

// Reference count of an interface pointer, read by AddRef and Release.
inline ULONG RefCount(IUnknown* p) {
    p->AddRef();
    return p->Release();
}
