// The settings reader.
#include "sourcecommon/settings_reader.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "ravobase/file.h"
#include "ravobase/runtime.h"
#include "win32/module.h"
#include "win32/text.h"

namespace {

// Loads a settings file into one heap block and looks keys up by scanning the lines of a section.
// OpenSettings fills a SettingsHolder whose section points into that block, GetInt and GetString
// find values in it through FindValue and copy them out, and FreeSettings releases the block.
// ReadSettingInt runs the whole sequence for a single number. ModuleFolderOf yields a folder in
// the form that OpenSettings takes.
constexpr size_t kMaxLine = 255;
const char kFileName[] = "Avcore.ini";

// Reads the whole file into a zero-terminated heap block; false on any failure.
bool LoadPlatformFile(const char* path, char** text, size_t* length) {
    CRavoFile* file = Ravo_CreateFile();
    if (!file) return false;
    bool ok = false;
    if (file->Open(path, "rb")) {
        LONGLONG size = file->GetSize();
        if (size > 0 && static_cast<unsigned long long>(size) < SIZE_MAX / 2) {
            // The extra byte holds the terminator that the string searches in OpenSettings depend
            // on.
            char* block = static_cast<char*>(Ravo_Malloc(static_cast<size_t>(size) + 1));
            if (block) {
                DWORD got = file->Read(block, static_cast<DWORD>(size));
                block[got] = 0;
                *text = block;
                *length = got;
                ok = true;
            }
        }
        file->Close();
    }
    Ravo_FreeFile(file);
    return ok;
}

// Keeps the same contract as LoadPlatformFile through the C runtime: the caller gets a block to
// release with Ravo_Free, and an empty file counts as a failure.
bool LoadRuntimeFile(const char* path, char** text, size_t* length) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    bool ok = false;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long size = std::ftell(f);
        std::rewind(f);
        if (size > 0) {
            char* block = static_cast<char*>(Ravo_Malloc(static_cast<size_t>(size) + 1));
            if (block) {
                size_t got = std::fread(block, 1, static_cast<size_t>(size), f);
                block[got] = 0;
                *text = block;
                *length = got;
                ok = true;
            }
        }
    }
    std::fclose(f);
    return ok;
}

// The length of the line at p, of at most `left` bytes.
size_t LineLength(const char* p, size_t left) {
    // The scan looks one byte past the limit so that 255 characters plus a line feed stay one line
    // of 256. A line of 300 characters plus its line feed is split into pieces of 255 and 46.
    size_t limit = left < kMaxLine + 1 ? left : kMaxLine + 1;
    for (size_t i = 0; i < limit; ++i) {
        if (p[i] == '\n') return i + 1;
    }
    // No line feed in the first 255 bytes: the line ends there, unless byte 256 is one.
    return left < kMaxLine ? left : kMaxLine;
}

// The value's first byte on the line that sets key, or null.
const char* FindValue(const SettingsHolder* holder, const char* key, size_t* valueLength) {
    // The section is null until OpenSettings succeeds, so lookups after a failed open end here as
    // a missing key.
    if (!holder || !holder->section || !key) return nullptr;
    size_t keyLength = std::strlen(key);
    const char* p = holder->section;
    size_t left = holder->sectionLength;
    while (left > 2) {
        size_t line = LineLength(p, left);
        // The key must start the line and match in case. Only spaces may stand between it and the
        // equals sign, so "Log" does not match "LogLevel=3". The first matching line wins.
        if (line >= keyLength && std::memcmp(p, key, keyLength) == 0) {
            size_t i = keyLength;
            while (i < line && p[i] == ' ') ++i;
            // The value keeps its leading spaces and line feed: "Level = 5\n" has its equals sign
            // at index 6 of 10 bytes, which gives a length of 3.
            if (i < line && p[i] == '=') {
                *valueLength = line - i - 1;
                return p + i + 1;
            }
        }
        p += line;
        left -= line;
    }
    return nullptr;
}

}  // namespace

