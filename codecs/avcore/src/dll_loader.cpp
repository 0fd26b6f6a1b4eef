/*
 * Opens a shared library with dlopen, trying the folder this code was itself loaded from and then
 * the bare name through the system's search. The folder is found once, on the first LibraryFolder
 * call, and shared by all loaders. Each loader owns one handle, which Load gives up before it
 * tries the new name.
 */
#include "dll_loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace avcore {

namespace {
constexpr size_t kPathLimit = 250;  // folder plus name, with the terminator
char g_folder[kPathLimit];
std::once_flag g_folderOnce;

void TakeFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void*>(&TakeFolder), &info) || !info.dli_fname) return;
    const char* slash = std::strrchr(info.dli_fname, '/');
    if (!slash) return;
    // The slash is counted in: "/opt/x/liba.so" gives "/opt/x/", 7 characters.
    size_t length = static_cast<size_t>(slash - info.dli_fname) + 1;
    if (length >= kPathLimit) return;  // too long: no folder, system names only
    std::memcpy(g_folder, info.dli_fname, length);
    g_folder[length] = '\0';
}
}  // namespace

const char* LibraryFolder() {
    std::call_once(g_folderOnce, TakeFolder);
    return g_folder;
}

bool CDllLoader::Load(const char* name) {
    Unload();
    if (!name) return false;
    char path[kPathLimit];
    int written = std::snprintf(path, sizeof path, "%s%s", LibraryFolder(), name);
    // A path that was cut short is not tried.
    if (written > 0 && static_cast<size_t>(written) < sizeof path)
        handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle_ && !std::strchr(name, '/')) handle_ = dlopen(name, RTLD_NOW | RTLD_LOCAL);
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
