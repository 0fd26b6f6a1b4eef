// Windows code page numbers to iconv, and transcoding through iconv with
// U+FFFD / a default character where the input does not convert.
#include <iconv.h>

#include <cerrno>

#include "codepage.h"
#include "utf.h"

namespace win32::text {

namespace {

// Converts between Windows code pages and UTF-16, appending to the caller's string and reporting
// whether anything had to be replaced. DecodePage and EncodePage first route UTF-8 and HZ to their
// own converters, then look up an iconv name and drive an Iconv object over the input. When iconv
// stops, they write a substitute, step past the offending input and resume. After the loop a call
// with null input flushes what the converter still holds. HZ is handled by a small state machine
// that uses iconv for one GB2312 character at a time.
struct PageName {
    UINT page;
    const char* name;
};

// Several page numbers may share one iconv name, as 28598 and 38598 do, so the mapping cannot be
// reversed. UTF-8 and HZ are absent because they are dispatched before the lookup.
constexpr PageName kPages[] = {
    {437, "CP437"},         {737, "CP737"},          {775, "CP775"},         {850, "CP850"},
    {852, "CP852"},         {855, "CP855"},          {857, "CP857"},         {860, "CP860"},
    {861, "CP861"},         {862, "CP862"},          {863, "CP863"},         {864, "CP864"},
    {865, "CP865"},         {866, "CP866"},          {869, "CP869"},         {874, "CP874"},
    {932, "CP932"},         {936, "CP936"},          {949, "CP949"},         {950, "CP950"},
    {1200, "UTF-16LE"},     {1201, "UTF-16BE"},      {1250, "CP1250"},       {1251, "CP1251"},
    {1252, "CP1252"},       {1253, "CP1253"},        {1254, "CP1254"},       {1255, "CP1255"},
    {1256, "CP1256"},       {1257, "CP1257"},        {1258, "CP1258"},       {1361, "JOHAB"},
    {10000, "MACINTOSH"},   {10007, "MAC-CYRILLIC"}, {12000, "UTF-32LE"},    {12001, "UTF-32BE"},
    {20127, "ASCII"},       {20866, "KOI8-R"},       {20932, "EUC-JP"},      {20936, "GB2312"},
    {21866, "KOI8-U"},      {28591, "ISO-8859-1"},   {28592, "ISO-8859-2"},  {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"},  {28595, "ISO-8859-5"},   {28596, "ISO-8859-6"},  {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"},  {28599, "ISO-8859-9"},   {28603, "ISO-8859-13"}, {28605, "ISO-8859-15"},
    {38598, "ISO-8859-8"},  {50220, "ISO-2022-JP"},  {50221, "ISO-2022-JP"}, {50222, "ISO-2022-JP"},
    {50225, "ISO-2022-KR"}, {50227, "ISO-2022-CN"},  {51932, "EUC-JP"},      {51936, "GB2312"},
    {51949, "EUC-KR"},      {51950, "EUC-TW"},       {54936, "GB18030"},     {65000, "UTF-7"},
};

// The byte order is spelled out because plain "UTF-16" may add a byte order mark, and the code
// here packs and unpacks units low byte first.
constexpr const char* kWide = "UTF-16LE";

class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) iconv_close(cd_);
    }
    // The descriptor is closed in the destructor, so a copy would close it twice.
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    // iconv_open signals failure with (iconv_t)-1, not null. Check this before Convert; the
    // destructor relies on it as well.
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // One pass: converts as much as it can, appending to out. Answers errno
    // of the stop (0 when all input was taken).
    int Convert(const char*& in, size_t& inLeft, std::string& out) {
        while (true) {
            char buf[4096];
            char* o = buf;
            size_t oLeft = sizeof buf;
            char* i = const_cast<char*>(in);
            // A null input asks iconv to flush: it writes held-back output and returns to the
            // initial shift state. Otherwise i and inLeft advance past what was consumed, so after
            // an error they point at the sequence that failed.
            const size_t r =
                in ? iconv(cd_, &i, &inLeft, &o, &oLeft) : iconv(cd_, nullptr, nullptr, &o, &oLeft);
            if (in) in = i;
            // Output is kept before the result is examined, because iconv may have converted a
            // good stretch before it stopped.
            out.append(buf, static_cast<size_t>(o - buf));
            if (r != static_cast<size_t>(-1)) return 0;
            // E2BIG only means that the local buffer is full, so the loop goes round with a fresh
            // one. The other errors concern the input and are left to the caller.
            if (errno != E2BIG) return errno;
        }
    }

private:
    iconv_t cd_;
};

}  // namespace

bool IsUtf8Page(UINT codePage) {
    // CP_ACP, CP_OEMCP, CP_MACCP, CP_THREAD_ACP and CP_UTF8
    return codePage <= 3 || codePage == 65001;
}

