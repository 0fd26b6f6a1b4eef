// sscanf with Windows semantics over an array of destination pointers: %s is
// the call's own width and %S the other, 'l' on integers is 32-bit.
#include <cstdlib>
#include <string>
#include <type_traits>

#include "utf.h"
#include "win32/text.h"

namespace win32 {
namespace {

// Reads values out of a terminated text under a scanf format and stores them through an array of
// pointers. Run walks the format, matching white space and literals itself and handing conversions
// to Directive, which parses width and size, takes the next pointer and calls the reader for that
// kind. The readers share the position pos_ and the counters, and report success, a mismatch or
// the end of the text. Run turns that into the number of stored values, or -1 when the text ended
// before anything was converted.
enum class Size { Default, Char, Short, Long, LongLong, Pointer, LongDouble, Wide };

template <class T>
bool IsSpace(T c) {
    // Tab to carriage return is the contiguous range 0x09 to 0x0D. The test is independent of the
    // locale, for narrow and wide units alike.
    return c == T(' ') || (c >= T('\t') && c <= T('\r'));
}

// Returns an int so that both unit types can be compared with plain char literals.
template <class T>
int LowerAscii(T c) {
    return c >= T('A') && c <= T('Z') ? static_cast<int>(c) + 0x20 : static_cast<int>(c);
}

// The base must be settled before the call: with base 0 no digit passes, and letters count in base
// 16 alone.
template <class T>
bool IsDigitIn(T c, int base) {
    if (c >= T('0') && c <= T('9')) return c - T('0') < base;
    const int l = LowerAscii(c);
    return base == 16 && l >= 'a' && l <= 'f';
}

// Writes exactly as many bytes as the size prefix names, since a wider store would overrun the
// caller's variable. Higher bits are dropped: 0x1FF under "hh" stores FF. Long falls to the
// default and is 32-bit.
void StoreInteger(void* dst, Size size, unsigned long long v) {
    switch (size) {
        case Size::Char:
            *static_cast<int8_t*>(dst) = static_cast<int8_t>(v);
            break;
        case Size::Short:
            *static_cast<int16_t*>(dst) = static_cast<int16_t>(v);
            break;
        case Size::LongLong:
        case Size::LongDouble:
            *static_cast<int64_t*>(dst) = static_cast<int64_t>(v);
            break;
        case Size::Pointer:
            *static_cast<intptr_t*>(dst) = static_cast<intptr_t>(v);
            break;
        default:
            *static_cast<int32_t*>(dst) = static_cast<int32_t>(v);
            break;
    }
}

template <class T>
class Scanner {
public:
    // Text and pointer array are borrowed, not copied, so they must outlive the scanner. The text
    // needs its terminator, which is what stops the readers.
    Scanner(const T* text, void* const* args, int count) : in_(text), args_(args), count_(count) {}

    int Run(const T* f) {
        while (*f) {
            if (IsSpace(*f)) {
                while (IsSpace(*f)) ++f;
                // White space in the format matches any amount in the text, including none, so
                // this step cannot fail.
                SkipSpace();
                continue;
            }
            if (*f != T('%') || f[1] == T('%')) {
                if (*f == T('%')) {
                    ++f;
                    // "%%" skips white space in the text before comparing, whereas an ordinary
                    // literal has to match at the current position.
                    SkipSpace();
                }
                // For "%d,%d" on "5" the text ends at the comma and the answer is 1. On "5;" the
                // comma mismatches, with the same answer.
                if (At() == 0) return InputFailure();
                if (At() != *f) return assigned_;
                ++pos_, ++f;
                continue;
            }
            ++f;
            const Outcome r = Directive(f);
            if (r == Outcome::InputFailure) return InputFailure();
            if (r == Outcome::Stop) return assigned_;
        }
        return assigned_;
    }

private:
    // Stop is a mismatch and answers the count so far, possibly 0; InputFailure means the text ran
    // out and can answer -1. "%d" gives 0 on "x" but -1 on an empty text.
    enum class Outcome { Ok, Stop, InputFailure };
    using OtherT = std::conditional_t<std::is_same_v<T, char>, char16_t, char>;

