/*
 * Loads the table of codec numbers and subtypes from the folder's "codecid" file and answers
 * look-ups by linear scan, where the first match wins and GUID_NULL means unknown.
 */
#include "omnicore/codec_map.h"

#include <string>

namespace omni {

int CCodecMap::LoadMap(const char* folder) {
    std::string path = folder ? folder : "";
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    path += "codecid";
    return avcore::ReadCodecMapFile(path.c_str(), &entries_);
}

GUID CCodecMap::Lookup(int codecId) const {
    for (const avcore::CodecMapEntry& entry : entries_)
        if (entry.codec == codecId) return entry.subtype;
    return GUID_NULL;
}

}  // namespace omni
