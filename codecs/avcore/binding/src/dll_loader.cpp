#include "avbinding/dll_loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "win32/module.h"

namespace avcore {

namespace {
constexpr size_t kPathLimit = 250;  // folder plus name, with the terminator
char g_folder[kPathLimit];
std::once_flag g_folderOnce;

void TakeFolder() {
    char folder[kPathLimit];
    if (!win32::ModuleFolderOf(reinterpret_cast<const void*>(&TakeFolder), folder,
                               sizeof folder - 1))
        return;
    const size_t length = std::strlen(folder);  // a folder too long fails above: system names only
    std::memcpy(g_folder, folder, length);
    g_folder[length] = '/';
    g_folder[length + 1] = '\0';
}
}  // namespace

const char* LibraryFolder() {
    std::call_once(g_folderOnce, TakeFolder);
    return g_folder;
}

// FFmpeg keeps process-wide state (one-time tables, thread keys) that does
// not survive being unmapped and mapped again, so a loaded library stays.
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;

bool CDllLoader::Load(const char* name) {
    Unload();
    if (!name) return false;
    char path[kPathLimit];
    int written = std::snprintf(path, sizeof path, "%s%s", LibraryFolder(), name);
    if (written > 0 && static_cast<size_t>(written) < sizeof path)
        handle_ = dlopen(path, kOpenFlags);
    if (!handle_ && !std::strchr(name, '/')) handle_ = dlopen(name, kOpenFlags);
    return handle_ != nullptr;
}

void CDllLoader::Unload() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
}

void* CDllLoader::Symbol(const char* name) const {
    return handle_ ? dlsym(handle_, name) : nullptr;
}

}  // namespace avcore
