// Remote listings: an XML document fetched whole and parsed.
#include <pugixml.hpp>

#include <climits>
#include <cstdlib>

#include "folder_items.h"
#include "wirewarden/wirewarden.h"
#include "win32/text.h"

namespace shelfbrowse {
namespace {

constexpr LONGLONG kFirstSize = 0x800000;  // 8 MiB
constexpr LONGLONG kLimit = 0x10000000;    // 256 MiB
constexpr size_t kTypeSize = 128;

// Decimal with an optional sign, as atoi reads it; 0 when there is none.
INT32 Decimal(const char* s) {
    while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n') ++s;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    long long v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        v = v * 10 + (*s - '0');
        if (v > static_cast<long long>(INT_MAX) + 1) break;
    }
    v = negative ? -v : v;
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    return static_cast<INT32>(v);
}

// The first text or CDATA child of the element, when not empty.
bool TextOf(const pugi::xml_node& element, std::u16string* out) {
    for (pugi::xml_node n = element.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
            if (!*n.value()) return false;
            *out = win32::Utf8ToUtf16(n.value());
            return true;
        }
    }
    return false;
}

// Fetches the whole resource; the buffer grows as the library asks, up to the limit.
HRESULT Fetch(LPCWSTR url, char** data, size_t* size) {
    LONGLONG capacity = kFirstSize;
    char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(capacity)));
    if (!buffer) return E_OUTOFMEMORY;
    LONGLONG length = capacity;
    char type[kTypeSize] = "text/xml";
    SMI_FETCH_REQUEST rq{url, 0, 0, buffer, &length, type, kTypeSize, nullptr, 0};
    HRESULT hr = smiFetchResource(&rq);
    while (hr > 0 && (hr & SMI_FETCH_MORE_DATA) && !(hr & SMI_FETCH_NO_GROWTH)) {
        if (hr & SMI_FETCH_DOUBLE) length = capacity * 2;
        if (length <= capacity) {  // a request to grow that does not grow
            hr = E_UNEXPECTED;
            break;
        }
        if (length > kLimit) {
            hr = kListingTooLarge;
            break;
        }
        char* grown = static_cast<char*>(std::realloc(buffer, static_cast<size_t>(length)));
        if (!grown) {
            hr = E_OUTOFMEMORY;
            break;
        }
        buffer = grown;
        capacity = length;
        rq.data = buffer;
        std::memcpy(type, "text/xml", sizeof "text/xml");
        hr = smiFetchResource(&rq);
    }
    if (hr != S_OK) {
        std::free(buffer);
        // Positive answers still asking for room are failures too.
        return hr > 0 ? kListingTooLarge : hr;
    }
    // The reported length never reaches past what the buffer holds.
    *size = static_cast<size_t>(length < 0 ? 0 : (length > capacity ? capacity : length));
    *data = buffer;
    return S_OK;
}

}  // namespace

HRESULT ListRemote(LPCWSTR url, FolderSubitem** list) {
    if (!*url) return E_INVALIDARG;
    char* data = nullptr;
    size_t size = 0;
    HRESULT hr = Fetch(url, &data, &size);
    if (FAILED(hr)) return hr;
    pugi::xml_document doc;
    pugi::xml_parse_result parsed =
        doc.load_buffer(data, size, pugi::parse_default, pugi::encoding_auto);
    std::free(data);
    if (!parsed) return kListingInvalid;
    pugi::xml_node root = doc.document_element();
    if (std::strcmp(root.name(), "contents") == 0) {
        ItemList items;
        for (pugi::xml_node item = root.child("item"); item; item = item.next_sibling("item")) {
            std::u16string name, uri;
            bool hasName = TextOf(item.child("name"), &name);
            bool hasUri = TextOf(item.child("uri"), &uri);
            if (!items.Append(Decimal(item.attribute("type").value()), hasName ? &name : nullptr,
                              hasUri ? &uri : nullptr))
                return E_OUTOFMEMORY;
        }
        *list = items.Release();
        return S_OK;
    }
    if (std::strcmp(root.name(), "error") == 0) {
        if (pugi::xml_attribute code = root.attribute("code")) {
            INT32 value = Decimal(code.value());
            // An error document never reads as success.
            return value == 0 ? E_FAIL : static_cast<HRESULT>(value);
        }
    }
    return E_INVALIDARG;
}

}  // namespace shelfbrowse
