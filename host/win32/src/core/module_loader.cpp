// The module loader over dlopen. An HMODULE is the dlopen handle, which on
// glibc is the object's link_map; handles are checked against the loaded
// list before use, so a stale or made-up value fails instead of crashing.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "environment.h"
#include "paths.h"
#include "win32/debug.h"
#include "win32/module.h"
#include "win32/sync.h"
#include "win32/text.h"

using namespace win32::detail;

namespace {

// Recursive like the system loader's lock: a module's constructors and
// destructors, run under it, may load and free other modules.
std::recursive_mutex& LoaderLock() {
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

link_map* MainMap() { return static_cast<link_map*>(dlopen(nullptr, RTLD_LAZY)); }

link_map* MapOfAddress(const void* address) {
    Dl_info info;
    link_map* lm = nullptr;
    if (!address || !dladdr1(address, &info, reinterpret_cast<void**>(&lm), RTLD_DL_LINKMAP))
        return nullptr;
    return lm;
}

// The loaded objects as the loader lists them (under its own lock): name and
// one mapped address, from which dladdr1 finds the handle.
struct Loaded {
    std::string name;  // "" for the main program
    const void* address;
};

std::vector<Loaded> LoadedObjects() {
    std::vector<Loaded> out;
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void* data) {
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type == PT_LOAD) {
                    auto* address =
                        reinterpret_cast<const void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
                    static_cast<std::vector<Loaded>*>(data)->push_back(
                        Loaded{info->dlpi_name ? info->dlpi_name : "", address});
                    break;
                }
            }
            return 0;
        },
        &out);
    return out;
}

// The loader's counts of loads and unloads so far.
std::pair<unsigned long long, unsigned long long> LoaderGeneration() {
    std::pair<unsigned long long, unsigned long long> counts{0, 0};
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t size, void* data) {
            if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof(info->dlpi_subs))
                *static_cast<std::pair<unsigned long long, unsigned long long>*>(data) = {
                    info->dlpi_adds, info->dlpi_subs};
            return 1;
        },
        &counts);
    return counts;
}

// Compares handles only; a made-up value is never dereferenced. The handles
// are found again only when the loader's counts moved: each one costs dladdr1
// a symbol search, and modules are asked for their exports at every creation.
// Called with the loader lock held.
bool IsLoaded(HMODULE h) {
    if (!h) return false;
    static auto* handles = new std::vector<link_map*>;
    static std::pair<unsigned long long, unsigned long long> seen{0, 0};
    const auto now = LoaderGeneration();
    if (handles->empty() || now.first == 0 || now != seen) {
        handles->clear();
        for (const Loaded& l : LoadedObjects())
            if (link_map* lm = MapOfAddress(l.address)) handles->push_back(lm);
        seen = now;
    }
    return std::find(handles->begin(), handles->end(), reinterpret_cast<link_map*>(h)) !=
           handles->end();
}

std::string ProgramPath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string FileNameOf(HMODULE h) {
    const char* name = reinterpret_cast<link_map*>(h)->l_name;
    return name && *name ? std::string(name) : ProgramPath();
}

