/*
 * Splits a device moniker's display name into its kind and up to two GUIDs, then picks the one
 * that names the category. Parsing never fails outright: it stops at the first part that does not
 * fit and the flags tell how far it got. CategoryOf relies on those flags, so a GUID is used only
 * if it was really read.
 */
#include "display_name.h"

#include "com/com.h"

namespace hostbridge {
namespace {

constexpr size_t kBracedLength = 38;

bool StartsWith(const WCHAR* text, const char16_t* prefix, size_t* length) {
    // A text shorter than the prefix fails at its terminating zero, so nothing is read beyond it.
    size_t n = 0;
    for (; prefix[n]; ++n)
        if (text[n] != prefix[n]) return false;
    *length = n;
    return true;
}

// A braced GUID at the start of the text; the characters it took.
size_t TakeGuid(const WCHAR* text, GUID* out) {
    // The parser gets a terminated copy of just 38 characters, the length of a braced GUID,
    // because more text may follow in the name. A shorter text returns 0.
    WCHAR braced[kBracedLength + 1];
    for (size_t i = 0; i < kBracedLength; ++i) {
        if (!text[i]) return 0;
        braced[i] = text[i];
    }
    braced[kBracedLength] = 0;
    return braced[0] == u'{' && com::ParseGuidW(braced, out) ? kBracedLength : 0;
}

}  // namespace

DisplayName ParseDisplayName(const WCHAR* name) {
    DisplayName result;
    if (!name) return result;
    static const struct {
        const char16_t* prefix;
        MonikerKind kind;
    } kForms[] = {{u"@device:sw:", MonikerKind::Software},
                  {u"@device:cm:", MonikerKind::ClassManager},
                  {u"@device:dmo:", MonikerKind::Dmo}};
    for (const auto& form : kForms) {
        size_t at = 0;
        if (!StartsWith(name, form.prefix, &at)) continue;
        result.kind = form.kind;
        size_t used = TakeGuid(name + at, &result.first);
        result.hasFirst = used != 0;
        if (!result.hasFirst) return result;
        at += used;
        // The backslash is optional: the first two forms put one after the category, while the DMO
        // form goes straight on with its second GUID.
        if (name[at] == u'\\') ++at;
        result.hasSecond = TakeGuid(name + at, &result.second) != 0;
        return result;
    }
    return result;
}

bool CategoryOf(const DisplayName& name, GUID* category) {
    switch (name.kind) {
        case MonikerKind::Software:
        case MonikerKind::ClassManager:
            if (!name.hasFirst) return false;
            *category = name.first;
            return true;
        // In a DMO name the first GUID is the class, so the category is the second.
        case MonikerKind::Dmo:
            if (!name.hasSecond) return false;
            *category = name.second;
            return true;
        default:
            return false;
    }
}

}  // namespace hostbridge
