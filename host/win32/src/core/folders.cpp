// The host root and the special folders under it. The folders sit under
// drive_c so that they agree with "C:\..." paths:
//   CSIDL_WINDOWS          drive_c/windows         CSIDL_SYSTEM  drive_c/windows/system32
//   CSIDL_FONTS            drive_c/windows/Fonts (Arial.ttf: DejaVu Sans)
//   CSIDL_PROGRAM_FILES    drive_c/Program Files   (_COMMON: .../Common Files)
//   CSIDL_COMMON_APPDATA   drive_c/ProgramData
//   CSIDL_APPDATA          drive_c/users/ravo/AppData/Roaming (LOCAL_APPDATA: .../Local)
//   CSIDL_PERSONAL, _MYPICTURES, _DESKTOP: drive_c/users/ravo/{Documents,Pictures,Desktop}
// The temporary folder is $RAVO_HOST_ROOT/temp.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "paths.h"
#include "win32/file.h"
#include "win32/folders.h"
#include "win32/text.h"

using namespace win32::detail;

namespace {

constexpr HRESULT kOk = 0;
constexpr HRESULT kInvalidArg = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);

struct Special {
    int csidl;
    const char* folder;
};
constexpr Special kSpecial[] = {
    {CSIDL_DESKTOP, "drive_c/users/ravo/Desktop"},
    {CSIDL_PROGRAMS, "drive_c/users/ravo/AppData/Roaming/Start Menu/Programs"},
    {CSIDL_PERSONAL, "drive_c/users/ravo/Documents"},
    {CSIDL_APPDATA, "drive_c/users/ravo/AppData/Roaming"},
    {CSIDL_LOCAL_APPDATA, "drive_c/users/ravo/AppData/Local"},
    {CSIDL_INTERNET_CACHE, "drive_c/users/ravo/AppData/Local/INetCache"},
    {CSIDL_COMMON_APPDATA, "drive_c/ProgramData"},
    {CSIDL_WINDOWS, "drive_c/windows"},
    {CSIDL_SYSTEM, "drive_c/windows/system32"},
    {CSIDL_FONTS, "drive_c/windows/Fonts"},
    {CSIDL_PROGRAM_FILES, "drive_c/Program Files"},
    {CSIDL_MYPICTURES, "drive_c/users/ravo/Pictures"},
    {CSIDL_PROGRAM_FILES_COMMON, "drive_c/Program Files/Common Files"},
};

std::string RootFromEnvironment() {
    const char* v = std::getenv("RAVO_HOST_ROOT");
    if (v && *v && v[0] != '/') {  // relative: fixed against the current folder
        char cwd[4096];
        if (getcwd(cwd, sizeof(cwd))) return std::string(cwd) + "/" + v;
    }
    if (v && *v) return v;
    v = std::getenv("XDG_DATA_HOME");
    if (v && *v) return std::string(v) + "/ravo";
    v = std::getenv("HOME");
    return std::string(v && *v ? v : "/tmp") + "/.local/share/ravo";
}

// DejaVu Sans stands in for the fonts folder's Arial, which the subtitle
// decoders fall back to; a file already there is kept.
constexpr char kArialStandIn[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

void ProvideArial(const std::string& fonts) {
    const std::string arial = fonts + "/Arial.ttf";
    if (access(arial.c_str(), F_OK) != 0) symlink(kArialStandIn, arial.c_str());
}

// Native folder for a CSIDL (created), or empty when unknown.
std::string SpecialFolder(int csidl) {
    for (const Special& s : kSpecial) {
        if (s.csidl == (csidl & 0xFF)) {
            std::string p = std::string(win32::HostRoot()) + "/" + s.folder;
            win32::MakeFolders(p.c_str());
            if (s.csidl == CSIDL_FONTS) ProvideArial(p);
            return p;
        }
    }
    return std::string();
}

}  // namespace

namespace win32 {

// Read on every call so that a test may point it elsewhere; each root seen
// is kept for the life of the process, so the pointer stays valid.
const char* HostRoot() {
    static std::mutex* lock = new std::mutex;
    static auto* seen = new std::set<std::string>;
    std::string root = RootFromEnvironment();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    std::lock_guard<std::mutex> g(*lock);
    auto [it, added] = seen->insert(root);
    if (added) MakeFolders(root.c_str());
    return it->c_str();
}

}  // namespace win32

extern "C" {

HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR path) {
    if (!path) return kInvalidArg;
    std::string folder = SpecialFolder(csidl);
    if (folder.empty()) return kInvalidArg;
    std::u16string wide = win32::Utf8ToUtf16(folder);
    if (wide.size() >= MAX_PATH) return kFail;
    CopyOutW(wide, path, MAX_PATH);
    return kOk;
}

HRESULT SHGetFolderPathA(HWND, int csidl, HANDLE, DWORD, LPSTR path) {
    if (!path) return kInvalidArg;
    std::string folder = SpecialFolder(csidl);
    if (folder.empty()) return kInvalidArg;
    if (folder.size() >= MAX_PATH) return kFail;
    CopyOutA(folder, path, MAX_PATH);
    return kOk;
}

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) {
    return CopyOutW(win32::Utf8ToUtf16(SpecialFolder(CSIDL_WINDOWS)), buffer, size);
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) {
    return CopyOutW(win32::Utf8ToUtf16(SpecialFolder(CSIDL_SYSTEM)), buffer, size);
}

}  // extern "C"
