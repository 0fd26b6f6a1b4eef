// The COM runtime of the host: per-thread initialisation and creation of
// in-process servers named by the host registry
// (HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, default value: the
// module's path). A few system classes (the filter mapper, the system device
// enumerator) are served by host_dshow_rt.so from this module's folder when
// the registry does not name a server for them.
#pragma once

#include "com/com.h"

#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_REMOTE_SERVER 0x10u
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_ALL \
    (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define COINIT_MULTITHREADED 0x0u
#define COINIT_APARTMENTTHREADED 0x2u

#define RPC_E_CHANGED_MODE static_cast<HRESULT>(0x80010106u)

extern "C" {
// S_OK for the thread's first call, S_FALSE for nested ones;
// RPC_E_CHANGED_MODE when the model differs from the thread's first call.
RAVO_API HRESULT CoInitialize(LPVOID reserved);
RAVO_API HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
// Ends one successful CoInitialize of the calling thread.
RAVO_API void CoUninitialize();
// REGDB_E_CLASSNOTREG when nothing serves the class in process;
// CO_E_DLLNOTFOUND / CO_E_ERRORINDLL when the module cannot be loaded or
// has no DllGetClassObject. Modules stay loaded once loaded.
RAVO_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID reserved, REFIID riid,
                                  LPVOID* ppv);
RAVO_API HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid,
                                  LPVOID* ppv);
}

// What a self-registering module exports.
typedef HRESULT (*PFN_DllRegisterServer)();
typedef HRESULT (*PFN_DllUnregisterServer)();

namespace com {
// Writes CLSID\{clsid} (default value: the name) and its InprocServer32
// key (default value: the module path, ThreadingModel). SELFREG_E_CLASS
// when the keys cannot be written.
RAVO_API HRESULT RegisterInprocServer(REFCLSID clsid, LPCWSTR name, LPCWSTR modulePath,
                                      LPCWSTR threadingModel);
// Removes CLSID\{clsid}\InprocServer32 and, when nothing else is left under
// it, CLSID\{clsid}. S_OK also when nothing was registered.
RAVO_API HRESULT UnregisterInprocServer(REFCLSID clsid);
// The module path registered for the class; false when none.
RAVO_API bool InprocServerPath(REFCLSID clsid, WCHAR* buffer, DWORD capacity);
}  // namespace com