// Null does not by itself mean an unsupported page: the UTF-8 pages and 52936 have no entry here,
// so callers test for those first.
const char* IconvName(UINT codePage) {
    for (const PageName& p : kPages) {
        if (p.page == codePage) return p.name;
    }
    return nullptr;
}

// Gives the size in bytes of a terminating zero. Multi-byte pages such as 932 still end in a
// single zero byte, so only the UTF-16 and UTF-32 pages differ.
size_t TerminatorWidth(UINT codePage) {
    if (codePage == 1200 || codePage == 1201) return 2;
    if (codePage == 12000 || codePage == 12001) return 4;
    return 1;
}

Outcome DecodePage(UINT codePage, std::string_view in, std::u16string& out) {
    if (IsUtf8Page(codePage)) return DecodeUtf8(in, out) ? Outcome::Clean : Outcome::Replaced;
    if (codePage == 52936) return DecodeHz(in, out);
    const char* name = IconvName(codePage);
    if (!name) return Outcome::UnknownPage;
    Iconv cv(kWide, name);
    if (!cv.ok()) return Outcome::UnknownPage;
    bool replaced = false;
    std::string bytes;
    const char* p = in.data();
    size_t left = in.size();
    // For page 20127 and the bytes 'a', 0x80, 'b', the first pass yields 'a' and stops at 0x80.
    // U+FFFD is added, one byte is skipped, and the second pass yields 'b'.
    while (left > 0) {
        const int err = cv.Convert(p, left, bytes);
        if (err == 0) break;
        // A byte that starts nothing valid, or a cut sequence at the end.
        bytes.append("\xFD\xFF", 2);
        replaced = true;
        // EINVAL reports a sequence cut off by the end of the input. Nothing can follow it, so the
        // whole tail gets one replacement.
        if (err == EINVAL) break;
        ++p, --left;
    }
    const char* none = nullptr;
    size_t zero = 0;
    // Some converters hold back a character in case the next one combines with it; without this
    // flush the last character could be lost.
    cv.Convert(none, zero, bytes);
    const size_t units = bytes.size() / 2;
    out.reserve(out.size() + units);
    for (size_t i = 0; i < units; ++i) {
        // Joins the bytes low one first, whatever the host's byte order: FD FF becomes 0xFFFD. The
        // unsigned casts keep a high low-byte from spreading its sign over the upper half.
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                            (static_cast<unsigned char>(bytes[2 * i + 1]) << 8)));
    }
    return replaced ? Outcome::Replaced : Outcome::Clean;
}

Outcome EncodePage(UINT codePage, std::u16string_view in, std::string& out,
                   const char* defaultChar) {
    if (IsUtf8Page(codePage)) return EncodeUtf8(in, out) ? Outcome::Clean : Outcome::Replaced;
    if (codePage == 52936) return EncodeHz(in, out, defaultChar);
    const char* name = IconvName(codePage);
    if (!name) return Outcome::UnknownPage;
    Iconv cv(name, kWide);
    if (!cv.ok()) return Outcome::UnknownPage;
    const std::string_view fallback = defaultChar ? defaultChar : "?";
    bool replaced = false;
    std::string wide;
    wide.reserve(in.size() * 2);
    for (char16_t c : in)
        wide.push_back(static_cast<char>(c & 0xFF)), wide.push_back(static_cast<char>(c >> 8));
    const char* p = wide.data();
    size_t left = wide.size();
    while (left > 0) {
        const int err = cv.Convert(p, left, out);
        if (err == 0) break;
        // The fallback is appended as bytes without conversion, so it has to be in the target
        // page's encoding already.
        out.append(fallback);
        replaced = true;
        if (err == EINVAL) break;
        // Skip the whole character: two units for a surrogate pair.
        const size_t at = (wide.size() - left) / 2;
        // The index is derived from the bytes left: 8 in total with 6 left gives unit 1. Skipping
        // just half of a surrogate pair would make the other half fail too and produce a second
        // fallback.
        const bool pair = in[at] >= 0xD800 && in[at] <= 0xDBFF && at + 1 < in.size() &&
                          in[at + 1] >= 0xDC00 && in[at + 1] <= 0xDFFF;
        const size_t skip = pair ? 4 : 2;
        p += skip, left -= skip;
    }
    const char* none = nullptr;
    size_t zero = 0;
    // Stateful pages such as ISO-2022-JP need this to write the escape back to their initial
    // state; without it, text appended later would be misread.
    cv.Convert(none, zero, out);
    return replaced ? Outcome::Replaced : Outcome::Clean;
}