// The holder is overwritten without releasing what it held, so free it before reusing it. When the
// section is missing the text stays loaded, so FreeSettings is due after that result too.
int OpenSettings(SettingsHolder* holder, const char* folder, const char* section,
                 SettingsReach reach, SettingsAccess access) {
    if (!holder || !section) return SETTINGS_NO_FILE;
    *holder = SettingsHolder{};
    char path[1024];
    if (folder && *folder)
        std::snprintf(path, sizeof path, "%s/%s", folder, kFileName);
    else
        std::snprintf(path, sizeof path, "%s", kFileName);
    bool loaded = access == SettingsAccess::PlatformFile
                      ? LoadPlatformFile(path, &holder->text, &holder->length)
                      : LoadRuntimeFile(path, &holder->text, &holder->length);
    if (!loaded) return SETTINGS_NO_FILE;
    char header[300];
    std::snprintf(header, sizeof header, "[%s]", section);
    const char* start = std::strstr(holder->text, header);
    if (!start) return SETTINGS_NO_SECTION;
    const char* end = holder->text + holder->length;
    const char* stop = end;
    // The search starts after the section's own bracket. With another reach the section runs to
    // the end of the text, and keys of later sections are found as well.
    if (reach == SettingsReach::NextSection) {
        const char* next = std::strchr(start + 1, '[');
        if (next) stop = next;
    }
    holder->section = start;
    holder->sectionLength = static_cast<size_t>(stop - start);
    return SETTINGS_OK;
}

// A missing key leaves *value untouched, which ReadSettingInt relies on for its default. A value
// without digits yields 0 and SETTINGS_OK.
int GetInt(const SettingsHolder* holder, const char* key, int* value) {
    size_t n = 0;
    const char* v = FindValue(holder, key, &n);
    if (!v) return SETTINGS_NO_KEY;
    size_t i = 0;
    while (i < n && v[i] == ' ') ++i;
    bool negative = false;
    if (i < n && v[i] == '-') {
        negative = true;
        ++i;
    }
    long long result = 0;
    for (; i < n && v[i] >= '0' && v[i] <= '9'; ++i) {
        // Digits stop counting once the result passes 2147483648, which keeps it far from overflow
        // while INT_MIN stays exact. For "99999999999" it stops at 9999999999 and is then clamped
        // to INT_MAX.
        if (result <= static_cast<long long>(INT_MAX) + 1) result = result * 10 + (v[i] - '0');
    }
    if (negative) result = -result;
    if (result > INT_MAX) result = INT_MAX;
    if (result < INT_MIN) result = INT_MIN;
    if (value) *value = static_cast<int>(result);
    return SETTINGS_OK;
}

int GetString(const SettingsHolder* holder, const char* key, char* buffer, size_t size) {
    size_t n = 0;
    const char* v = FindValue(holder, key, &n);
    if (!v) return SETTINGS_NO_KEY;
    if (!buffer || size == 0) return SETTINGS_OK;
    if (n < size - 1) {
        std::memcpy(buffer, v, n);
        // The final line feed gives way to the terminator.
        if (n > 0 && v[n - 1] == '\n') --n;
        buffer[n] = 0;
    } else {
        // A longer value is cut to fit: "abcdef" in a buffer of 4 becomes "abc".
        std::memcpy(buffer, v, size - 1);
        buffer[size - 1] = 0;
    }
    return SETTINGS_OK;
}

// Clearing the holder makes later lookups report a missing key instead of reading the released
// block.
void FreeSettings(SettingsHolder* holder) {
    if (!holder) return;
    Ravo_Free(holder->text);
    *holder = SettingsHolder{};
}

int ReadSettingInt(const char* folder, const char* section, SettingsReach reach, const char* key,
                   int defaultValue) {
    SettingsHolder holder;
    int value = defaultValue;
    if (OpenSettings(&holder, folder, section, reach) == SETTINGS_OK) GetInt(&holder, key, &value);
    FreeSettings(&holder);
    return value;
}

// Accepts an address inside a loaded module. On failure the folder stays empty, which OpenSettings
// takes as a bare file name.
void ModuleFolderOf(const void* address, char* folder, size_t size) {
    if (!folder || size == 0) return;
    folder[0] = 0;
    HMODULE module = nullptr;
    WCHAR path[1024] = {};
    // The reference count is left unchanged, so there is no module handle to release afterwards.
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(address), &module) ||
        GetModuleFileNameW(module, path, 1023) == 0)
        return;
    std::string narrow = win32::Utf16ToUtf8(path);
    size_t cut = narrow.find_last_of("/\\");
    if (cut == std::string::npos) return;
    // The separator is dropped too, because OpenSettings adds its own: "/opt/app/lib.so" becomes
    // "/opt/app".
    narrow.resize(cut);
    std::snprintf(folder, size, "%s", narrow.c_str());
}
