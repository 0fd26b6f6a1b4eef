// The process's one component manager, loaded from the control's own folder.
#include <string>

#include "plovexengine/graph_builder.h"
#include "proc_address.h"
#include "win32/module.h"
#include "win32/text.h"

namespace {
// Set and cleared on the thread that starts and ends the control module.
IRavoledger* g_manager = nullptr;
HMODULE g_module = nullptr;
constexpr DWORD kPathCapacity = 32767;
}  // namespace

IRavoledger* ComponentManager() { return g_manager; }

// Swaps the pointer without touching reference counts or g_module, and hands back the old one so
// that the caller can restore it.
IRavoledger* UseComponentManager(IRavoledger* manager) {
    IRavoledger* previous = g_manager;
    g_manager = manager;
    return previous;
}

HRESULT LoadComponentManager(LPCWSTR moduleFolder) {
    if (g_manager && g_module) return S_OK;
    // File names are appended directly below, so the folder must end with a separator.
    std::u16string folder = moduleFolder ? moduleFolder : u"";

    std::u16string path(kPathCapacity, u'\0');
    DWORD n = GetEnvironmentVariableW(u"Path", path.data(), kPathCapacity);
    // A result at or above the capacity means the value did not fit, and 0 means it is missing or
    // empty; each leaves path empty.
    path.resize(n < kPathCapacity ? n : 0);
    std::u16string value = folder + u";" + path;
    // With the folder first in Path, the loader can find there the DLLs that the library itself
    // depends on.
    SetEnvironmentVariableW(u"Path", value.c_str());

    std::u16string library = folder + u"Ravoledger.dll";
    g_module = LoadLibraryW(library.c_str());
    // E_NOTIMPL tells a library that would not load from one that loaded but gave no manager,
    // which is E_FAIL.
    if (!g_module) return E_NOTIMPL;
    auto create = ProcAddress<PFN_Ravo_CreateCOMManager>(g_module, "Ravo_CreateCOMManager");
    if (!create) goto fail;
    if (create(&g_manager) == S_OK && g_manager) {
        std::u16string registry = folder + u"ravoregistry-tmp.reg";
        return g_manager->SetRegisterFile(registry.c_str());
    }
    // A manager delivered along with a code other than S_OK is released before its module is
    // freed.
    if (g_manager) {
        g_manager->Release();
        g_manager = nullptr;
    }

fail:
    FreeLibrary(g_module);
    g_module = nullptr;
    return E_FAIL;
}

int UnloadComponentManager() {
    // The manager goes first, because its code lives in the module that is freed next.
    if (g_manager) {
        g_manager->Release();
        g_manager = nullptr;
    }
    if (g_module) {
        FreeLibrary(g_module);
        g_module = nullptr;
    }
    return 0;
}