    T At() const { return in_[pos_]; }
    void SkipSpace() {
        while (IsSpace(At())) ++pos_;
    }
    // Tests converted_ and not the count because suppressed conversions store nothing: "%*d %d" on
    // "5" answers 0, not -1.
    int InputFailure() const { return converted_ ? assigned_ : -1; }
    void* NextArg() {
        if (arg_ >= count_ || !args_) return nullptr;
        return args_[arg_++];
    }

    Outcome Directive(const T*& f) {
        bool suppress = false;
        if (*f == T('*')) suppress = true, ++f;
        size_t width = 0;
        while (*f >= T('0') && *f <= T('9')) {
            // Past 2^30 further digits are consumed but ignored, so the width cannot overflow.
            if (width < (1u << 30)) width = width * 10 + static_cast<size_t>(*f - T('0'));
            ++f;
        }
        Size size = Size::Default;
        switch (*f) {
            case T('h'):
                ++f, size = Size::Short;
                if (*f == T('h')) ++f, size = Size::Char;
                break;
            case T('l'):
                ++f, size = Size::Long;
                if (*f == T('l')) ++f, size = Size::LongLong;
                break;
            case T('w'):
                ++f, size = Size::Wide;
                break;
            case T('L'):
                ++f, size = Size::LongDouble;
                break;
            case T('q'):
            case T('j'):
                ++f, size = Size::LongLong;
                break;
            case T('z'):
            case T('t'):
                ++f, size = Size::Pointer;
                break;
            case T('I'):
                ++f;
                if (f[0] == T('6') && f[1] == T('4'))
                    f += 2, size = Size::LongLong;
                else if (f[0] == T('3') && f[1] == T('2'))
                    f += 2, size = Size::Default;
                else
                    size = Size::Pointer;
                break;
            default:
                break;
        }
        const T conv = *f;
        if (conv == 0) return Outcome::Stop;
        ++f;
        // A width of 0 is treated as none given, so max is at least 1 in the readers.
        const size_t max = width ? width : SIZE_MAX;
        void* dst = nullptr;
        if (!suppress && conv != T('%')) {
            // The pointer is taken before any text is read. If the reader then fails, it stays
            // used up, which does not matter because the scan ends there.
            dst = NextArg();
            if (!dst) return Outcome::Stop;  // never reach past the given pointers
        }
        constexpr bool kWideCall = std::is_same_v<T, char16_t>;
        switch (static_cast<int>(conv)) {
            case 'd':
                return Integer(dst, size, 10, true, max);
            case 'i':
                return Integer(dst, size, 0, true, max);
            case 'u':
                return Integer(dst, size, 10, false, max);
            case 'x':
            case 'X':
                return Integer(dst, size, 16, false, max);
            case 'o':
                return Integer(dst, size, 8, false, max);
            case 'p':
                // A size prefix is overruled here, since the destination is a pointer.
                return Integer(dst, Size::Pointer, 16, false, max);
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                return Float(dst, size, max);
            case 'n':
                // Stores the units consumed so far. It neither counts as an assignment nor sets
                // converted_, so "%n%d" on an empty text still answers -1.
                if (dst) StoreInteger(dst, size, pos_);
                return Outcome::Ok;
            case 's':
            case 'S':
            case 'c':
            case 'C':
            case '[': {
                const bool lower = conv == T('s') || conv == T('c') || conv == T('[');
                // In a narrow call a lower-case letter gives true == false, so narrow, and an
                // upper-case one false == false, so wide. The set '[' behaves like a lower-case
                // letter.
                bool wide = lower == kWideCall;
                if (size == Size::Short) wide = false;
                if (size == Size::Long || size == Size::Wide) wide = true;
                if (conv == T('[')) return Set(f, dst, wide, max);
                if (conv == T('s') || conv == T('S')) return String(dst, wide, max);
                // Without a width %c takes one unit, where max would have meant no limit.
                return Chars(dst, wide, width ? width : 1);
            }
            default:
                return Outcome::Stop;
        }
    }

