#include "test_support.h"

#include "interfaces/ravoparts.h"
#include "win32/time.h"

std::atomic<int> CountingAllocator::live{0};

static std::string KitPath(const char* name) {
    std::string path(BCKIT_DIR);
    path.append("/").append(name);
    return path;
}

// The temporary path string lasts until dlopen returns. RTLD_LOCAL keeps this module's symbols,
// such as its own g_RavoModule, from resolving references in modules loaded later.
KitModule::KitModule(const char* name)
    : handle_(dlopen(KitPath(name).c_str(), RTLD_NOW | RTLD_LOCAL)) {}

KitModule::~KitModule() {
    if (handle_) dlclose(handle_);
}

HRESULT KitModule::Create(IRavoledger* manager, REFCLSID clsid, REFIID riid, void** ppv) const {
    // The export is optional: a module that lacks it is used without a manager.
    if (auto set = Get<PFN_DllSetComManager>("DllSetComManager")) set(manager);
    auto getClassObject = Get<PFN_DllGetClassObject>("DllGetClassObject");
    if (!getClassObject) return E_FAIL;
    IClassFactory* factory = nullptr;
    HRESULT hr = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(nullptr, riid, ppv);
    factory->Release();
    return hr;
}

STDMETHODIMP FakeManager::QueryInterface(REFIID riid, void** ppv) {
    return testsupport::QueryOne<IRavoledger>(this, IID_IRavoledger, riid, ppv);
}

STDMETHODIMP FakeManager::CreateInstance(CLSID clsid, LPCWSTR, IUnknown* outer, DWORD context,
                                         REFIID riid, void** ppv) {
    ++creates;
    lastClsid = clsid;
    lastContext = context;
    *ppv = nullptr;
    if (clsid != CLSID_RavoMemoryAllocator || outer) return REGDB_E_CLASSNOTREG;
    HRESULT hr = S_OK;
    CountingAllocator* a = new CountingAllocator(&hr);
    // This reference keeps the allocator alive across the query. The release below deletes it if
    // construction or the query failed.
    a->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) hr = a->NonDelegatingQueryInterface(riid, ppv);
    a->NonDelegatingRelease();
    return hr;
}

FakeGraph::FakeGraph() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
FakeGraph::~FakeGraph() { CloseHandle(event_); }

STDMETHODIMP FakeGraph::QueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_IFilterGraph)
        *ppv = static_cast<IFilterGraph*>(this);
    else if (riid == IID_IMediaEventSink)
        *ppv = static_cast<IMediaEventSink*>(this);
    else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    return S_OK;
}

STDMETHODIMP FakeGraph::Notify(LONG code, LONG_PTR, LONG_PTR p2) {
    CAutoLock lock(&lock_);
    if (code == EC_COMPLETE) {
        completes_++;
        lastParam2_ = p2;
    }
    // Signals for any event code, so a waiter has to check the count again after waking.
    SetEvent(event_);
    return S_OK;
}

bool FakeGraph::WaitForCompletes(int count, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        if (completes() >= count) return true;
        // Unsigned subtraction stays right when the tick count wraps. With a timeout of 500 and
        // 200 already spent, the next wait is 300.
        DWORD spent = GetTickCount() - start;
        if (spent >= timeoutMs) return false;
        WaitForSingleObject(event_, timeoutMs - spent);
    }
}

int FakeGraph::completes() {
    CAutoLock lock(&lock_);
    return completes_;
}

LONG_PTR FakeGraph::lastParam2() {
    CAutoLock lock(&lock_);
    return lastParam2_;
}
