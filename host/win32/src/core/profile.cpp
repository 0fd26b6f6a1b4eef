// INI-file calls. A name without a folder resolves in the Windows folder, as
// on Windows; the file is read on every call (no cache), writes replace the
// file through a rename and keep its encoding and line ends.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ini_file.h"
#include "paths.h"
#include "win32/folders.h"
#include "win32/profile.h"
#include "win32/sync.h"
#include "win32/text.h"

using namespace win32::detail;

namespace {

using Opt = std::optional<std::string>;

// Created on first use and not freed here, so a call made while static objects are destroyed at
// exit still finds it. Reads hold it just while loading into a local IniFile. Write holds it from
// load to save, so two threads cannot lose each other's edits. It does not reach other processes.
std::mutex& ProfileLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// Null stays distinct from an empty string: a null section or key asks for a list or a deletion,
// while "" is an ordinary name to look up.
Opt FromA(LPCSTR s) { return s ? Opt(std::string(s)) : std::nullopt; }
Opt FromW(LPCWSTR s) { return s ? Opt(win32::Utf16ToUtf8(s)) : std::nullopt; }

// A null name means win.ini. A converted path that does not start with '/' is taken as relative
// and put under the Windows folder, so "app.ini" becomes that folder plus "/app.ini".
std::string IniPath(const Opt& file) {
    std::string native = ToNative(file ? *file : std::string("win.ini"));
    if (native.empty() || native[0] != '/') {
        WCHAR windows[MAX_PATH * 4];
        GetWindowsDirectoryW(windows, MAX_PATH * 4);
        native = win32::Utf16ToUtf8(windows) + "/" + native;
    }
    return MatchCase(native);
}

// What a query answers: one text, or a list (section or key names).
struct Answer {
    bool isList = false;
    std::string text;
    std::vector<std::string> items;
};

// A null section lists the section names and wins over the key; a null key lists the names of the
// section's keys; otherwise one value is looked up. The default applies to the last form only, so
// a missing section with a null key gives an empty list.
Answer Query(const Opt& section, const Opt& key, const Opt& def, const Opt& file) {
    IniFile ini;
    {
        // The search below works on the local copy, so the lock can go as soon as the file is
        // loaded.
        std::lock_guard<std::mutex> g(ProfileLock());
        LoadIni(IniPath(file), ini);
    }
    Answer a;
    if (!section) {
        a.isList = true;
        // File order, without dropping repeats: a header that occurs twice is listed twice.
        for (const IniLine& l : ini.lines)
            if (l.kind == IniLine::Section) a.items.push_back(l.name);
        return a;
    }
    int header = ini.FindSection(*section);
    if (!key) {
        a.isList = true;
        if (header >= 0)
            for (size_t i = header + 1; i < ini.SectionEnd(header); ++i)
                if (ini.lines[i].kind == IniLine::Key) a.items.push_back(ini.lines[i].name);
        return a;
    }
    int k = header >= 0 ? ini.FindKey(header, *key) : -1;
    if (k >= 0) {
        a.text = IniValue(ini.lines[k].value);
    } else if (def) {
        // The default loses its trailing blanks, tabs excepted: "none  " answers "none". A default
        // of blanks alone finds no last character and becomes empty.
        a.text = *def;
        size_t end = a.text.find_last_not_of(' ');
        a.text.resize(end == std::string::npos ? 0 : end + 1);
    }
    return a;
}

// The size includes the terminator: "hello" into 4 units stores "hel" and returns 3. A return of
// size - 1 therefore means a full buffer and possibly a cut text.
template <class Char>
DWORD CopyText(const std::basic_string<Char>& s, Char* out, DWORD size) {
    if (!out || size == 0) return 0;
    DWORD n = static_cast<DWORD>(std::min<size_t>(s.size(), size - 1));
    s.copy(out, n);
    out[n] = 0;
    return n;
}

// Names each ended by a terminator, then one more; cut to size - 2 when long.
template <class Char>
DWORD CopyList(const std::basic_string<Char>& joined, Char* out, DWORD size) {
    if (!out || size == 0) return 0;
    // The names carry their own terminators, so one more unit is enough: "a" and "bc" join to 5
    // units, fit a size of 6, and 5 is returned.
    if (joined.size() + 1 <= size) {
        joined.copy(out, joined.size());
        out[joined.size()] = 0;
        // An empty list has no name terminator to pair with the final one, so the second zero is
        // written here for callers that scan for two in a row.
        if (joined.empty() && size > 1) out[1] = 0;
        return static_cast<DWORD>(joined.size());
    }
    // One unit cannot hold both terminators, and size - 2 would wrap around to a huge unsigned
    // count.
    if (size < 2) {
        out[0] = 0;
        return 0;
    }
    joined.copy(out, size - 2);
    out[size - 2] = 0;
    out[size - 1] = 0;
    return size - 2;
}

// The result holds embedded zeros, so later steps must go by its size() and not treat it as a C
// string.
std::string Join(const std::vector<std::string>& items) {
    std::string joined;
    for (const std::string& s : items) {
        joined += s;
        joined.push_back('\0');
    }
    return joined;
}

DWORD AnswerA(const Answer& a, LPSTR out, DWORD size) {
    return a.isList ? CopyList(Join(a.items), out, size) : CopyText(a.text, out, size);
}

// Converts before measuring, so the cut and the returned count are in UTF-16 units; AnswerA counts
// UTF-8 bytes.
DWORD AnswerW(const Answer& a, LPWSTR out, DWORD size) {
    return a.isList ? CopyList(win32::Utf8ToUtf16(Join(a.items)), out, size)
                    : CopyText(win32::Utf8ToUtf16(a.text), out, size);
}

// Decimal, or hexadecimal after "0x"; an optional '-'; stops at the first
// other character; no digits is 0.
UINT ParseInt(const std::string& s) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    ULONGLONG v = 0;
    // "0x1F" gives 1 * 16 + 15 = 31. A bare "0x" enters this branch, finds no digit and gives 0.
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        for (i += 2; i < s.size() && isxdigit(static_cast<unsigned char>(s[i])); ++i)
            v = (v * 16 + static_cast<ULONGLONG>(isdigit(static_cast<unsigned char>(s[i]))
                                                     ? s[i] - '0'
                                                     : (s[i] | 0x20) - 'a' + 10)) &
                0xFFFFFFFFULL;
    } else {
        // The mask keeps the low 32 bits after every digit, so a long number wraps instead of
        // overflowing: 4294967297 gives 1.
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
            v = (v * 10 + static_cast<ULONGLONG>(s[i] - '0')) & 0xFFFFFFFFULL;
    }
    UINT r = static_cast<UINT>(v);
    // Unsigned negation: "-5" returns 4294967291, which a caller reads back as -5 through an INT.
    return negative ? 0u - r : r;
}