bool IsFile(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file names a module name may have here: "Name.dll" is "Name.so"; a name
// without extension gets ".so"; other extensions are tried as given and as .so.
std::vector<std::string> FileCandidates(const std::string& name) {
    std::string lower = Lower(name);
    auto endsWith = [&](const char* ext) {
        size_t n = std::char_traits<char>::length(ext);
        return lower.size() > n && lower.compare(lower.size() - n, n, ext) == 0;
    };
    if (endsWith(".dll")) return {name.substr(0, name.size() - 4) + ".so"};
    if (endsWith(".so")) return {name};
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {name + ".so"};
    if (dot + 1 == name.size()) return {name.substr(0, dot) + ".so"};  // "Name." = no extension
    return {name, name.substr(0, dot) + ".so"};
}

// Loads folder/relative (relative may hold subfolders), matching case.
HMODULE TryLoad(const std::string& folder, const std::string& relative) {
    std::string full = folder.empty() ? relative : folder + "/" + relative;
    std::string dir = FolderOf(full);
    for (const std::string& candidate : FileCandidates(NameOf(full))) {
        std::string path = MatchCase(dir + "/" + candidate);
        if (!IsFile(path)) continue;
        void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (h) return static_cast<HMODULE>(h);
        const char* why = dlerror();
        OutputDebugStringA(("LoadLibrary: " + path + ": " + (why ? why : "?") + "\n").c_str());
    }
    return nullptr;
}

// Folders of the "Path" list: ';' separates, and so does ':' unless it ends a
// drive letter. Relative entries are skipped: the current folder is never searched.
std::vector<std::string> PathFolders() {
    std::string list;
    ReadEnvironment("Path", list);
    std::vector<std::string> out;
    std::string cur;
    auto flush = [&] {
        if (!cur.empty()) {
            std::string native = ToNative(cur);
            if (!native.empty() && native[0] == '/') out.push_back(native);
        }
        cur.clear();
    };
    for (size_t i = 0; i < list.size(); ++i) {
        char c = list[i];
        bool drive = c == ':' && cur.size() == 1 && i + 1 < list.size() &&
                     (list[i + 1] == '\\' || list[i + 1] == '/');
        if (c == ';' || (c == ':' && !drive))
            flush();
        else
            cur += c;
    }
    flush();
    return out;
}

bool ModuleFolder(const void* address, std::string& folder) {
    link_map* lm = MapOfAddress(address);
    if (!lm) return false;
    folder = FolderOf(FileNameOf(reinterpret_cast<HMODULE>(lm)));
    return !folder.empty();
}

HMODULE Load(const std::string& requested, const void* caller) {
    if (requested.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::string native = ToNative(requested);
    std::lock_guard<std::recursive_mutex> g(LoaderLock());
    HMODULE h = nullptr;
    if (native[0] == '/') {
        h = TryLoad(std::string(), native);
    } else {
        std::string folder;
        if (ModuleFolder(caller, folder)) h = TryLoad(folder, native);
        if (!h && native.find('/') == std::string::npos) {
            for (const std::string& f : PathFolders())
                if ((h = TryLoad(f, native))) break;
        }
    }
    if (!h) SetLastError(ERROR_MOD_NOT_FOUND);
    return h;
}

}  // namespace

namespace win32 {

HMODULE ModuleFromAddress(const void* address) {
    return reinterpret_cast<HMODULE>(MapOfAddress(address));
}

bool ModuleFolderOf(const void* address, char* buffer, size_t size) {
    std::string folder;
    if (!buffer || !ModuleFolder(address, folder) || folder.size() + 1 > size) return false;
    folder.copy(buffer, folder.size());
    buffer[folder.size()] = 0;
    return true;
}

}  // namespace win32

extern "C" {

__attribute__((noinline)) HMODULE LoadLibraryA(LPCSTR name) {
    return Load(name ? std::string(name) : std::string(), __builtin_return_address(0));
}

__attribute__((noinline)) HMODULE LoadLibraryW(LPCWSTR name) {
    return Load(name ? win32::Utf16ToUtf8(name) : std::string(), __builtin_return_address(0));
}

BOOL FreeLibrary(HMODULE module) {
    std::lock_guard<std::recursive_mutex> g(LoaderLock());
    if (!IsLoaded(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    dlclose(module);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (reinterpret_cast<uintptr_t>(name) < 0x10000) {  // ordinals are not kept here
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    {
        std::lock_guard<std::recursive_mutex> g(LoaderLock());
        if (!IsLoaded(module)) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
    }
    void* p = dlsym(module, name);
    if (!p) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(p);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    std::string name;
    {
        std::lock_guard<std::recursive_mutex> g(LoaderLock());
        if (module && !IsLoaded(module)) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        name = module ? FileNameOf(module) : ProgramPath();
    }
    if (!buffer || size == 0) return 0;
    // Win32: cut to fit, terminated, answering the size with ERROR_INSUFFICIENT_BUFFER.
    if (name.size() + 1 > size) {
        name.copy(buffer, size - 1);
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    return CopyOutA(name, buffer, size);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    std::string narrow(4096, '\0');
    DWORD n = GetModuleFileNameA(module, narrow.data(), static_cast<DWORD>(narrow.size()));
    if (n == 0 || !buffer || size == 0) return 0;
    std::u16string wide = win32::Utf8ToUtf16(std::string_view(narrow.data(), n));
    if (wide.size() + 1 > size) {
        wide.copy(buffer, size - 1);
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    return CopyOutW(wide, buffer, size);
}

HMODULE GetModuleHandleW(LPCWSTR name) {
    if (!name) return reinterpret_cast<HMODULE>(MainMap());
    std::string wanted = NameOf(ToNativeW(name));
    std::vector<std::string> candidates = FileCandidates(wanted);
    for (const Loaded& l : LoadedObjects()) {
        std::string file = NameOf(l.name);
        for (const std::string& c : candidates)
            if (!l.name.empty() && EqualNoCase(file, c))
                return reinterpret_cast<HMODULE>(MapOfAddress(l.address));
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR nameOrAddress, HMODULE* module) {
    if (!module) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HMODULE h = (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)
                    ? win32::ModuleFromAddress(nameOrAddress)
                    : GetModuleHandleW(nameOrAddress);
    *module = h;
    if (!h) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    if (!(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) {
        const char* file = reinterpret_cast<link_map*>(h)->l_name;
        if (file && *file) dlopen(file, RTLD_NOW | RTLD_NOLOAD);  // one more reference
    }
    return TRUE;
}

}  // extern "C"
