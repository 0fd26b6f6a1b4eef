// Images fetched whole (logos, cut-time images) and typed by their bytes,
// else by the content type, else by the extension.
#include <cstdlib>
#include <cstring>

#include "plovexengine/classify.h"
#include "plovexengine/player.h"
#include "resource_fetch.h"
#include "win32/file.h"
#include "win32/text.h"

namespace {

// Loads an image from a web URL or a local file into one malloc'd block and names its format.
// FetchImage chooses the reader by the scheme, then asks in turn the leading bytes, the content
// type and the extension, and the first known answer wins. An image that none of them recognises
// still succeeds, with type 0. The block passes to the caller when outData is given and is freed
// otherwise, so size and type can be asked for alone.
enum ImageType : int {
    kImageUnknown = 0,
    kImageBmp = 1,
    kImagePng = 2,
    kImageGif = 3,
    kImageJpeg = 4,
    kImageTiff = 5,
};

struct NamedType {
    const char* name;
    int type;
};

// Matched as prefixes, so "image/tif" also covers "image/tiff", and parameters after the type do
// no harm.
constexpr NamedType kContentTypes[] = {
    {"image/bmp", kImageBmp},   {"image/png", kImagePng},  {"image/gif", kImageGif},
    {"image/jpeg", kImageJpeg}, {"image/tif", kImageTiff},
};

// Entries must be lower case, because only the input is lowered before the comparison.
constexpr NamedType kExtensions[] = {
    {".bmp", kImageBmp},  {".png", kImagePng},   {".gif", kImageGif},  {".jpg", kImageJpeg},
    {".jpe", kImageJpeg}, {".jpeg", kImageJpeg}, {".tif", kImageTiff}, {".tiff", kImageTiff},
};

bool StartsWithAsciiNoCase(const char* text, const char* prefix) {
    // Setting bit 0x20 folds ASCII letter case: 'I' is 0x49 and becomes 0x69, 'i'. The end of text
    // is tested first, so a short content type is not read past its terminator.
    for (; *prefix; ++text, ++prefix)
        if (!*text || (*text | 0x20) != (*prefix | 0x20)) return false;
    return true;
}

int TypeOfContentType(const char* contentType) {
    for (const NamedType& t : kContentTypes)
        if (StartsWithAsciiNoCase(contentType, t.name)) return t.type;
    return kImageUnknown;
}

// The input's extension: from its last '.' up to a '?'.
int TypeOfExtension(LPCWSTR url) {
    LPCWSTR dot = win32::WRChr(url, u'.');
    if (!dot) return kImageUnknown;
    LPCWSTR query = win32::WChr(dot, u'?');
    // For "logo.JPG?x=1" the compared part is ".JPG", length 4, which matches ".jpg". Equal
    // lengths are required, so ".jpe" does not match ".jpeg".
    const size_t length = query ? static_cast<size_t>(query - dot) : win32::WLen(dot);
    for (const NamedType& t : kExtensions) {
        if (std::strlen(t.name) != length) continue;
        size_t i = 0;
        while (i < length && win32::WToLower(dot[i]) == static_cast<WCHAR>(t.name[i])) ++i;
        if (i == length) return t.type;
    }
    return kImageUnknown;
}

// A local file read whole into a malloc'd block, no bigger than the
// largest fetched block.
HRESULT ReadLocalImage(LPCWSTR path, BYTE** out, LONGLONG* outSize) {
    // Other readers are allowed but writers are not, so the file cannot be rewritten between the
    // size query and the reads.
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return E_INVALIDARG;
    HRESULT hr = S_OK;
    LARGE_INTEGER size{};
    BYTE* data = nullptr;
    LONGLONG done = 0;
    if (!GetFileSizeEx(file, &size) || size.QuadPart > kFetchLargestBlock) {
        hr = E_INVALIDARG;
    } else if (size.QuadPart == 0) {
        hr = E_UNEXPECTED;
    } else if (!(data = static_cast<BYTE*>(std::malloc(static_cast<size_t>(size.QuadPart))))) {
        hr = E_OUTOFMEMORY;
    } else {
        // ReadFile may deliver less than asked, so reading goes on until the size is reached. If
        // it stops early, the bytes so far are kept and outSize reports done, not the file's size;
        // only a read that got nothing fails.
        while (done < size.QuadPart) {
            DWORD got = 0;
            if (!ReadFile(file, data + done, static_cast<DWORD>(size.QuadPart - done), &got,
                          nullptr) ||
                got == 0)
                break;
            done += got;
        }
        if (done == 0) hr = E_UNEXPECTED;
    }
    // All branches meet here, so the handle is closed once. Freeing a null data pointer is
    // harmless.
    CloseHandle(file);
    if (FAILED(hr)) {
        std::free(data);
        return hr;
    }
    *out = data;
    *outSize = done;
    return S_OK;
}

}  // namespace

