// Per-thread COM initialisation and creation of in-process servers.
#include "com/runtime.h"
#include "win32/module.h"

namespace {

// The thread's nesting count and the model of its first call.
thread_local int t_initCount = 0;
// Meaningful only while t_initCount is above 0; once the count is back to 0, the next
// initialisation may choose another model.
thread_local DWORD t_model = 0;

// Classes the host itself serves when the registry names no server.
struct SystemClass {
    GUID clsid;
    const char* module;
};
// Searched only after the registry, so a registered server takes precedence over these entries.
constexpr SystemClass kSystemClasses[] = {
    // CLSID_FilterMapper2
    {{0xCDA42200, 0xBD88, 0x11D0, {0xBD, 0x4E, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}},
     "host_dshow_rt.dll"},
    // CLSID_SystemDeviceEnum
    {{0x62BE5D10, 0x60EB, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}},
     "host_dshow_rt.dll"},
};

typedef HRESULT (*PFN_GetClassObject)(REFCLSID, REFIID, LPVOID*);

// Keeps the loaded count at one per module: COM holds a server for the
// life of the process.
HMODULE LoadServer(const WCHAR* path, const char* systemName) {
    // Taken before loading, to tell a first load from a repeated one. The first load of a path
    // finds null here and keeps its reference; a second finds the same handle and gives the extra
    // reference back.
    HMODULE before = path ? GetModuleHandleW(path) : nullptr;
    HMODULE module = path ? LoadLibraryW(path) : LoadLibraryA(systemName);
    if (module && module == before) FreeLibrary(module);
    return module;
}

// Turns a null module or a missing export into its own error code; otherwise the result is
// whatever the module's DllGetClassObject returns.
HRESULT ClassObjectFrom(HMODULE module, REFCLSID clsid, REFIID riid, LPVOID* ppv) {
    if (!module) return CO_E_DLLNOTFOUND;
    auto get = reinterpret_cast<PFN_GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    if (!get) return CO_E_ERRORINDLL;
    return get(clsid, riid, ppv);
}

}  // namespace

extern "C" {

HRESULT CoInitializeEx(LPVOID, DWORD flags) {
    // Only the apartment bit decides the model; other flag bits are ignored, so 0x6 counts as 0x2.
    const DWORD model = flags & COINIT_APARTMENTTHREADED;
    if (t_initCount > 0) {
        // The count is not raised here, so a caller that gets this error must not call
        // CoUninitialize for it.
        if (model != t_model) return RPC_E_CHANGED_MODE;
        ++t_initCount;
        return S_FALSE;
    }
    t_model = model;
    t_initCount = 1;
    return S_OK;
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
    // A surplus call is ignored, which keeps the count from going negative.
    if (t_initCount > 0) --t_initCount;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Needs at least one in-process bit: CLSCTX_ALL passes, while CLSCTX_LOCAL_SERVER alone (0x4 &
    // 0x3 = 0) is refused.
    if (!(context & CLSCTX_INPROC)) return REGDB_E_CLASSNOTREG;
    WCHAR path[1024];
    // Once a path is registered its result is final: a module that fails to load is reported, and
    // the system table is not tried.
    if (com::InprocServerPath(clsid, path, 1024))
        return ClassObjectFrom(LoadServer(path, nullptr), clsid, riid, ppv);
    for (const SystemClass& c : kSystemClasses)
        if (IsEqualGUID(c.clsid, clsid))
            return ClassObjectFrom(LoadServer(nullptr, c.module), clsid, riid, ppv);
    return REGDB_E_CLASSNOTREG;
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // An aggregated object may only be asked for IUnknown, since the outer object needs the inner
    // one's own IUnknown to control it.
    if (outer && !IsEqualGUID(riid, IID_IUnknown)) return E_INVALIDARG;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory,
                                  reinterpret_cast<LPVOID*>(&factory));
    if (FAILED(hr)) return hr;
    // Covers a server that reports success without handing out a factory.
    if (!factory) return E_UNEXPECTED;
    hr = factory->CreateInstance(outer, riid, ppv);
    // The factory is needed for this one call only; it is released whether or not creation
    // succeeded.
    factory->Release();
    // Callers can rely on a null pointer after any failure, even if the factory left something
    // there.
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
}

}  // extern "C"
