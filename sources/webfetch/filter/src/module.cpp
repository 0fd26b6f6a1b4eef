// Webfetch: the URL source filter's module.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "baseclasses/dllsetup.h"
#include "baseclasses/exports.h"
#include "module_binding.h"
#include "ravobase/runtime.h"
#include "sourcecommon/settings_reader.h"
#include "sourcecommon/source_module.h"
#include "url_src_filter.h"

// Registers the source filter's class factory and supplies the environment its streams run in.
// WebfetchModuleEnv fills in the settings folder and a pointer to CreateSession, which loads the
// session library when it is first called. The library handle and the factory pointer are shared
// by the whole module and are released when it is unloaded.
RAVO_SOURCE_FILTER_TEMPLATES(&CLSID_VqUrlSrcFilter, u"Velquin URL Source Filter",
                             u"Velquin URL Source Filter", MERIT_UNLIKELY,
                             CVqUrlSrcFilter::CreateInstance, u"Output", TRUE, u"Input", &GUID_NULL)

namespace {

// The session library and its factory; bound once, at the first stream that needs it.
std::once_flag g_bindOnce;
static_assert(std::is_trivially_destructible_v<std::once_flag>, "no exit-time destructor");
HMODULE g_hHrefbroker = nullptr;
PFN_auiCreateHrefhandler g_pfnCreate = nullptr;

void BindHrefbroker() {
    char folder[1024];
    ModuleFolderOf(reinterpret_cast<const void*>(&BindHrefbroker), folder, sizeof folder);
    char path[1100];
    std::snprintf(path, sizeof path, "%s/Hrefbroker.dll", folder);
    // The path is built from this module's own folder, so the current directory does not matter.
    // If the load or the lookup fails, g_pfnCreate stays null.
    g_hHrefbroker = Ravo_LoadLibrary(path);
    if (g_hHrefbroker)
        g_pfnCreate = reinterpret_cast<PFN_auiCreateHrefhandler>(
            reinterpret_cast<void*>(Ravo_GetProcAddress(g_hHrefbroker, "auiCreateHrefhandler")));
}

IHrefhandler* CreateSession() {
    // Concurrent first callers wait here until one of them has finished binding. A failed bind is
    // not tried again, and later calls keep returning null.
    std::call_once(g_bindOnce, BindHrefbroker);
    return g_pfnCreate ? g_pfnCreate() : nullptr;
}

// Runs at module unload or process exit. Clearing the pointers after a bind makes a late
// CreateSession return null instead of calling into the freed library.
__attribute__((destructor)) void UnbindHrefbroker() {
    if (g_hHrefbroker) Ravo_FreeLibrary(g_hHrefbroker);
    g_hHrefbroker = nullptr;
    g_pfnCreate = nullptr;
}

}  // namespace

WebfetchEnv WebfetchModuleEnv() {
    WebfetchEnv env;
    env.createSession = CreateSession;
    // Settings come from beside the module, not the current directory.
    ModuleFolderOf(reinterpret_cast<const void*>(&WebfetchModuleEnv), env.settingsFolder,
                   sizeof env.settingsFolder);
    return env;
}

RavoModuleInfo g_RavoModule = {g_Templates, 1, nullptr, {1, 0, 0, 74}};

RAVO_EXPORT HRESULT DllGetRegisterInfo(const GUID** ppCategories,
                                       const CFactoryTemplate** ppTemplates, int* pCount) {
    if (!ppTemplates || !pCount) return E_POINTER;
    *ppTemplates = g_Templates;
    *pCount = 1;
    if (ppCategories && *ppCategories) *ppCategories = nullptr;
    Ravo_Printf("Dump : DllGetRegisterInfo\n");
    return S_OK;
}
RAVO_EXPORT HRESULT DllSetComManager(IRavoledger* pManager) {
    return RavoDllSetComManager(pManager);
}
RAVO_EXPORT HRESULT DllGetVersion(DWORD* pVersion) { return RavoDllGetVersion(pVersion); }
RAVO_COM_SERVER_EXPORTS()
