// Folder creation, temporary files of our own, and timed-entry lists.
#include <cstdlib>
#include <string>

#include "plovexengine/classify.h"
#include "plovexengine/services.h"
#include "win32/file.h"
#include "win32/sync.h"
#include "win32/text.h"

namespace {

// The position of the last separator of either kind, or npos.
size_t LastSeparator(const std::u16string& path) { return path.find_last_of(u"\\/"); }

// Names run from TempFile0 to TempFile9999; after that the search gives up.
constexpr UINT kTempNameTries = 10000;

// Creates the next free temporary file exclusively: an existing file, folder
// or planted link under a name is skipped, never opened.
HANDLE CreateTempFile(LPCWSTR extension, std::u16string* name) {
    WCHAR temp[MAX_PATH + 1] = {};
    DWORD n = GetTempPathW(MAX_PATH, temp);
    // GetTempPathW answers 0 on failure, or the size it needs when the buffer is too small. Its
    // path ends in a backslash, so the subfolder is appended directly.
    if (!n || n > MAX_PATH) return INVALID_HANDLE_VALUE;
    std::u16string folder = std::u16string(temp) + u"Velquin\\TMP";
    // The extension is appended as given, so a caller's own must include the dot.
    LPCWSTR ext = extension ? extension : u".tmp";
    for (UINT i = 0; i < kTempNameTries; ++i) {
        WCHAR buffer[MAX_PATH * 2];
        win32::FormatW(buffer, MAX_PATH * 2, u"%s\\TempFile%u%s", folder.c_str(), i, ext);
        // The folder is made once, before the first try. The result is not looked at because a
        // missing folder makes CreateFileW fail with an error that ends the loop.
        if (i == 0) CreateFolderPath(buffer, 1);
        HANDLE file = CreateFileW(buffer, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            *name = buffer;
            return file;
        }
        DWORD error = GetLastError();
        // Access denied is treated as a taken name, since a folder of that name reports it. Other
        // errors, such as a missing path, would repeat for the next number too.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS &&
            error != ERROR_ACCESS_DENIED)
            break;
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

// Tries the folder itself first and climbs to the parent only when that is missing, then creates
// downwards as the recursion returns. Answers 1 when the folder exists at the end. With parentOnly
// the last component is taken as a file name: "C:\a\b\f.txt" creates C:\a\b.
int CreateFolderPath(LPCWSTR path, int parentOnly) {
    if (!path || !*path) return 0;
    std::u16string p = path;
    if (parentOnly && p.back() != u'\\' && p.back() != u'/') {
        size_t cut = LastSeparator(p);
        // A bare file name has no parent to create, which counts as success.
        if (cut == std::u16string::npos) return 1;
        return CreateFolderPath(p.substr(0, cut).c_str(), 0);
    }
    if (CreateDirectoryW(p.c_str(), nullptr)) return 1;
    DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) return 1;
    if (error != ERROR_PATH_NOT_FOUND) return 0;
    std::u16string trimmed = p;
    // Trailing separators go first, so the cut below removes a real component and not an empty
    // one.
    while (!trimmed.empty() && (trimmed.back() == u'\\' || trimmed.back() == u'/'))
        trimmed.pop_back();
    size_t cut = LastSeparator(trimmed);
    if (cut == std::u16string::npos) return 0;
    if (!CreateFolderPath(trimmed.substr(0, cut).c_str(), 0)) return 0;
    // The folder may have been created by someone else since the first try, so finding it there is
    // success as well.
    return CreateDirectoryW(p.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0;
}

// Leaves an empty file on disk, which keeps the name taken until the caller uses or deletes it.
WCHAR* MakeTempFileName(LPCWSTR extension) {
    std::u16string name;
    HANDLE file = CreateTempFile(extension, &name);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    CloseHandle(file);
    return DupString(name.c_str());
}

WCHAR* WriteTempFile(const void* data, int count, LPCWSTR extension) {
    if (!data || count <= 0) return nullptr;
    std::u16string name;
    HANDLE file = CreateTempFile(extension, &name);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    DWORD written = 0;
    BOOL ok = WriteFile(file, data, static_cast<DWORD>(count), &written, nullptr);
    // The handle shares nothing, so it must be closed before DeleteFileW can remove a partly
    // written file.
    CloseHandle(file);
    if (!ok || written != static_cast<DWORD>(count)) {
        DeleteFileW(name.c_str());
        return nullptr;
    }
    return DupString(name.c_str());
}

void FreeTimedEntries(TimedEntry** head) {
    if (!head) return;
    while (TimedEntry* e = *head) {
        *head = e->next;
        std::free(e->text1);
        std::free(e->text2);
        delete e;
    }
}

// One entry point for three edits: a negative key empties the list, a key equal to value removes
// the first entry with that key, and anything else updates the entry or inserts a new one.
HRESULT EditTimedEntry(TimedEntry** head, int key, int value, LPCWSTR text1, LPCWSTR text2,
                       int number1, int number2) {
    if (!head) return E_POINTER;
    if (key < 0) {
        FreeTimedEntries(head);
        return 0;
    }
    if (key == value) {
        for (TimedEntry** link = head; *link; link = &(*link)->next) {
            if ((*link)->key == key) {
                TimedEntry* e = *link;
                *link = e->next;
                // Cut off from its successors first, otherwise FreeTimedEntries would free the
                // rest of the list, which is still linked from head.
                e->next = nullptr;
                FreeTimedEntries(&e);
                return 0;
            }
        }
        return E_INVALIDARG;
    }
    TimedEntry* node = nullptr;
    for (TimedEntry* e = *head; e; e = e->next)
        if (e->key == key) node = e;
    if (node) {
        std::free(node->text1);
        std::free(node->text2);
    } else {
        node = new (std::nothrow) TimedEntry{};
        if (!node) return E_OUTOFMEMORY;
        // Inserts before the first larger key, which keeps the list ascending: 20 goes between 10
        // and 30. An update leaves the node in its place because its key does not change.
        TimedEntry** link = head;
        while (*link && (*link)->key <= key) link = &(*link)->next;
        node->next = *link;
        *link = node;
    }
    node->key = key;
    node->value = value;
    node->text1 = DupString(text1);
    node->text2 = DupString(text2);
    node->number1 = number1;
    node->number2 = number2;
    return 0;
}
