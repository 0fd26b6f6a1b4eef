/*
 * Finds the folder of the module that contains this code from the address of one of its own
 * functions. A mutex-guarded override takes precedence, and failure gives an empty string.
 */
#include "omnicore/module_folder.h"

#include <mutex>

#include "win32/module.h"

namespace omni {

namespace {
std::mutex g_lock;
std::string* g_override = nullptr;
}  // namespace

std::string ModuleFolder() {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_override) return *g_override;
    }
    char folder[4096];
    if (!win32::ModuleFolderOf(reinterpret_cast<const void*>(&ModuleFolder), folder, sizeof folder))
        return "";
    return folder;
}

void SetModuleFolderForTest(const char* folder) {
    std::lock_guard<std::mutex> hold(g_lock);
    delete g_override;
    g_override = folder ? new std::string(folder) : nullptr;
}

}  // namespace omni
