#include "codec_map.h"

#include "avbinding/dll_loader.h"

namespace avcore {

namespace {
constexpr char kMapName[] = "tesselcodec";
}  // namespace

CCodecMap::CCodecMap(const char* folder)
    : folder_(folder ? folder : ""), useLibraryFolder_(folder == nullptr) {}

INT32 CCodecMap::Load() {
    CHold hold(lock_);
    return LoadLocked();
}

INT32 CCodecMap::LoadLocked() {
    std::string path = (useLibraryFolder_ ? std::string(LibraryFolder()) : folder_) + kMapName;
    return ReadCodecMapFile(path.c_str(), &entries_);
}

INT32 CCodecMap::Lookup(const GUID& subtype) {
    CHold hold(lock_);
    if (entries_.empty()) LoadLocked();  // a file created later is picked up
    for (const CodecMapEntry& entry : entries_)
        if (entry.subtype == subtype) return entry.codec;
    return 0;
}

size_t CCodecMap::Size() {
    CHold hold(lock_);
    return entries_.size();
}

CCodecMap& TheCodecMap() {
    static CCodecMap map;  // read on first use, not while the library loads
    return map;
}

}  // namespace avcore
