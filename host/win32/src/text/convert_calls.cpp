// MultiByteToWideChar / WideCharToMultiByte with the Win32 rules: a length
// of -1 includes the terminator, a destination size of 0 asks the size, a
// small buffer fails with ERROR_INSUFFICIENT_BUFFER.
#include <algorithm>
#include <string>

#include "codepage.h"
#include "win32/sync.h"
#include "win32/text.h"

namespace {

int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

// Counts bytes up to and including the terminator, stepping by whole units. With unit 2, the bytes
// 41 00 00 30 00 00 give 6: the zero pair in the middle straddles two units and does not end the
// text.
size_t TerminatedLength(const char* src, size_t unit) {
    if (unit == 1) return std::strlen(src) + 1;
    size_t n = 0;
    while (true) {
        bool zero = true;
        for (size_t k = 0; k < unit; ++k) zero = zero && src[n + k] == 0;
        n += unit;
        if (zero) return n;
    }
}

// Copies the result out the Win32 way; answers its length or 0.
template <class C>
int Deliver(const std::basic_string<C>& out, C* dst, int dstLen) {
    // The length is returned as an int, so a longer result cannot be reported.
    if (out.size() > static_cast<size_t>(INT32_MAX)) return Fail(ERROR_INVALID_PARAMETER);
    // A size query writes nothing, and dst may be null.
    if (dstLen == 0) return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(dstLen)) {
        // The part that fits is still written: five units into a buffer of three copies three,
        // then answers 0.
        std::copy_n(out.data(), dstLen, dst);
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    // No terminator is added; one is present just when the converted source length covered it.
    std::copy(out.begin(), out.end(), dst);
    return static_cast<int>(out.size());
}

}  // namespace

extern "C" {

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst,
                        int dstLen) {
    if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst) ||
        (dst && static_cast<const void*>(src) == static_cast<const void*>(dst))) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // With -1 the terminator is converted along with the text, so the output ends in one and the
    // answer counts it.
    const size_t len = srcLen == -1 ? TerminatedLength(src, win32::text::TerminatorWidth(codePage))
                                    : static_cast<size_t>(srcLen);
    std::u16string out;
    const auto r = win32::text::DecodePage(codePage, std::string_view(src, len), out);
    if (r == win32::text::Outcome::UnknownPage) return Fail(ERROR_INVALID_PARAMETER);
    // Replaced characters are an error just when the caller asked for strictness; otherwise the
    // substituted text is delivered.
    if (r == win32::text::Outcome::Replaced && (flags & MB_ERR_INVALID_CHARS)) {
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
    }
    return Deliver(out, dst, dstLen);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, LPBOOL usedDefault) {
    // A null dst passes when dstLen is 0. Converting in place, with src and dst the same pointer,
    // is refused.
    if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst) ||
        (dst && static_cast<const void*>(src) == static_cast<const void*>(dst))) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const size_t len = srcLen == -1 ? win32::WLen(src) + 1 : static_cast<size_t>(srcLen);
    std::string out;
    const auto r =
        win32::text::EncodePage(codePage, std::u16string_view(src, len), out, defaultChar);
    if (r == win32::text::Outcome::UnknownPage) return Fail(ERROR_INVALID_PARAMETER);
    if (r == win32::text::Outcome::Replaced && (flags & WC_ERR_INVALID_CHARS)) {
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
    }
    // Set before delivery, so size queries and too small buffers report it too; the failures above
    // leave it untouched.
    if (usedDefault) *usedDefault = r == win32::text::Outcome::Replaced ? TRUE : FALSE;
    return Deliver(out, dst, dstLen);
}

}  // extern "C"
