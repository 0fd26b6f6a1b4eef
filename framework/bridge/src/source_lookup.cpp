/*
 * Builds an ordered list of source filters for a URL. FindSources splits the URL, asks either the
 * protocol's map or the extension's media type entry, then compares the file with the registered
 * check bytes, and finally adds the stock sources. The check-bytes step runs even after an
 * extension hit, and its media types then replace the ones found before. Missing keys and
 * unreadable values count as no match, so only a failed allocation reaches the caller as an error.
 */
#include "source_lookup.h"

#include <vector>

#include "check_bytes.h"
#include "dshow/guids.h"
#include "dshow/mapper.h"
#include "win32/registry.h"

namespace hostbridge {
namespace {

struct Fallback {
    const GUID* clsid;
    const char16_t* description;
};
// The order here is the order in which the fallbacks are listed. IsFallback reads the same table,
// so an entry added here is also ignored by the check-bytes search.
const Fallback kFallbacks[] = {
    {&CLSID_AsyncReader, u"FriendlyName:File Source (Async.)"},
    {&CLSID_URLReader, u"FriendlyName:File Source (URL)"},
    {&CLSID_WMAsfReader, u"FriendlyName:WM ASF Reader"},
};

class Key {
public:
    Key(HKEY parent, const std::u16string& path) {
        // Registry calls return an error code, 0 for success. The handle is set back to null on
        // failure so that the destructor and operator bool can rely on it.
        if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &h_) != 0) h_ = nullptr;
    }
    ~Key() {
        if (h_) RegCloseKey(h_);
    }
    explicit operator bool() const { return h_ != nullptr; }
    HKEY get() const { return h_; }

    // A text value; false when missing or not text.
    bool Text(const WCHAR* name, std::u16string* out) const {
        if (!h_) return false;
        DWORD type = 0, size = 0;
        // The first query passes no buffer and only learns the type and the size in bytes.
        if (RegQueryValueExW(h_, name, nullptr, &type, nullptr, &size) != 0 ||
            (type != REG_SZ && type != REG_EXPAND_SZ))
            return false;
        // Registry strings may be stored without a terminating null. The extra zeroed character
        // supplies one: a 4-byte value gets a 6-byte buffer, and the assign below stops in time.
        std::vector<BYTE> data(size + sizeof(WCHAR), 0);
        if (RegQueryValueExW(h_, name, nullptr, &type, data.data(), &size) != 0) return false;
        out->assign(reinterpret_cast<const WCHAR*>(data.data()));
        return true;
    }
    bool Guid(const WCHAR* name, GUID* out) const {
        std::u16string text;
        return Text(name, &text) && SUCCEEDED(CLSIDFromString(text.c_str(), out));
    }

    // The i-th value: its name and, when it is text, its data.
    bool Value(DWORD i, std::u16string* name, std::u16string* text) const {
        WCHAR nameBuffer[256];
        DWORD nameSize = 256, type = 0, size = 0;
        if (RegEnumValueW(h_, i, nameBuffer, &nameSize, nullptr, &type, nullptr, &size) != 0)
            return false;
        // On return nameSize is the length without the terminating null.
        name->assign(nameBuffer, nameSize);
        text->clear();
        // A value that is not text still returns true, with empty text. Callers loop until false,
        // so returning false here would hide the values after it.
        if (type != REG_SZ && type != REG_EXPAND_SZ) return true;
        std::vector<BYTE> data(size + sizeof(WCHAR), 0);
        // The first call replaced nameSize with the name's length, so the buffer's capacity has to
        // be restored before the second call.
        nameSize = 256;
        if (RegEnumValueW(h_, i, nameBuffer, &nameSize, nullptr, &type, data.data(), &size) != 0)
            return false;
        text->assign(reinterpret_cast<const WCHAR*>(data.data()));
        return true;
    }

    bool Subkey(DWORD i, std::u16string* name) const {
        WCHAR buffer[256];
        DWORD size = 256;
        if (RegEnumKeyExW(h_, i, buffer, &size, nullptr, nullptr, nullptr, nullptr) != 0)
            return false;
        name->assign(buffer, size);
        return true;
    }

private:
    HKEY h_ = nullptr;
};

// Folds A to Z only and leaves other letters alone, so the result does not depend on a locale.
std::u16string Lower(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
}

// The protocol's extension map: HKCR\<protocol>\Extensions, value names are extensions.
bool FromProtocol(const std::u16string& protocol, const std::u16string& extension, GUID* source) {
    Key key(HKEY_CLASSES_ROOT, protocol + u"\\Extensions");
    if (!key) return false;
    std::u16string name, text;
    // The extension arrives in lower case from SplitUrl, so only the registry's name is folded. A
    // matching name whose text is not a GUID does not end the search.
    for (DWORD i = 0; key.Value(i, &name, &text); ++i)
        if (Lower(name) == extension && SUCCEEDED(CLSIDFromString(text.c_str(), source)))
            return true;
    return false;
}