HRESULT DShowPlayer::FetchImage(int* outSize, int* outType, LPCWSTR url, void** outData) {
    if (outData) *outData = nullptr;
    if (outSize) *outSize = 0;
    if (outType) *outType = kImageUnknown;
    if (!url || !*url) return E_INVALIDARG;
    FetchedResource fetched;
    HRESULT hr;
    if (IsWebUrl(url)) {
        hr = FetchWhole(url, "image/*", &fetched);
        // A positive code is returned as it is, with the outputs still cleared, so callers must
        // compare with S_OK and not just test for failure.
        if (hr != S_OK) {
            std::free(fetched.data);
            return hr;
        }
    } else if (HasOtherScheme(url)) {
        return E_INVALIDARG;
    } else {
        hr = ReadLocalImage(url, &fetched.data, &fetched.size);
        if (FAILED(hr)) return hr;
    }
    const int size = static_cast<int>(fetched.size);
    int type = kImageUnknown;
    // Both tests are needed: the signature check answers 1 with an unknown type when it had enough
    // bytes but recognised none of them.
    if (!ImageSignatureType(fetched.data, size, &type) || type == kImageUnknown)
        type = TypeOfContentType(fetched.contentType);
    if (type == kImageUnknown) type = TypeOfExtension(url);
    if (outData)
        *outData = fetched.data;
    else
        std::free(fetched.data);
    if (outSize) *outSize = size;
    if (outType) *outType = type;
    return S_OK;
}

// Answers 0 when there are too few bytes to decide and 1 when the bytes were examined, even if the
// type stays unknown. FetchImage calls it with the loaded block, but it needs no player state.
int DShowPlayer::ImageSignatureType(const void* data, int size, int* outType) {
    if (outType) *outType = kImageUnknown;
    const auto* b = static_cast<const BYTE*>(data);
    // The longest of the first signatures, PNG, reads four bytes.
    if (!b || size < 4) return 0;
    int type = kImageUnknown;
    if (b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G')
        type = kImagePng;
    else if (b[0] == 'B' && b[1] == 'M')
        type = kImageBmp;
    else if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F')
        type = kImageGif;
    else if (b[0] == 0x49 && b[1] == 0x49 && b[2] == 0x2A)
        type = kImageTiff;
    if (type != kImageUnknown) {
        if (outType) *outType = type;
        return 1;
    }
    // The JPEG tags are four bytes long and start at offset 6 at the latest, so 10 bytes are
    // needed.
    if (size < 10) return 0;
    static const char* const kJpegMarks[] = {"Exif", "JFIF", "JFXX"};
    // A JPEG usually opens with two bytes of start marker, two of segment marker and two of
    // length, which puts the tag at offset 6; offset 4 is accepted too.
    for (int offset : {6, 4})
        for (const char* mark : kJpegMarks)
            if (std::memcmp(b + offset, mark, 4) == 0) type = kImageJpeg;
    if (outType) *outType = type;
    return 1;
}