namespace {

// One GB2312 character from its two 7-bit HZ bytes; 0 when it is not one.
char16_t GbToUnit(Iconv& cv, unsigned char a, unsigned char b) {
    // HZ carries GB2312 with the top bits clear, while iconv's GB2312 expects them set. The bytes
    // 56 50 become D6 D0, which converts to U+4E2D.
    const char pair[2] = {static_cast<char>(a | 0x80), static_cast<char>(b | 0x80)};
    const char* p = pair;
    size_t left = 2;
    std::string bytes;
    if (cv.Convert(p, left, bytes) != 0 || bytes.size() != 2) return 0;
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[0]) |
                                 (static_cast<unsigned char>(bytes[1]) << 8));
}

// With the top bit set this range becomes A1 to FE, the range of GB2312 bytes. Space and control
// bytes cannot be part of a pair.
bool IsHzByte(unsigned char c) { return c >= 0x21 && c <= 0x7E; }

}  // namespace

Outcome DecodeHz(std::string_view in, std::u16string& out) {
    Iconv cv(kWide, "GB2312");
    if (!cv.ok()) return Outcome::UnknownPage;
    bool replaced = false;
    bool gb = false;
    size_t i = 0;
    const size_t n = in.size();
    auto at = [&](size_t k) { return static_cast<unsigned char>(in[k]); };
    while (i < n) {
        const unsigned char c = at(i);
        if (c == '~' && i + 1 < n) {
            const unsigned char d = at(i + 1);
            // Tested before the pair lookup, because '~' is itself within the HZ byte range. A
            // repeated "~{" or a stray "~}" merely sets the mode again and yields no output.
            if (d == '{' || d == '}') {
                gb = d == '{';
                i += 2;
                continue;
            }
            if (!gb && d == '~') {
                out.push_back(u'~');
                i += 2;
                continue;
            }
            if (!gb && d == '\n') {  // line continuation
                i += 2;
                continue;
            }
        }
        if (c == '\n' || c == '\r') {
            gb = false;  // a GB run never spans lines; recover from a missing "~}"
            out.push_back(c);
            ++i;
            continue;
        }
        if (gb) {
            // The bound is checked before the second byte is read. A failed pair gives up only its
            // first byte, so the next byte is examined afresh and may be a newline or an escape.
            const char16_t u =
                i + 1 < n && IsHzByte(c) && IsHzByte(at(i + 1)) ? GbToUnit(cv, c, at(i + 1)) : 0;
            if (u) {
                out.push_back(u);
                i += 2;
                continue;
            }
        } else if (c < 0x80 && c != '~') {
            out.push_back(c);
            ++i;
            continue;
        }
        // Reached by a bad pair, a byte of 0x80 or above outside GB mode, or a '~' that starts no
        // known escape.
        out.push_back(0xFFFD);
        replaced = true;
        ++i;
    }
    return replaced ? Outcome::Replaced : Outcome::Clean;
}

Outcome EncodeHz(std::u16string_view in, std::string& out, const char* defaultChar) {
    Iconv cv("GB2312", kWide);
    if (!cv.ok()) return Outcome::UnknownPage;
    const std::string_view fallback = defaultChar ? defaultChar : "?";
    bool replaced = false;
    bool gb = false;
    // Does nothing outside a GB run, so it can be called before any ASCII output. U+4E2D followed
    // by 'a' becomes "~{VP~}a".
    auto leaveGb = [&] {
        if (gb) out.append("~}");
        gb = false;
    };
    for (size_t i = 0; i < in.size(); ++i) {
        const char16_t c = in[i];
        if (c < 0x80) {
            // Newlines take this path too, so a run is closed before the line ends, as DecodeHz
            // expects.
            leaveGb();
            if (c == u'~')
                out.append("~~");
            else
                out.push_back(static_cast<char>(c));
            continue;
        }
        const char unit[2] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
        const char* p = unit;
        size_t left = 2;
        std::string bytes;
        // Each unit is converted on its own. A surrogate half cannot be, so characters beyond the
        // BMP end up in the fallback branch.
        if (cv.Convert(p, left, bytes) == 0 && bytes.size() == 2) {
            if (!gb) out.append("~{");
            gb = true;
            out.push_back(static_cast<char>(bytes[0] & 0x7F));
            out.push_back(static_cast<char>(bytes[1] & 0x7F));
        } else {
            leaveGb();
            out.append(fallback);
            replaced = true;
            // Steps over the low half as well, so that one character yields one fallback.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
                in[i + 1] <= 0xDFFF)
                ++i;
        }
    }
    // A text that ends in Chinese would otherwise lack its closing "~}" and switch the meaning of
    // whatever is appended to it.
    leaveGb();
    return replaced ? Outcome::Replaced : Outcome::Clean;
}

}  // namespace win32::text
