// Protection objects: older DRM and PlayReady.
#include "asf_header_walk.h"

#include <cstring>

namespace asf::header {

// Copies the header's protection objects into the file context and marks the content as protected.
// The flags tie the parsers together: once playReady is set the first two refuse their object, and
// once oldDrm is set ParseProtectionSystem refuses its own, so the order of objects in the header
// decides which scheme is kept.
int ParseContentEncryption(Walk& w, Reader r) {
    AsfFileContext* fc = w.fc;
    if (fc->playReady || !Once(w, kContentEnc)) return ASF_E_DATA;
    Blob* fields[4] = {&fc->secretData, &fc->protectionType, &fc->keyId, &fc->licenseUrl};
    for (Blob* b : fields) {
        int res = TakeBlob(r, *b, r.u32());
        if (res) {
            // A failure on one field releases all four, so no half-filled set remains.
            for (Blob* f : fields) BlobFree(*f);
            return res;
        }
    }
    const Blob& t = fc->protectionType;
    // The text must end after three letters: "DRM" alone or followed by a zero byte passes, "DRMX"
    // does not.
    if (t.len >= 3 && std::memcmp(t.data, "DRM", 3) == 0 && (t.len == 3 || t.data[3] == 0))
        fc->oldDrm = fc->protectedContent = 1;
    return ASF_OK;
}

int ParseExtContentEncryption(Walk& w, Reader r) {
    if (w.fc->playReady || !Once(w, kExtContentEnc)) return ASF_E_DATA;
    return TakeBlob(r, w.fc->extEncryption, r.u32());
}

int ParseProtectionSystem(Walk& w, Reader r) {
    AsfFileContext* fc = w.fc;
    if (fc->oldDrm || !Once(w, kProtSystem)) return ASF_E_DATA;
    const uint8_t* sys = r.take(16);
    uint32_t version = r.u32();
    uint32_t size = r.u32();
    if (!r.ok || !GuidIs(sys, guid::PlayReadySystem) || version != 1 || size < r.left())
        return ASF_E_PROTECTION_SYSTEM;
    if (int res = TakeBlob(r, fc->playReadyHeader, size)) return res;
    fc->playReady = fc->protectedContent = 1;
    return ASF_OK;
}

int ParseProtectionMarker(Walk& w, Reader r) {
    AsfFileContext* fc = w.fc;
    fc->protectionMarkerType = r.u32();
    if (!r.ok) return ASF_E_DATA;
    if (int res = TakeBlob(r, fc->protectionMarker, r.left())) return res;
    fc->oldDrm = fc->protectedContent = 1;
    return ASF_OK;
}

}  // namespace asf::header
