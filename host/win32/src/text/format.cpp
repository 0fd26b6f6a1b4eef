// The one printf of the system, with Windows semantics. Numbers are rendered
// by the C library one conversion at a time; strings, characters, width
// rules and the narrow/wide choice are ours.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "utf.h"
#include "win32/text.h"

namespace win32 {
namespace {

// Formats text into a fixed buffer of narrow or UTF-16 units and returns its length, or -1 when
// the text was cut or an argument is unusable. Run copies literal text, has ParseConversion fill a
// Conversion, and hands that to an Emit helper. Output goes through one Sink, which refuses units
// past the capacity and adds the terminator in Finish. A pointer to one va_list is shared down the
// chain, so arguments must be read in format order: star width, star precision, then the value.
// The wsprintf family wraps this with a fixed limit and answers the stored length on a cut.
template <class C>
class Sink {
public:
    Sink(C* dst, size_t cap) : dst_(dst), cap_(cap) {}
    // One slot is held back for the terminator: with a capacity of 4, three units are stored and
    // the fourth only sets cut_. Once set, cut_ stays set and the bulk writers stop early, so a
    // huge pad count costs no more than the buffer.
    void Put(C c) {
        if (n_ + 1 < cap_)
            dst_[n_++] = c;
        else
            cut_ = true;
    }
    void Put(std::basic_string_view<C> s) {
        for (C c : s) {
            if (cut_) return;
            Put(c);
        }
    }
    // Widens through unsigned char so that a byte with its top bit set would not be sign-extended
    // into a wrong wide unit.
    void PutAscii(const char* s, size_t len) {
        for (size_t i = 0; i < len && !cut_; ++i)
            Put(static_cast<C>(static_cast<unsigned char>(s[i])));
    }
    void Pad(C c, size_t count) {
        for (size_t i = 0; i < count && !cut_; ++i) Put(c);
    }
    // Counts units that still fit, with the terminator already deducted. The test comes first
    // because cap_ - n_ - 1 would wrap around for a capacity of 0.
    size_t Left() const { return n_ + 1 < cap_ ? cap_ - n_ - 1 : 0; }
    // Must run before the buffer is used as a string, since the Put methods never terminate it. A
    // cut text is terminated too, although the answer is then -1.
    int Finish() {
        if (cap_ > 0) dst_[n_] = 0;
        return cut_ ? -1 : static_cast<int>(n_);
    }

private:
    C* dst_;
    size_t cap_;
    // Stays below cap_ whenever cap_ is nonzero, which is what lets Finish write at dst_[n_].
    size_t n_ = 0;
    bool cut_ = false;
};

enum class Size { Default, Char, Short, Long, LongLong, Pointer, LongDouble, Wide };

struct Conversion {
    bool minus = false, plus = false, space = false, hash = false, zero = false;
    // Not negative after parsing: a negative star width turns into the minus flag plus its
    // absolute value.
    int width = 0;
    int precision = -1;  // none
    Size size = Size::Default;
    char conv = 0;
};

// Reads decimal digits and leaves p on the first other unit; no digits give 0, so "%.f" means
// precision 0. Past 2^30 further digits are consumed but not added, which keeps v from
// overflowing, and the result is clamped to 2^30.
template <class C>
int ReadNumber(const C*& p) {
    long long v = 0;
    while (*p >= C('0') && *p <= C('9')) {
        if (v < (1 << 30)) v = v * 10 + (*p - C('0'));
        ++p;
    }
    return static_cast<int>(v > (1 << 30) ? (1 << 30) : v);
}

// Parses flags, width, precision and size after '%'; false when the format
// ends before the conversion letter.
template <class C>
bool ParseConversion(const C*& p, Conversion& s, va_list* ap) {
    // Flags may come in any order and repeat; each one only sets a bool. A '0' is taken as a flag
    // here, so a width never starts with one.
    for (;; ++p) {
        if (*p == C('-'))
            s.minus = true;
        else if (*p == C('+'))
            s.plus = true;
        else if (*p == C(' '))
            s.space = true;
        else if (*p == C('#'))
            s.hash = true;
        else if (*p == C('0'))
            s.zero = true;
        else
            break;
    }
    if (*p == C('*')) {
        ++p;
        int w = va_arg(*ap, int);
        if (w < 0) {
            s.minus = true;
            // INT_MIN has no positive counterpart in an int, so it is mapped to INT_MAX before the
            // clamp below.
            w = w == INT_MIN ? INT_MAX : -w;
        }
        s.width = w > (1 << 30) ? (1 << 30) : w;
    } else {
        s.width = ReadNumber(p);
    }
    if (*p == C('.')) {
        ++p;
        if (*p == C('*')) {
            ++p;
            const int pr = va_arg(*ap, int);
            // A negative star precision counts as no precision at all, unlike 0, which would cut a
            // string to nothing.
            s.precision = pr < 0 ? -1 : (pr > (1 << 30) ? (1 << 30) : pr);
        } else {
            s.precision = ReadNumber(p);
        }
    }
    switch (*p) {
        case C('h'):
            ++p;
            s.size = Size::Short;
            if (*p == C('h')) ++p, s.size = Size::Char;
            break;
        case C('l'):
            ++p;
            s.size = Size::Long;
            if (*p == C('l')) ++p, s.size = Size::LongLong;
            break;
        case C('w'):
            ++p, s.size = Size::Wide;
            break;
        case C('L'):
            ++p, s.size = Size::LongDouble;
            break;
        case C('q'):
        case C('j'):
            ++p, s.size = Size::LongLong;
            break;
        case C('z'):
        case C('t'):
            ++p, s.size = Size::Pointer;
            break;
        case C('I'):
            ++p;
            if (p[0] == C('6') && p[1] == C('4'))
                p += 2, s.size = Size::LongLong;
            else if (p[0] == C('3') && p[1] == C('2'))
                p += 2, s.size = Size::Default;
            else
                s.size = Size::Pointer;
            break;
        default:
            break;
    }
    // p is left on the terminator, so the caller can echo the unfinished text from '%' up to p and
    // then stop.
    if (*p == 0) return false;
    // A wide unit beyond ASCII would lose bits in a char and might turn into a real conversion
    // letter. '?' matches no case in Run, so the sequence is echoed instead.
    s.conv = *p < 0x80 ? static_cast<char>(*p) : '?';
    ++p;
    return true;
}

// Renders one conversion through snprintf into the sink, never allocating
// more than the sink can still take.
template <class C, class T>
void EmitNumber(Sink<C>& out, const char* cfmt, int width, int precision, T value) {
    // Past what the buffer can take, a larger width or precision only adds
    // padding or exact trailing digits that would be cut: keep the C library
    // from producing them. A double's exact expansion ends within ~1100 digits.
    const long long room = static_cast<long long>(std::min<size_t>(out.Left(), 1u << 30));
    // With room for 10 units, a precision of 5000 becomes 1210 and the width limit below becomes
    // 10 + 2 + 1210 + 400 = 1622. Both still overrun the room, so the visible text and the cut are
    // the same.
    if (precision > room + 1200) precision = static_cast<int>(room + 1200);
    const long long maxWidth = room + 2 + std::max(precision, 0) + 400;
    if (width > maxWidth) width = static_cast<int>(maxWidth);
    char small[128];
    // The format has a second star only when a precision exists, so the argument list must follow
    // the same test as BuildCFormat. The result is the full length needed, even when small was too
    // short.
    const int need = precision >= 0
                         ? std::snprintf(small, sizeof small, cfmt, width, precision, value)
                         : std::snprintf(small, sizeof small, cfmt, width, value);
    if (need < 0) return;
    if (static_cast<size_t>(need) < sizeof small) {
        out.PutAscii(small, static_cast<size_t>(need));
        return;
    }
    // Takes one unit more than fits, so that the sink notices the cut. With 200 units left and 500
    // needed, 201 are rendered and the last one sets cut_.
    const size_t take = std::min(static_cast<size_t>(need), out.Left() + 1);
    std::vector<char> big(take + 1);
    if (precision >= 0)
        std::snprintf(big.data(), big.size(), cfmt, width, precision, value);
    else
        std::snprintf(big.data(), big.size(), cfmt, width, value);
    out.PutAscii(big.data(), std::min(take, static_cast<size_t>(need)));
}

// Rebuilds the conversion in a fixed order with width and precision as stars. Since repeated flags
// have collapsed into bools, the longest result is 13 chars with its terminator, well within the
// callers' 24.
void BuildCFormat(char* buf, const Conversion& s, const char* size, char conv) {
    char* p = buf;
    *p++ = '%';
    if (s.minus) *p++ = '-';
    if (s.plus) *p++ = '+';
    if (s.space) *p++ = ' ';
    if (s.hash) *p++ = '#';
    if (s.zero) *p++ = '0';
    *p++ = '*';
    if (s.precision >= 0) *p++ = '.', *p++ = '*';
    while (*size) *p++ = *size++;
    *p++ = conv;
    *p = 0;
}

template <class C>
void EmitInteger(Sink<C>& out, const Conversion& s, va_list* ap) {
    // Picks which of two views of the argument is printed: sv keeps the sign, uv is zero-extended
    // from the argument's own size. Without that step "%x" of -1 would print sixteen f digits
    // instead of eight.
    const bool isSigned = s.conv == 'd' || s.conv == 'i';
    long long sv = 0;
    unsigned long long uv = 0;
    switch (s.size) {
        case Size::Char:
            // Types narrower than int are promoted when passed through "...", so an int has to be
            // read and then cut down. "%hhx" of -1 gives sv = -1 and uv = 0xFF.
            sv = static_cast<signed char>(va_arg(*ap, int));
            uv = static_cast<unsigned char>(sv);
            break;
        case Size::Short:
            sv = static_cast<short>(va_arg(*ap, int));
            uv = static_cast<unsigned short>(sv);
            break;
        case Size::LongLong:
        case Size::LongDouble:
            sv = va_arg(*ap, long long);
            uv = static_cast<unsigned long long>(sv);
            break;
        case Size::Pointer:
            sv = va_arg(*ap, intptr_t);
            uv = static_cast<uintptr_t>(sv);
            break;
        default:  // 'l' is 32-bit as on Windows
            sv = va_arg(*ap, int);
            uv = static_cast<unsigned int>(sv);
            break;
    }
    char cfmt[24];
    // The value has been widened to 64 bits by now, so the C library gets "ll" whatever size the
    // caller wrote.
    BuildCFormat(cfmt, s, "ll", s.conv);
    if (isSigned)
        EmitNumber(out, cfmt, s.width, s.precision, sv);
    else
        EmitNumber(out, cfmt, s.width, s.precision, uv);
}

// Width is counted in output units, not characters: "ab" with width 5 gets 3 units of padding. The
// zero flag pads text with '0' as well, but only on the left, since zeros on the right would read
// as content.
template <class C>
void EmitPadded(Sink<C>& out, const Conversion& s, std::basic_string_view<C> text) {
    const size_t pad =
        s.width > 0 && text.size() < static_cast<size_t>(s.width) ? s.width - text.size() : 0;
    if (!s.minus) out.Pad(s.zero ? C('0') : C(' '), pad);
    out.Put(text);
    if (s.minus) out.Pad(C(' '), pad);
}

// Drops units past the precision without splitting a character.
void CutAt(std::string& t, size_t max) {
    if (t.size() <= max) return;
    // Steps back while the first dropped byte is a continuation byte. For "a" plus a two-byte
    // character and a limit of 2, byte 2 is a continuation, so n becomes 1 and just "a" remains.
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
    t.resize(n);
}
void CutAt(std::u16string& t, size_t max) {
    if (t.size() <= max) return;
    size_t n = max;
    // A cut between the halves of a surrogate pair would leave a lone high surrogate, so the whole
    // pair is dropped.
    if (n > 0 && t[n] >= 0xDC00 && t[n] <= 0xDFFF && t[n - 1] >= 0xD800 && t[n - 1] <= 0xDBFF) --n;
    t.resize(n);
}

// The unnamed pointer is a tag that selects the overload by output type; callers pass null and it
// is never read.
std::u16string ToOutput(std::string_view s, char16_t*) {
    std::u16string r;
    text::DecodeUtf8(s, r);
    return r;
}
std::string ToOutput(std::u16string_view s, char*) {
    std::string r;
    text::EncodeUtf8(s, r);
    return r;
}

template <class C, class S>
void EmitString(Sink<C>& out, const Conversion& s, const S* str) {
    static constexpr S kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    if (!str) str = kNull;
    // Precision bounds the reading itself, so a text with an explicit precision need not be
    // terminated if it has that many units.
    const size_t max = s.precision >= 0 ? static_cast<size_t>(s.precision) : SIZE_MAX;
    size_t len = 0;
    while (len < max && str[len]) ++len;
    if constexpr (std::is_same_v<C, S>) {
        EmitPadded(out, s, std::basic_string_view<C>(str, len));
    } else {
        auto converted = ToOutput(std::basic_string_view<S>(str, len), static_cast<C*>(nullptr));
        // Conversion can lengthen the text, so the limit is applied again in output units. Three
        // two-byte characters under "%.3S" give 6 bytes, of which 2 remain, because the third byte
        // would split a character.
        if (s.precision >= 0) CutAt(converted, max);
        EmitPadded(out, s, std::basic_string_view<C>(converted));
    }
}

template <class C, class S>
void EmitChar(Sink<C>& out, const Conversion& s, S ch) {
    if constexpr (std::is_same_v<C, S>) {
        // The length is given explicitly, so a zero character is stored and counted instead of
        // ending the text.
        EmitPadded(out, s, std::basic_string_view<C>(&ch, 1));
    } else {
        auto converted = ToOutput(std::basic_string_view<S>(&ch, 1), static_cast<C*>(nullptr));
        EmitPadded(out, s, std::basic_string_view<C>(converted));
    }
}

// The call's own width for %s / %c, the other for %S / %C; h, l, w force.
bool WideArgument(const Conversion& s, bool wideCall) {
    if (s.size == Size::Short) return false;
    if (s.size == Size::Long || s.size == Size::Wide) return true;
    // In a narrow call 's' compares true with false and is narrow, while 'S' compares false with
    // false and is wide. A wide call reverses both.
    return (s.conv == 's' || s.conv == 'c') == wideCall;
}

template <class C>
int Run(C* dst, size_t capacity, const C* fmt, va_list* ap) {
    Sink<C> out(dst, capacity);
    if (!dst || capacity == 0) return -1;
    // The destination is known to be usable at this point, so a missing format still leaves an
    // empty string behind.
    if (!fmt) {
        out.Finish();
        return -1;
    }
    constexpr bool kWideCall = std::is_same_v<C, char16_t>;
    const C* p = fmt;
    while (*p) {
        if (*p != C('%')) {
            out.Put(*p++);
            continue;
        }
        const C* start = p++;
        if (*p == C('%')) {
            out.Put(C('%'));
            ++p;
            continue;
        }
        Conversion s;
        if (!ParseConversion(p, s, ap)) {
            out.Put(std::basic_string_view<C>(start, static_cast<size_t>(p - start)));
            break;
        }
        switch (s.conv) {
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
            case 'o':
                EmitInteger(out, s, ap);
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'a':
            case 'A': {
                char cfmt[24];
                BuildCFormat(cfmt, s, "", s.conv);
                // The size prefix plays no part here: "%Lf" reads a double too, since long double
                // is a double in the Windows ABI.
                EmitNumber(out, cfmt, s.width, s.precision, va_arg(*ap, double));
                break;
            }
            case 's':
            case 'S': {
                if (WideArgument(s, kWideCall))
                    EmitString(out, s, va_arg(*ap, const char16_t*));
                else
                    EmitString(out, s, va_arg(*ap, const char*));
                break;
            }
            case 'c':
            case 'C': {
                if (WideArgument(s, kWideCall))
                    EmitChar(out, s, static_cast<char16_t>(va_arg(*ap, int)));
                else
                    EmitChar(out, s, static_cast<char>(va_arg(*ap, int)));
                break;
            }
            case 'p': {
                // Windows style: the pointer's full width in upper-case hex.
                char text[32];
                const int n = std::snprintf(text, sizeof text, "%016llX",
                                            static_cast<unsigned long long>(
                                                reinterpret_cast<uintptr_t>(va_arg(*ap, void*))));
                std::basic_string<C> t(text, text + n);
                Conversion pad = s;
                // The digits are already filled up to 16, so extra width is made of spaces even
                // when the zero flag was given.
                pad.zero = false;
                EmitPadded(out, pad, std::basic_string_view<C>(t));
                break;
            }
            case 'n':
                (void)va_arg(*ap, void*);  // not supported: writes nothing
                break;
            default:
                // An unknown letter is echoed with its '%' and prefixes, and no value is read for
                // it, as its type is not known.
                out.Put(std::basic_string_view<C>(start, static_cast<size_t>(p - start)));
                break;
        }
    }
    return out.Finish();
}

}  // namespace

int FormatV(char* dst, size_t capacity, const char* fmt, va_list args) {
    va_list ap;
    // Run needs a real va_list*. Where va_list is an array type, the parameter args has decayed to
    // a pointer and &args would have the wrong type; the copy also leaves the caller's list
    // unmoved.
    va_copy(ap, args);
    const int r = Run(dst, capacity, fmt, &ap);
    va_end(ap);
    return r;
}

int FormatVW(WCHAR* dst, size_t capacity, const WCHAR* fmt, va_list args) {
    va_list ap;
    va_copy(ap, args);
    const int r = Run(dst, capacity, fmt, &ap);
    va_end(ap);
    return r;
}

int Format(char* dst, size_t capacity, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int r = FormatV(dst, capacity, fmt, ap);
    va_end(ap);
    return r;
}

int FormatW(WCHAR* dst, size_t capacity, const WCHAR* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int r = FormatVW(dst, capacity, fmt, ap);
    va_end(ap);
    return r;
}

}  // namespace win32