// The default stands in for a missing section or key only. A key that is present but has no
// leading digits answers 0.
UINT QueryInt(const Opt& section, const Opt& key, INT def, const Opt& file) {
    if (!section || !key) return static_cast<UINT>(def);
    IniFile ini;
    {
        std::lock_guard<std::mutex> g(ProfileLock());
        LoadIni(IniPath(file), ini);
    }
    int header = ini.FindSection(*section);
    int k = header >= 0 ? ini.FindKey(header, *key) : -1;
    return k >= 0 ? ParseInt(IniValue(ini.lines[k].value)) : static_cast<UINT>(def);
}

// A null key removes the whole section, a null value removes the key, and otherwise the key is
// replaced or added. Removing what is not there succeeds without rewriting the file.
BOOL Write(const Opt& section, const Opt& key, const Opt& value, const Opt& file) {
    if (!section) {
        if (!key && !value) return TRUE;  // "flush": nothing is cached
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A line end inside a name or value would write lines of its own.
    auto breaksLine = [](const Opt& t) {
        return t && t->find_first_of("\r\n") != std::string::npos;
    };
    // A ']' would end the header early and a '=' would move the split between name and value when
    // the line is parsed again. The test comes before the load, so a refused call leaves the file
    // alone.
    if (breaksLine(section) || breaksLine(key) || breaksLine(value) ||
        section->find(']') != std::string::npos || (key && key->find('=') != std::string::npos)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(ProfileLock());
    std::string path = IniPath(file);
    IniFile ini;
    // Stopping here matters: saving after a failed load would replace the file with just the new
    // entry.
    if (!LoadIni(path, ini)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    int header = ini.FindSection(*section);
    if (!key) {
        if (header < 0) return TRUE;
        // Takes the header and all lines up to the section's end, so comments inside the section
        // go too.
        ini.lines.erase(ini.lines.begin() + header,
                        ini.lines.begin() + static_cast<std::ptrdiff_t>(ini.SectionEnd(header)));
    } else {
        int k = header >= 0 ? ini.FindKey(header, *key) : -1;
        if (!value) {
            if (k < 0) return TRUE;
            ini.lines.erase(ini.lines.begin() + k);
        } else if (k >= 0) {
            // Reuses the name as the file spells it; the caller's spelling only served to find the
            // line.
            ini.lines[k] = ParseIniLine(ini.lines[k].name + "=" + *value);
        } else {
            if (header < 0) {
                ini.lines.push_back(ParseIniLine("[" + *section + "]"));
                header = static_cast<int>(ini.lines.size()) - 1;
            }
            // After the section's last non-blank line.
            size_t at = ini.SectionEnd(header);
            while (at > static_cast<size_t>(header) + 1 &&
                   ini.lines[at - 1].kind == IniLine::Other &&
                   ini.lines[at - 1].raw.find_first_not_of(" \t") == std::string::npos)
                --at;
            ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(at),
                             ParseIniLine(*key + "=" + *value));
        }
    }
    if (!SaveIni(path, ini)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}

}  // namespace

extern "C" {

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR out, DWORD size,
                               LPCSTR file) {
    return AnswerA(Query(FromA(section), FromA(key), FromA(def), FromA(file)), out, size);
}

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR out, DWORD size,
                               LPCWSTR file) {
    return AnswerW(Query(FromW(section), FromW(key), FromW(def), FromW(file)), out, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT def, LPCSTR file) {
    return QueryInt(FromA(section), FromA(key), def, FromA(file));
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT def, LPCWSTR file) {
    return QueryInt(FromW(section), FromW(key), def, FromW(file));
}

// Lists the keys of one section as "name=value" texts, with the stored value as it is and not
// passed through IniValue as in Query. A null or unknown section gives an empty list.
DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR out, DWORD size, LPCWSTR file) {
    Answer a;
    a.isList = true;
    if (section) {
        IniFile ini;
        {
            std::lock_guard<std::mutex> g(ProfileLock());
            LoadIni(IniPath(FromW(file)), ini);
        }
        int header = ini.FindSection(win32::Utf16ToUtf8(section));
        if (header >= 0)
            for (size_t i = header + 1; i < ini.SectionEnd(header); ++i)
                if (ini.lines[i].kind == IniLine::Key) {
                    const IniLine& l = ini.lines[i];
                    // A line without '=' is listed by its name alone, so the caller can tell it
                    // from a key with an empty value.
                    a.items.push_back(
                        l.raw.find('=') == std::string::npos ? l.name : l.name + "=" + l.value);
                }
    }
    return AnswerW(a, out, size);
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
    return Write(FromA(section), FromA(key), FromA(value), FromA(file));
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file) {
    return Write(FromW(section), FromW(key), FromW(value), FromW(file));
}

}  // extern "C"