    Outcome Integer(void* dst, Size size, int base, bool isSigned, size_t max) {
        SkipSpace();
        if (At() == 0) return Outcome::InputFailure;
        std::string buf;
        size_t used = 0;
        // Keeps the copied text, the position and the width count in step. Sign and prefix use up
        // width too. Only ASCII units get here, so narrowing to char loses nothing.
        auto take = [&] { buf.push_back(static_cast<char>(At())), ++pos_, ++used; };
        if (used < max && (At() == T('+') || At() == T('-'))) take();
        bool digits = false;
        if ((base == 0 || base == 16) && used < max && At() == T('0')) {
            take();
            // The leading zero is already a valid number, so "0x" with no digits after it still
            // converts, to 0.
            digits = true;
            if (used < max && LowerAscii(At()) == 'x') {
                take();
                base = 16;
            } else if (base == 0) {
                // For %i "0x1F" reads as 31 and "017" as 15. "08" reads as 0 and leaves the 8 in
                // the text, as 8 is no octal digit.
                base = 8;
            }
        }
        if (base == 0) base = 10;
        while (used < max && IsDigitIn(At(), base)) take(), digits = true;
        if (!digits) return Outcome::Stop;
        converted_ = true;
        if (!dst) return Outcome::Ok;
        const unsigned long long v =
            isSigned ? static_cast<unsigned long long>(std::strtoll(buf.c_str(), nullptr, base))
                     : std::strtoull(buf.c_str(), nullptr, base);
        StoreInteger(dst, size, v);
        ++assigned_;
        return Outcome::Ok;
    }

    // Changes nothing unless the whole word matches within the width, so several words can be
    // tried at one position. The comparison cannot run past the text, because its terminator
    // matches no letter.
    bool MatchWord(const char* w, std::string& buf, size_t& used, size_t max) {
        size_t k = 0;
        while (w[k] && used + k < max && LowerAscii(in_[pos_ + k]) == w[k]) ++k;
        if (w[k]) return false;
        buf.append(w);
        pos_ += k, used += k;
        return true;
    }

    Outcome Float(void* dst, Size size, size_t max) {
        SkipSpace();
        if (At() == 0) return Outcome::InputFailure;
        std::string buf;
        size_t used = 0;
        auto take = [&] { buf.push_back(static_cast<char>(At())), ++pos_, ++used; };
        if (used < max && (At() == T('+') || At() == T('-'))) take();
        // The longer word goes first, otherwise "inf" would match and leave "inity" behind. For
        // "infinite" the long word fails at its last letter and "inf" is taken.
        bool ok = MatchWord("infinity", buf, used, max) || MatchWord("inf", buf, used, max) ||
                  MatchWord("nan", buf, used, max);
        if (!ok) {
            int base = 10;
            // The prefix is taken only if the width leaves room for a unit after it; otherwise "0"
            // is read alone. The tests run left to right, so none looks beyond the terminator.
            if (used + 2 < max && At() == T('0') && LowerAscii(in_[pos_ + 1]) == 'x' &&
                (IsDigitIn(in_[pos_ + 2], 16) || in_[pos_ + 2] == T('.'))) {
                take(), take();
                base = 16;
            }
            while (used < max && IsDigitIn(At(), base)) take(), ok = true;
            if (used < max && At() == T('.')) {
                take();
                while (used < max && IsDigitIn(At(), base)) take(), ok = true;
            }
            // Like glibc, an exponent mark is taken even with no digits after it.
            if (ok && used < max && LowerAscii(At()) == (base == 16 ? 'p' : 'e')) {
                take();
                if (used < max && (At() == T('+') || At() == T('-'))) take();
                while (used < max && IsDigitIn(At(), 10)) take();
            }
        }
        // Digits on either side of the point are enough, so ".5" and "5." pass, while a lone "."
        // or sign is a mismatch.
        if (!ok) return Outcome::Stop;
        converted_ = true;
        if (!dst) return Outcome::Ok;
        // A bare exponent mark is ignored here: "1e" gives 1.0 although both units were consumed.
        const double v = std::strtod(buf.c_str(), nullptr);
        // %f stores a float and needs "l" or a longer size to store a double. Writing a double to
        // a float variable would overrun it.
        if (size == Size::Long || size == Size::LongDouble || size == Size::LongLong)
            *static_cast<double*>(dst) = v;
        else
            *static_cast<float*>(dst) = static_cast<float>(v);
        ++assigned_;
        return Outcome::Ok;
    }

