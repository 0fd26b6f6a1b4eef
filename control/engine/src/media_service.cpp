// The media-service region query and the escaping of media-service URLs.
#include <cstdlib>
#include <cstring>
#include <string>

#include "plovexengine/classify.h"
#include "plovexengine/services.h"
#include "win32/text.h"
#include "wirewarden/wirewarden.h"

// Asks a media service for a number by URL, and separately recognises and escapes media-service
// URLs that wrap a file address. The request carries OnAnswer as its callback and this object as
// the context; the answer's bytes are parsed, the value is stored, and a nonzero one is posted to
// a window. The context is a raw pointer, so the object must stay alive for as long as the
// callback may run.
int CMediaServiceQuery::QueryMediaService(LPCWSTR serviceUrl) {
    return smiInvokeUrl(serviceUrl, nullptr, 0, &CMediaServiceQuery::OnAnswer, this);
}

// Skips blanks, takes one optional sign and stops at the first byte that is not a digit: " -12abc"
// gives -12. A null, empty or digitless answer gives 0.
int CMediaServiceQuery::AnswerValue(const char* answer, int length) {
    if (!answer || length <= 0) return 0;
    int i = 0;
    // Skips a UTF-8 byte order mark. The casts matter where char is signed, because 0xEF would
    // then compare as a negative number.
    if (length >= 3 && static_cast<unsigned char>(answer[0]) == 0xEF &&
        static_cast<unsigned char>(answer[1]) == 0xBB &&
        static_cast<unsigned char>(answer[2]) == 0xBF)
        i = 3;
    // atoi over the bytes that arrived only.
    while (i < length && (answer[i] == ' ' || (answer[i] >= '\t' && answer[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < length && (answer[i] == '+' || answer[i] == '-')) negative = answer[i++] == '-';
    long long value = 0;
    while (i < length && answer[i] >= '0' && answer[i] <= '9') {
        value = value * 10 + (answer[i++] - '0');
        // Capping after each digit keeps the next step at 21474836489 or less, so a long run of
        // digits cannot overflow. The cap is one above the largest int so that -2147483648 stays
        // reachable.
        if (value > 0x80000000LL) value = 0x80000000LL;
    }
    value = negative ? -value : value;
    // Only the positive side needs this: 2147483648 becomes 2147483647, while its negative already
    // fits an int.
    if (value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL;
    return static_cast<int>(value);
}

int STDMETHODCALLTYPE CMediaServiceQuery::OnAnswer(const char* answer, int length, void* context) {
    int value = AnswerValue(answer, length);
    if (context) static_cast<CMediaServiceQuery*>(context)->SetRegionRefused(value);
    return 0;
}

// The value is stored before the message is posted, so the window finds it in place. Zero is
// stored too but posts nothing.
void CMediaServiceQuery::SetRegionRefused(int value) {
    m_refused = value;
    HWND window = m_window.load();
    if (value && window) PostMessageW(window, m_message.load(), static_cast<WPARAM>(value), 0);
}

int IsMediaServiceFileUrl(LPCWSTR url) {
    if (!StartsWithNoCase(url, "http://")) return 0;
    LPCWSTR query = FindAscii(url + 7, "ksv.content?");
    if (!query) return 0;
    LPCWSTR key = FindAscii(query + 12, "url=");
    if (!key) return 0;
    LPCWSTR value = key + 4;
    if (*value == u'/' || *value == u'\\' || !FindAscii(value, "://")) return 1;
    return StartsWithNoCase(value, "file://") || StartsWithNoCase(value, "ftp://") ? 1 : 0;
}

namespace {

// "%25" is itself an escaped percent sign, so the byte 0xC3 becomes "%25C3": one decoding leaves
// "%C3" and a second one the byte.
void AppendEscapedByte(std::u16string& out, unsigned byte) {
    static const char kHex[] = "0123456789ABCDEF";
    out += u"%25";
    out += static_cast<char16_t>(kHex[byte >> 4]);
    out += static_cast<char16_t>(kHex[byte & 15]);
}

// Expects a code above 127, as the shortest form written has two bytes. U+00E9 gives C3 A9, so the
// text gains "%25C3%25A9". The branches write the leading bytes, and the last byte is common to
// them.
void AppendUtf8Escaped(std::u16string& out, char32_t c) {
    unsigned char bytes[4];
    int n;
    if (c < 0x800) {
        bytes[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        n = 1;
    } else if (c < 0x10000) {
        bytes[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
        bytes[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        n = 2;
    } else {
        bytes[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
        bytes[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        n = 3;
    }
    bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    for (int i = 0; i < n; ++i) AppendEscapedByte(out, bytes[i]);
}

}  // namespace

// Null gives null, and a URL that needs no escaping comes back as the very same pointer; otherwise
// the result is a new string. A caller must compare the result with its argument before freeing
// it.
WCHAR* EscapeMediaServiceUrl(LPCWSTR url) {
    if (!url) return nullptr;
    if (!IsMediaServiceFileUrl(url)) return const_cast<WCHAR*>(url);
    std::u16string out;
    for (LPCWSTR p = url; *p; ++p) {
        char16_t c = *p;
        if (c > 127) {
            char32_t code = c;
            // Joins a surrogate pair: D83D DE00 becomes 0x1F600. Reading p[1] stays inside the
            // string, since at the end it is the terminator, which fails the test.
            if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
                code = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (p[1] - 0xDC00);
                ++p;
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                code = 0xFFFD;  // a lone surrogate
            }
            AppendUtf8Escaped(out, code);
        } else if (c == u' ') {
            out += u"%20";
        } else if (c == u'%') {
            // A percent sign already in the URL has to survive two decodings: "%41" becomes
            // "%252541", then "%2541", then "%41" again.
            out += u"%2525";
        } else if (c == u'&') {
            out += u"%2526";
        } else if (c == u'+') {
            out += u"%252B";
        } else {
            out += c;
        }
    }
    return DupString(out.c_str());
}
