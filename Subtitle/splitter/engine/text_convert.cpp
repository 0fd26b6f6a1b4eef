// Conversion of a file's text to UTF-16 by its charset tag.
#include "subtitle/sys_layer.h"
#include "subtitle/timed_data.h"
#include "subtitle/timed_text.h"

UINT CodePageForTag(uint32_t tag) {
    static const struct {
        char tag[5];
        UINT cp;
    } kPages[] = {
        {"1250", 1250},  {"1251", 1251},  {"1252", 1252},  {"1253", 1253},  {"22cn", 50227},
        {"22jp", 50220}, {"22kr", 50225}, {"2312", 936},   {"8030", 54936}, {"8592", 28592},
        {"8597", 28597}, {"big5", 950},   {"hz  ", 52936}, {"koi8", 20866}, {"ucjp", 20932},
        {"uckr", 51949}, {"uctw", 51950}, {"ut32", 12000}, {"u32b", 12001}, {"utf8", 65001},
        {"sjis", 932},
    };
    for (const auto& p : kPages)
        if (MakeCharsetTag(p.tag[0], p.tag[1], p.tag[2], p.tag[3]) == tag) return p.cp;
    return 0;
}

int SubtitleTextToUtf16(uint32_t tag, uint32_t language, const char* src, int32_t count, WCHAR* out,
                        int32_t outSize) {
    (void)language;
    if (!src || !out || outSize <= 0 || count < 0) return 2;
    SysMemset(out, 0, size_t(outSize) * sizeof(WCHAR));
    if (tag == kTagUtf16 || tag == kTagUtf16Be) {
        const int32_t units = count / 2 < outSize - 1 ? count / 2 : outSize - 1;
        for (int32_t i = 0; i < units; ++i) {
            const auto lo = uint8_t(src[2 * i]), hi = uint8_t(src[2 * i + 1]);
            out[i] = tag == kTagUtf16 ? WCHAR(lo | (hi << 8)) : WCHAR(hi | (lo << 8));
            if (out[i] == 0) break;
        }
        return 0;
    }
    if (count == 0) return 0;
    // No room beside the terminator: a size of 0 would ask for the length.
    if (outSize == 1) return 5;
    int n = MultiByteToWideChar(CodePageForTag(tag), 0, src, count, out, outSize - 1);
    // A text longer than the buffer keeps the part that fits (already copied).
    if (n <= 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) n = outSize - 1;
    if (n > 0) {
        out[n] = 0;
        return 0;
    }
    // A code page the system lacks: keep the ASCII, mark every other byte.
    n = count < outSize - 1 ? count : outSize - 1;
    for (int32_t i = 0; i < n; ++i) out[i] = uint8_t(src[i]) < 0x80 ? WCHAR(src[i]) : WCHAR(0xFFFD);
    out[n] = 0;
    return 5;
}