    // Stores units [from, pos_) as narrow or wide text, terminated or not.
    void Store(void* dst, bool wide, size_t from, bool terminate) {
        // The destination's size is not known here. The caller must provide room for the run in
        // its output encoding, where one UTF-16 unit can take three bytes of UTF-8, plus the
        // terminator if asked for.
        const std::basic_string_view<T> run(in_ + from, pos_ - from);
        const bool same = wide == std::is_same_v<T, char16_t>;
        if (same) {
            T* d = static_cast<T*>(dst);
            for (size_t i = 0; i < run.size(); ++i) d[i] = run[i];
            if (terminate) d[run.size()] = 0;
            return;
        }
        std::basic_string<OtherT> converted;
        if constexpr (std::is_same_v<T, char>)
            text::DecodeUtf8(run, converted);
        else
            text::EncodeUtf8(run, converted);
        OtherT* d = static_cast<OtherT*>(dst);
        for (size_t i = 0; i < converted.size(); ++i) d[i] = converted[i];
        if (terminate) d[converted.size()] = 0;
    }

    Outcome String(void* dst, bool wide, size_t max) {
        SkipSpace();
        if (At() == 0) return Outcome::InputFailure;
        const size_t from = pos_;
        while (At() && !IsSpace(At()) && pos_ - from < max) ++pos_;
        converted_ = true;
        if (!dst) return Outcome::Ok;
        Store(dst, wide, from, true);
        ++assigned_;
        return Outcome::Ok;
    }

    Outcome Chars(void* dst, bool wide, size_t count) {
        // Leading white space is kept, unlike in String, because %c reads characters as they are.
        if (At() == 0) return Outcome::InputFailure;
        const size_t from = pos_;
        while (At() && pos_ - from < count) ++pos_;
        // Like glibc, a short run at the end of the text still counts.
        converted_ = true;
        if (!dst) return Outcome::Ok;
        // Stored without a terminator, as a plain %c usually points at a single character.
        Store(dst, wide, from, false);
        ++assigned_;
        return Outcome::Ok;
    }

    Outcome Set(const T*& f, void* dst, bool wide, size_t max) {
        const T* set = f;
        bool negate = false;
        if (*set == T('^')) negate = true, ++set;
        const T* body = set;
        const T* end = set;
        if (*end == T(']')) ++end;  // a leading ']' is a member
        while (*end && *end != T(']')) ++end;
        if (*end == 0) return Outcome::Stop;  // unterminated set
        // The format moves past ']' before the text is examined, so Run continues behind the set
        // even when nothing is stored.
        f = end + 1;
        using U = std::make_unsigned_t<T>;
        auto member = [&](T c) {
            for (const T* q = body; q < end; ++q) {
                if (q + 2 < end && q[1] == T('-')) {  // a range unless '-' is last
                    // Compared unsigned, so that narrow bytes from 0x80 up sort above ASCII. In
                    // "a-z" the match runs from q[0] to q[2], and q then jumps over all three
                    // units.
                    if (static_cast<U>(c) >= static_cast<U>(q[0]) &&
                        static_cast<U>(c) <= static_cast<U>(q[2])) {
                        return true;
                    }
                    q += 2;
                } else if (c == *q) {
                    return true;
                }
            }
            return false;
        };
        if (At() == 0) return Outcome::InputFailure;
        const size_t from = pos_;
        while (At() && pos_ - from < max && member(At()) != negate) ++pos_;
        // At least one unit must match. Leading white space is not skipped, so "%[a-z]" on " a"
        // stops here.
        if (pos_ == from) return Outcome::Stop;
        converted_ = true;
        if (!dst) return Outcome::Ok;
        Store(dst, wide, from, true);
        ++assigned_;
        return Outcome::Ok;
    }

    const T* in_;
    // Counted in units of the text, not characters; it only moves forward.
    size_t pos_ = 0;
    void* const* args_;
    int count_;
    // Pointers handed out so far, which can run ahead of assigned_, because %n takes one without
    // being counted.
    int arg_ = 0;
    int assigned_ = 0;
    // Set by suppressed conversions as well, and from then on running out of text no longer
    // answers -1.
    bool converted_ = false;
};

}  // namespace

// args may be null if the format stores nothing. With too few pointers the scan ends at the first
// directive lacking one and answers the count so far.
int ScanV(const char* text, const char* fmt, void* const* args, int count) {
    if (!text || !fmt) return -1;
    return Scanner<char>(text, args, count).Run(fmt);
}

int ScanVW(const WCHAR* text, const WCHAR* fmt, void* const* args, int count) {
    if (!text || !fmt) return -1;
    return Scanner<char16_t>(text, args, count).Run(fmt);
}

}  // namespace win32
