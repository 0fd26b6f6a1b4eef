// Directory search: '*' and '?' patterns matched without regard to case
// ("*.*" matches every name), entries in name order.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kernel_object.h"
#include "paths.h"
#include "win32/file.h"
#include "win32/text.h"

using namespace win32::detail;

namespace {

// The stat is taken when the search starts, so later changes to a file do not show in the results.
struct Entry {
    std::string name;
    struct stat st;
};

// Holds the complete result list from the start; next is the index of the entry to hand out.
class FindObject final : public KernelObject {
public:
    FindObject() : KernelObject(ObjectKind::Find) {}
    std::vector<Entry> entries;
    size_t next = 0;
};

char16_t Fold(char16_t c) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
    // Latin-1 capitals lie 32 below their small letters, so 0xC9 becomes 0xE9. 0xD7 is the
    // multiplication sign and has no case. Characters outside both ranges must match exactly.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
    return c;
}

// Glob match on UTF-16 units (iterative, with backtracking to the last '*').
bool Matches(const std::u16string& pattern, const std::u16string& name) {
    // star is the position of the last '*' and mark is where the text after it begins. Matching
    // "a*c" with "abcc", the star first takes "b", then "c" matches too early with one unit left,
    // so the star grows to "bc" and the last "c" ends the match.
    size_t p = 0, n = 0, star = std::u16string::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || Fold(pattern[p]) == Fold(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            mark = n;
        } else if (star != std::u16string::npos) {
            // Retries after the last star, which now takes one more unit of the name.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    // Trailing stars may match nothing, so "a*" matches "a" while "a?" does not.
    return p == pattern.size();
}

void FileTimeOf(const struct timespec& ts, FILETIME& ft) {
    // FILETIME counts units of 100 ns from 1601; the constant added is the distance to 1970. One
    // second is 10,000,000 units.
    ULONGLONG v = static_cast<ULONGLONG>(ts.tv_sec) * 10000000ULL +
                  static_cast<ULONGLONG>(ts.tv_nsec) / 100 + 116444736000000000ULL;
    ft.dwLowDateTime = static_cast<DWORD>(v);
    ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
}

template <class Data>
void FillCommon(const Entry& e, Data& d) {
    // Must come before the name is copied: the zeros left behind it are its terminator.
    std::memset(&d, 0, sizeof(d));
    d.dwFileAttributes = S_ISDIR(e.st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (!(e.st.st_mode & S_IWUSR)) d.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    // The stat fields used here have no creation time, so the modification time is given.
    FileTimeOf(e.st.st_mtim, d.ftCreationTime);
    FileTimeOf(e.st.st_atim, d.ftLastAccessTime);
    FileTimeOf(e.st.st_mtim, d.ftLastWriteTime);
    ULONGLONG size = S_ISDIR(e.st.st_mode) ? 0 : static_cast<ULONGLONG>(e.st.st_size);
    // The size is split into 32-bit halves: 5368709120 bytes give high 1 and low 1073741824.
    d.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    d.nFileSizeLow = static_cast<DWORD>(size);
}

void Fill(const Entry& e, WIN32_FIND_DATAW& d) {
    FillCommon(e, d);
    std::u16string name = win32::Utf8ToUtf16(e.name);
    // Longer names are cut so that the last unit stays zero.
    size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
    std::memcpy(d.cFileName, name.data(), n * sizeof(WCHAR));
}

void Fill(const Entry& e, WIN32_FIND_DATAA& d) {
    FillCommon(e, d);
    size_t n = std::min<size_t>(e.name.size(), MAX_PATH - 1);
    std::memcpy(d.cFileName, e.name.data(), n);
}

// Runs the whole search at once and puts the sorted result behind a handle, so Next only steps
// through a list. Success means that there is at least one entry.
HANDLE Start(const std::string& native) {
    std::string folder = FolderOf(native);
    std::u16string pattern = win32::Utf8ToUtf16(NameOf(native));
    // Taken literally, "*.*" would miss names without a dot, such as "README".
    if (pattern == u"*.*") pattern.assign(1, u'*');
    if (pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // A pattern without a folder searches the current one.
    std::string dir = MatchCase(folder.empty() ? std::string(".") : folder);
    DIR* d = opendir(dir.c_str());
    if (!d) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto* find = new FindObject;
    while (struct dirent* de = readdir(d)) {
        // The "." and ".." entries get no special treatment, so "*" returns them too.
        if (!Matches(pattern, win32::Utf8ToUtf16(de->d_name))) continue;
        Entry e;
        e.name = de->d_name;
        if (stat((dir + "/" + e.name).c_str(), &e.st) != 0) continue;  // dangling link
        find->entries.push_back(std::move(e));
    }
    closedir(d);
    // readdir promises no order, so sorting makes the results repeatable.
    std::sort(find->entries.begin(), find->entries.end(),
              [](const Entry& a, const Entry& b) { return Lower(a.name) < Lower(b.name); });
    if (find->entries.empty()) {
        // The object has no handle yet, so this drops its only reference and deletes it.
        find->Release();
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return InsertHandle(find);
}

template <class Data>
BOOL Next(HANDLE h, Data* data) {
    // The reference keeps the list alive if another thread closes the handle meanwhile.
    Ref<FindObject> f = LookupAs<FindObject>(h, ObjectKind::Find);
    if (!f) return FALSE;
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // next does not move here, so further calls keep answering ERROR_NO_MORE_FILES.
    if (f->next >= f->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    Fill(f->entries[f->next++], *data);
    return TRUE;
}

template <class Data>
HANDLE First(const std::string& native, Data* data) {
    // Tested before Start, so that no handle is opened that the caller would never receive.
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = Start(native);
    if (h != INVALID_HANDLE_VALUE) Next(h, data);
    return h;
}

}  // namespace

extern "C" {

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
    if (!pattern) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return First(ToNativeW(pattern), data);
}

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
    if (!pattern) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return First(ToNative(pattern), data);
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) { return Next(find, data); }
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data) { return Next(find, data); }

BOOL FindClose(HANDLE find) {
    ObjectKind kind;
    Ref<KernelObject> o = LookupHandle(find);
    // The kind is checked before removal, so a file or event handle passed by mistake stays open.
    if (!o || o->Kind() != ObjectKind::Find || !RemoveHandle(find, &kind)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"
