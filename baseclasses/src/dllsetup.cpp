// Self-registration through the host registry and the filter mapper.
#include "baseclasses/dllsetup.h"

#include "com/runtime.h"
#include "dshow/mapper.h"
#include "win32/module.h"

namespace {

// Counted in WCHARs. The caller's array and the limit inside ModulePath must both use it, since
// ModulePath sees only a pointer.
constexpr DWORD kMaxPath = 1024;

// Looks the module up by the address of this very function, so a DLL gets its own path and not
// that of the host process. The handle is borrowed and needs no release.
bool ModulePath(WCHAR* path) {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&ModulePath), &self))
        return false;
    const DWORD n = GetModuleFileNameW(self, path, kMaxPath);
    // A result equal to kMaxPath means the path was cut short, so it counts as a failure just like
    // 0.
    return n > 0 && n < kMaxPath;
}

HRESULT RegisterFilter(IFilterMapper2* mapper, const CFactoryTemplate& t) {
    const AMOVIESETUP_FILTER* setup = t.m_pAMovieSetup_Filter;
    REGFILTER2 rf{};
    rf.dwVersion = 1;
    rf.dwMerit = setup->dwMerit;
    rf.cPins = setup->nPins;
    rf.rgPins = setup->lpPin;
    return mapper->RegisterFilter(*t.m_ClsID, t.m_Name, nullptr, nullptr, nullptr, &rf);
}

}  // namespace

// Goes through the module's templates and stops at the first failed step; entries handled before
// it stay as they are. The mapper is needed in both directions, so nothing is changed if it cannot
// be created.
HRESULT AMovieDllRegisterServer2(BOOL bRegister) {
    WCHAR path[kMaxPath];
    if (!ModulePath(path)) return E_FAIL;
    const HRESULT init = CoInitialize(nullptr);
    IFilterMapper2* mapper = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFilterMapper2, reinterpret_cast<void**>(&mapper));
    for (int i = 0; SUCCEEDED(hr) && i < g_RavoModule.templateCount; ++i) {
        const CFactoryTemplate& t = g_RavoModule.templates[i];
        if (bRegister) {
            hr = com::RegisterInprocServer(*t.m_ClsID, t.m_Name, path, u"Both");
            if (SUCCEEDED(hr) && t.m_pAMovieSetup_Filter) hr = RegisterFilter(mapper, t);
        } else {
            // A filter the mapper does not know is not an error on the way out.
            if (t.m_pAMovieSetup_Filter) mapper->UnregisterFilter(nullptr, nullptr, *t.m_ClsID);
            hr = com::UnregisterInprocServer(*t.m_ClsID);
        }
    }
    if (mapper) mapper->Release();
    // Each successful CoInitialize, S_FALSE included, needs its own CoUninitialize; a failed one
    // must not get any.
    if (SUCCEEDED(init)) CoUninitialize();
    return SUCCEEDED(hr) ? S_OK : hr;
}