namespace {
// Includes the terminator, so at most 1023 units of text are stored. The callers pass no capacity,
// so their buffer has to be large enough for the result up to this limit.
constexpr size_t kWsprintfLimit = 1024;
}

extern "C" {

// Like Windows, these answer the number of units stored, cut or not.
int wvsprintfW(LPWSTR dst, LPCWSTR fmt, va_list args) {
    if (!dst || !fmt) return -1;
    const int r = win32::FormatVW(dst, kWsprintfLimit, fmt, args);
    // With both pointers checked above, a negative answer means the text was cut. The buffer is
    // terminated even then, so measuring it gives the stored length, 1023 for a longer text.
    return r >= 0 ? r : static_cast<int>(win32::WLen(dst));
}

int wsprintfW(LPWSTR dst, LPCWSTR fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int r = wvsprintfW(dst, fmt, ap);
    va_end(ap);
    return r;
}

int wvsprintfA(LPSTR dst, LPCSTR fmt, va_list args) {
    if (!dst || !fmt) return -1;
    const int r = win32::FormatV(dst, kWsprintfLimit, fmt, args);
    return r >= 0 ? r : static_cast<int>(std::strlen(dst));
}

int wsprintfA(LPSTR dst, LPCSTR fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int r = wvsprintfA(dst, fmt, ap);
    va_end(ap);
    return r;
}

}  // extern "C"
