// Text helpers shared by the parsers.
#include <vector>

#include "subtitle/parser.h"
#include "subtitle/sys_layer.h"

namespace {

// Searches and edits text in memory and makes the small file checks that parsers use to recognise
// a format. Case folding in the searches covers ASCII letters only; other bytes must match
// exactly. StripAngleTags and ReplaceAll rewrite their argument with a write pointer that follows
// the read pointer, so they need writable, NUL-terminated text.
inline char Fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Plain scan: each start is tried after a quick check of the first character.
const char* ScanNoCase(const char* text, size_t n, const char* pattern, size_t m) {
    const char first = Fold(pattern[0]);
    for (size_t s = 0; s + m <= n; ++s) {
        if (Fold(text[s]) != first) continue;
        size_t k = 1;
        while (k < m && Fold(text[s + k]) == Fold(pattern[k])) ++k;
        if (k == m) return text + s;
    }
    return nullptr;
}

}  // namespace

const char* FindNoCase(int mode, const char* text, const char* pattern) {
    if (!text || !pattern) return nullptr;
    const size_t n = SysStrlen(text), m = SysStrlen(pattern);
    if (m > n) return nullptr;
    // An empty pattern matches at the start. Handling it here also keeps both searches from
    // reading a first pattern character that does not exist.
    if (m == 0) return text;
    // Short patterns gain nothing from a failure table: both searches answer
    // the same first occurrence.
    if (mode == 1 && m > 16) {
        // The failure table lives on the stack for patterns up to 64 characters.
        size_t local[64];
        std::vector<size_t> heap;
        size_t* fail = local;
        if (m > 64) {
            heap.assign(m, 0);
            fail = heap.data();
        }
        fail[0] = 0;
        for (size_t i = 1, k = 0; i < m; ++i) {
            while (k > 0 && Fold(pattern[i]) != Fold(pattern[k])) k = fail[k - 1];
            if (Fold(pattern[i]) == Fold(pattern[k])) ++k;
            // Holds the length of the longest proper prefix that also ends at i: "abab" gives 0,
            // 0, 1, 2. After a mismatch the search falls back to that length and never moves back
            // in the text.
            fail[i] = k;
        }
        for (size_t i = 0, k = 0; i < n; ++i) {
            while (k > 0 && Fold(text[i]) != Fold(pattern[k])) k = fail[k - 1];
            if (Fold(text[i]) == Fold(pattern[k])) ++k;
            if (k == m) return text + i + 1 - m;
        }
        return nullptr;
    }
    return ScanNoCase(text, n, pattern, m);
}

bool HasExtension(const char* name, const char* ext) {
    if (!name) return false;
    // The comparison starts at the last dot, so ext must include the dot: "a.b.SUB" matches
    // ".sub".
    const char* dot = SysStrrchr(name, '.');
    return dot && SysStricmp(dot, ext) == 0;
}

bool HasIdxBeside(const char* name) {
    if (!name) return false;
    const char* dot = SysStrrchr(name, '.');
    if (!dot) return false;
    const size_t base = size_t(dot - name);
    // Five extra bytes hold ".idx" and its terminator.
    char* idx = static_cast<char*>(SysMalloc(base + 5));
    if (!idx) return false;
    SysMemcpy(idx, name, base);
    SysStrcpy(idx + base, ".idx");
    const bool found = SysFileExists(idx) != 0;
    SysFree(idx);
    return found;
}

// The buffer needs max + 1 bytes, because a terminator follows the data. The result is -1 if the
// file cannot be opened and 0 if nothing could be read.
int32_t ReadFileHead(const char* name, char* buffer, int32_t max) {
    SysFile* f = SysFileOpen(name, SYS_OPEN_READ);
    if (!f) return -1;
    int32_t got = 0;
    while (got < max) {
        const LONG n = SysFileRead(f, buffer + got, max - got);
        if (n <= 0) break;
        got += n;
    }
    buffer[got] = '\0';
    SysFileClose(f);
    return got;
}

void StripAngleTags(char* text) {
    char* out = text;
    for (char* p = text; *p;) {
        if (*p == '<') {
            // A '<' with no '>' after it is kept as ordinary text.
            char* close = SysStrchr(p, '>');
            if (close) {
                p = close + 1;
                continue;
            }
        }
        *out++ = *p++;
    }
    *out = '\0';
}

void ReplaceAll(char* text, const char* from, const char* to, bool noCase) {
    // The replacement must not be longer than the searched text, or the write pointer would
    // overtake unread characters.
    const size_t fl = SysStrlen(from), tl = SysStrlen(to);
    char* out = text;
    for (char* p = text; *p;) {
        const bool hit = noCase ? SysStrnicmp(p, from, fl) == 0 : SysStrncmp(p, from, fl) == 0;
        // An empty search text would match everywhere without advancing, so it counts as no hit.
        if (hit && fl > 0) {
            SysMemcpy(out, to, tl);
            out += tl;
            p += fl;
        } else {
            *out++ = *p++;
        }
    }
    *out = '\0';
}