// HKCR\Media Type\Extensions\<extension>. The types are the caller's even
// when no source is named; only a named source gives an item.
bool FromExtension(const std::u16string& extension, GUID* majorType, GUID* subtype, GUID* source) {
    Key key(HKEY_CLASSES_ROOT, u"Media Type\\Extensions\\" + extension);
    if (!key) return false;
    GUID g;
    // Each GUID is read into a local first, so a missing or malformed value leaves the caller's
    // type as it was.
    if (key.Guid(u"Media Type", &g)) *majorType = g;
    if (key.Guid(u"Subtype", &g)) *subtype = g;
    return key.Guid(u"Source Filter", source);
}

bool IsFallback(REFGUID clsid) {
    for (const Fallback& f : kFallbacks)
        if (IsEqualGUID(*f.clsid, clsid)) return true;
    return false;
}

// The first subkey of MEDIATYPE_Stream whose check bytes match the file.
bool FromCheckBytes(const WCHAR* url, GUID* majorType, GUID* subtype, GUID* source) {
    Key stream(HKEY_CLASSES_ROOT, u"Media Type\\{E436EB83-524F-11CE-9F53-0020AF0BA770}");
    if (!stream) return false;
    std::u16string subkey;
    for (DWORD i = 0; stream.Subkey(i, &subkey); ++i) {
        Key entry(stream.get(), subkey);
        GUID filter, sub;
        // Stock sources are passed over because FindSources lists them anyway. The whole subkey is
        // skipped, so its media types are not reported either.
        if (!entry.Guid(u"Source Filter", &filter) || IsFallback(filter)) continue;
        // The subkey's name is itself the subtype, so a name that does not parse as a GUID cannot
        // give a result.
        if (FAILED(CLSIDFromString(subkey.c_str(), &sub))) continue;
        std::u16string name, text;
        for (DWORD v = 0; entry.Value(v, &name, &text); ++v) {
            // Only value names that start with a digit hold check bytes. This keeps "Source
            // Filter" and other named values out of the match.
            if (name.empty() || name[0] < u'0' || name[0] > u'9') continue;
            if (!MatchFileCheckBytes(text.c_str(), url)) continue;
            *majorType = MEDIATYPE_Stream;
            *subtype = sub;
            *source = filter;
            return true;
        }
    }
    return false;
}

}  // namespace

void SplitUrl(const WCHAR* url, std::u16string* protocol, std::u16string* extension) {
    protocol->clear();
    extension->clear();
    const std::u16string text = url ? url : u"";
    const size_t colon = text.find(u':');
    // Only the first colon counts. In C:\media\file.avi it is followed by a single backslash, so
    // the drive letter is not taken for a protocol. A colon at the very end is also fine, since
    // compare accepts a start equal to the length.
    if (colon != std::u16string::npos && text.compare(colon + 1, 2, u"\\\\") == 0)
        *protocol = Lower(text.substr(0, colon));
    // The last dot is taken wherever it stands, even in a host name: mms:\\server.example/stream
    // gives ".example/stream".
    const size_t dot = text.rfind(u'.');
    if (dot != std::u16string::npos) *extension = Lower(text.substr(dot));
}

HRESULT FindSources(const WCHAR* url, GUID* majorType, GUID* subtype, DWORD* flag,
                    ledger::ResultList* items) {
    std::u16string protocol, extension;
    SplitUrl(url, &protocol, &extension);
    bool found = false;
    GUID last = GUID_NULL;
    if (!extension.empty()) {
        GUID source;
        // The two lookups exclude each other. The protocol's map names only a filter, so on that
        // path the caller's types stay unchanged at this step.
        const bool hit = protocol.empty() ? FromExtension(extension, majorType, subtype, &source)
                                          : FromProtocol(protocol, extension, &source);
        if (hit) {
            if (!items->Append(source, nullptr, GUID_NULL, 0)) return E_OUTOFMEMORY;
            found = true;
            last = source;
        }
    }
    GUID source;
    if (FromCheckBytes(url, majorType, subtype, &source)) {
        if (!items->Append(source, nullptr, GUID_NULL, 0)) return E_OUTOFMEMORY;
        found = true;
        last = source;
    }
    for (const Fallback& f : kFallbacks) {
        // Avoids listing a stock source twice: if the extension names CLSID_AsyncReader and no
        // check bytes match, the list is AsyncReader, URLReader, WMAsfReader.
        if (found && IsEqualGUID(*f.clsid, last)) continue;
        const size_t n = Ravo_StrlenW(f.description) + 1;
        auto* description = static_cast<WCHAR*>(Ravo_Malloc(n * sizeof(WCHAR)));
        if (!description) return E_OUTOFMEMORY;
        Ravo_Memcpy(description, f.description, n * sizeof(WCHAR));
        if (!items->Append(*f.clsid, description, GUID_NULL, 0)) return E_OUTOFMEMORY;
    }
    // Set even when only the fallbacks were added. The early E_OUTOFMEMORY returns leave it
    // untouched, and items appended before them stay in the list.
    if (flag) *flag = 1;
    return S_OK;
}

}  // namespace hostbridge
