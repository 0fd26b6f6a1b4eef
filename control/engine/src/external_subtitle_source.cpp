// Reading an external subtitle source: http(s) fetched whole, a local path
// typed only; the type by content type or extension.
#include <cstdlib>
#include <cstring>

#include "plovexengine/player.h"
#include "resource_fetch.h"
#include "win32/text.h"

namespace {

// Turns a path or URL into subtitle bytes, a type and an extension. A web URL is downloaded whole
// and its content type is tried first; when that is unknown, or for a local path, the extension in
// the text decides. A local path is never opened here, only its text is examined. The outputs are
// cleared before any check, so an early failure leaves them empty, and a downloaded block passes
// to the caller, or is freed when no outData was given.
struct TypeName {
    const char* contentType;
    const char* extension;
    SubtitleType type;
};
constexpr TypeName kTypes[] = {
    {"application/x-subrip", ".srt", kSubtitleSrt},
    {"application/x-ass", ".ass", kSubtitleAss},
    {"application/x-ssa", ".ssa", kSubtitleSsa},
};

// The last component's extension up to a '?': [begin, end) in text, or
// empty when the last component has no '.'.
void FindExtension(LPCWSTR text, size_t* begin, size_t* end) {
    // For "a/movie.srt?x=1.2" stop becomes 11, the '?', and the backward scan finds the '.' at 7,
    // so the range is the four characters of ".srt" and the dot in the query is not seen.
    size_t stop = 0;
    while (text[stop] && text[stop] != u'?') ++stop;
    size_t dot = stop;
    for (size_t i = stop; i-- > 0;) {
        // A separator ends the search, so the dot of a folder as in "v1.2/movie" is not taken for
        // an extension.
        if (text[i] == u'/' || text[i] == u'\\') break;
        if (text[i] == u'.') {
            dot = i;
            break;
        }
    }
    *begin = dot;
    *end = stop;
}

bool SameAsciiNoCase(LPCWSTR text, size_t length, const char* ascii) {
    // The text range is not terminated at length, so the lengths must agree before the characters
    // are compared.
    if (std::strlen(ascii) != length) return false;
    for (size_t i = 0; i < length; ++i) {
        WCHAR a = text[i];
        char b = ascii[i];
        if (a >= u'A' && a <= u'Z') a = static_cast<WCHAR>(a - u'A' + u'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != static_cast<WCHAR>(static_cast<unsigned char>(b))) return false;
    }
    return true;
}

void WriteExtension(WCHAR* out, int capacity, LPCWSTR from, size_t length) {
    // One place is kept for the terminator. The capacity must be at least 1, or the subtraction
    // would wrap; the caller checks this before both calls.
    const size_t room = static_cast<size_t>(capacity) - 1;
    if (length > room) length = room;
    for (size_t i = 0; i < length; ++i) out[i] = from[i];
    out[length] = 0;
}

}  // namespace

HRESULT DShowPlayer::ReadSubtitleSource(int* outSize, int* outType, LPCWSTR pathOrUrl,
                                        void** outData, WCHAR* outExtension,
                                        int extensionCapacity) {
    if (outSize) *outSize = 0;
    if (outType) *outType = kSubtitleUnknown;
    if (outData) *outData = nullptr;
    if (outExtension && extensionCapacity > 0) outExtension[0] = 0;
    if (!pathOrUrl || !*pathOrUrl) return E_INVALIDARG;

    FetchedResource fetched;
    const bool remote = IsWebUrl(pathOrUrl);
    if (remote) {
        // The size is limited because outSize is an int.
        HRESULT hr = FetchWhole(pathOrUrl, "*/*", &fetched);
        // A positive answer is no success either: the data is not whole.
        if (hr != S_OK || fetched.size > INT32_MAX) {
            std::free(fetched.data);
            return FAILED(hr) ? hr : E_FAIL;
        }
    } else if (HasOtherScheme(pathOrUrl)) {
        return E_INVALIDARG;  // never a folder named after the scheme
    }

    const TypeName* found = nullptr;
    if (remote) {
        for (const TypeName& t : kTypes)
            if (std::strncmp(fetched.contentType, t.contentType, std::strlen(t.contentType)) == 0)
                found = &t;
    }
    size_t begin = 0, end = 0;
    FindExtension(pathOrUrl, &begin, &end);
    if (!found) {
        for (const TypeName& t : kTypes)
            if (SameAsciiNoCase(pathOrUrl + begin, end - begin, t.extension)) found = &t;
    }
    if (outExtension && extensionCapacity > 0) {
        // A type known from the content type also names the extension, so a URL ending in ".php"
        // served as "application/x-subrip" yields ".srt".
        if (found) {
            const std::u16string known = win32::Utf8ToUtf16(found->extension);
            WriteExtension(outExtension, extensionCapacity, known.c_str(), known.size());
        } else {
            WriteExtension(outExtension, extensionCapacity, pathOrUrl + begin, end - begin);
        }
    }
    if (outType) *outType = found ? found->type : kSubtitleUnknown;
    if (outSize) *outSize = static_cast<int>(fetched.size);
    if (outData)
        *outData = fetched.data;
    else
        std::free(fetched.data);
    return S_OK;
}
