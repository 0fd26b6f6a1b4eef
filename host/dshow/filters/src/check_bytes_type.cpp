// The stream subtype by the check bytes kept in the host registry.
#include <string>
#include <vector>

#include "dshow_check_bytes/check_bytes.h"
#include "stream_source.h"
#include "win32/registry.h"

namespace {

// Lets the check-bytes matcher read a ByteStream. The stream is borrowed and must outlive this
// object.
class StreamBytes : public checkbytes::ByteSource {
public:
    explicit StreamBytes(dshow_filters::ByteStream* stream) : m_stream(stream) {
        LONGLONG available = 0;
        if (FAILED(m_stream->Length(&m_total, &available))) m_total = -1;
    }
    bool Read(LONGLONG offset, DWORD cb, BYTE* out) override {
        // A negative offset counts from the end: -4 in a stream of 100 bytes reads at 96, while
        // -200 stays negative and fails.
        if (offset < 0) offset += m_total;
        if (offset < 0 || m_total < 0 || cb > 0x7FFFFFFF) return false;
        LONG got = 0;
        // A short read is a failure, so a pattern reaching past the end does not match.
        return m_stream->ReadAt(offset, static_cast<LONG>(cb), out, &got) == S_OK &&
               got == static_cast<LONG>(cb);
    }

private:
    dshow_filters::ByteStream* m_stream;
    LONGLONG m_total = -1;
};

// A value of the key as narrow text (check bytes are ASCII).
bool NarrowValue(HKEY key, DWORD index, std::u16string* name, std::string* text) {
    WCHAR nameBuffer[256];
    DWORD nameSize = 256, type = 0, size = 0;
    // Asks for the name, type and size only. False ends the caller's loop; a value that is no
    // usable string gives true with empty text, so the loop goes on.
    if (RegEnumValueW(key, index, nameBuffer, &nameSize, nullptr, &type, nullptr, &size) != 0)
        return false;
    name->assign(nameBuffer, nameSize);
    text->clear();
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || size > 64 * 1024) return true;
    // Registry strings need not be terminated; the extra zeroed character stops the loop below.
    std::vector<BYTE> data(size + sizeof(WCHAR), 0);
    // The first call replaced the capacity with the name's length.
    nameSize = 256;
    if (RegEnumValueW(key, index, nameBuffer, &nameSize, nullptr, &type, data.data(), &size) != 0)
        return true;
    for (const WCHAR* p = reinterpret_cast<const WCHAR*>(data.data()); *p; ++p)
        text->push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
    return true;
}

bool EntryMatches(HKEY entry, checkbytes::ByteSource* bytes) {
    std::u16string name;
    std::string text;
    for (DWORD v = 0; NarrowValue(entry, v, &name, &text); ++v) {
        // Patterns sit in values whose names start with a digit; others, such as "Source Filter",
        // are passed over.
        if (!name.empty() && name[0] >= u'0' && name[0] <= u'9' &&
            checkbytes::MatchCheckBytes(text.c_str(), bytes))
            return true;
    }
    return false;
}

}  // namespace

GUID StreamSubtypeByCheckBytes(dshow_filters::ByteStream* stream) {
    HKEY streamKey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Media Type\\{E436EB83-524F-11CE-9F53-0020AF0BA770}", 0,
                      KEY_READ, &streamKey) != 0)
        return MEDIASUBTYPE_NULL;
    StreamBytes bytes(stream);
    GUID found = MEDIASUBTYPE_NULL;
    WCHAR subkey[256];
    DWORD size = 256;
    // The call overwrites size with the name's length, so each step restores the capacity. The
    // first match in enumeration order wins.
    for (DWORD i = 0;
         RegEnumKeyExW(streamKey, i, subkey, &size, nullptr, nullptr, nullptr, nullptr) == 0;
         ++i, size = 256) {
        GUID subtype;
        // A subkey that is not a GUID names no subtype.
        if (FAILED(CLSIDFromString(subkey, &subtype))) continue;
        HKEY entry = nullptr;
        if (RegOpenKeyExW(streamKey, subkey, 0, KEY_READ, &entry) != 0) continue;
        const bool match = EntryMatches(entry, &bytes);
        RegCloseKey(entry);
        if (match) {
            found = subtype;
            break;
        }
    }
    RegCloseKey(streamKey);
    return found;
}
