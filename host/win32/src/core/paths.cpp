// Drive letters map under the host root: "C:\Program Files\x" is
// $RAVO_HOST_ROOT/drive_c/Program Files/x (any letter: drive_<letter>).
// "\\server\share" keeps its slashes; other paths only swap separators.
#include "paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "win32/file.h"
#include "win32/folders.h"
#include "win32/text.h"

namespace win32::detail {

// Changes A to Z only; the bytes of other UTF-8 characters pass through.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && Lower(a) == Lower(b);
}

// "D:logs\a" becomes drive_d/logs/a under the host root: a path without a separator after the
// colon is taken from the top of the drive, not from a current folder.
std::string ToNative(std::string_view p) {
    std::string out;
    auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (p.size() >= 2 && isLetter(p[0]) && p[1] == ':') {
        out = HostRoot();
        out += "/drive_";
        out += static_cast<char>(Lower(p.substr(0, 1))[0]);
        p.remove_prefix(2);
        struct stat st;
        if (stat(out.c_str(), &st) != 0)
            win32::MakeFolders(out.c_str());  // the drive always exists
        if (!p.empty() && p[0] != '\\' && p[0] != '/') out += '/';
    }
    for (char c : p) out += c == '\\' ? '/' : c;
    return out;
}

std::string ToNativeW(const WCHAR* p) { return p ? ToNative(Utf16ToUtf8(p)) : std::string(); }

// "/a/b" gives "/a", and "/a" gives "/" rather than an empty string, which would mean a bare name.
std::string FolderOf(const std::string& native) {
    size_t slash = native.rfind('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : native.substr(0, slash);
}

std::string NameOf(const std::string& native) {
    size_t slash = native.rfind('/');
    return slash == std::string::npos ? native : native.substr(slash + 1);
}

namespace {

bool Exists(const std::string& p) {
    struct stat st;
    // lstat does not follow links, so a dangling link counts as existing.
    return lstat(p.c_str(), &st) == 0;
}

// The entry of the folder whose name matches ignoring case; empty when none.
std::string FindNoCase(const std::string& folder, const std::string& name) {
    // A folder that cannot be opened gives the same empty result as one without a match. If
    // several entries differ only in case, the first one readdir returns wins.
    DIR* d = opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return std::string();
    std::string found;
    while (struct dirent* e = readdir(d)) {
        if (EqualNoCase(e->d_name, name)) {
            found = e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

}  // namespace

// If only "/data/logs" exists, "/data/Logs/New.txt" becomes "/data/logs/New.txt", so a file still
// to be created lands in the existing folder.
std::string MatchCase(const std::string& native) {
    if (native.empty() || Exists(native)) return native;
    std::string out;
    size_t pos = 0;
    if (native[0] == '/') {
        out = "/";
        pos = 1;
    }
    bool matching = true;  // once a part is missing, the rest is kept as given
    while (pos <= native.size()) {
        size_t next = native.find('/', pos);
        if (next == std::string::npos) next = native.size();
        std::string part = native.substr(pos, next - pos);
        // Empty parts come from doubled or trailing slashes and are dropped.
        if (!part.empty()) {
            std::string base = out;
            std::string sep = base.empty() || base.back() == '/' ? "" : "/";
            std::string candidate = base + sep + part;
            if (matching && part != "." && part != ".." && !Exists(candidate)) {
                std::string match = FindNoCase(base.empty() ? "." : base, part);
                if (match.empty())
                    matching = false;
                else
                    candidate = base + sep + match;
            }
            out = candidate;
        }
        pos = next + 1;
    }
    // Puts back the trailing slash lost in the loop; the length check keeps "/" from becoming
    // "//".
    if (native.size() > 1 && native.back() == '/') out += '/';
    return out;
}

DWORD CopyOutW(const std::u16string& text, LPWSTR buffer, DWORD size) {
    // "abc" with size 4 is copied and gives 3; with size 3 it gives 4 and the buffer stays
    // untouched. A result above size therefore means nothing was written.
    if (!buffer || size < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

DWORD CopyOutA(const std::string& text, LPSTR buffer, DWORD size) {
    // Lengths here are bytes, not characters.
    if (!buffer || size < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

}  // namespace win32::detail

namespace win32 {

// A null path and a result too long for the buffer both come out as an empty string, the only sign
// of failure a caller gets.
void NativePath(const char* path, char* out, size_t size) {
    if (!out || size == 0) return;
    std::string native = path ? detail::ToNative(path) : std::string();
    if (native.size() + 1 > size) native.clear();  // never hand out a cut path
    std::memcpy(out, native.c_str(), native.size() + 1);
}

bool MakeFolders(const char* nativePath) {
    if (!nativePath || !*nativePath) return false;
    std::string p(nativePath);
    // Starts at 1 so that a leading slash does not yield an empty first part; "/a/b" makes "/a",
    // then "/a/b".
    for (size_t i = 1; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == '/') {
            std::string part = p.substr(0, i);
            // The result is ignored because mkdir also fails for folders that already exist; the
            // stat below decides whether the whole path is there.
            mkdir(part.c_str(), 0755);
        }
    }
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace win32
