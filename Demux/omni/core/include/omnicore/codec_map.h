// The codec map "codecid" beside the filter's module: FFmpeg codec numbers to
// media subtypes. Read anew for every media type built, so a changed file
// takes effect at the next stream set-up.
#pragma once

#include <vector>

#include "avbinding/codec_map_file.h"
#include "com/com.h"

namespace omni {

class CCodecMap {
public:
    CCodecMap() = default;
    virtual ~CCodecMap() = default;

    // folder (with or without a trailing '/'; empty: the current directory).
    // 0, also when nothing could be read; -1 when the file cannot be opened.
    int LoadMap(const char* folder);
    // The first entry in file order with this number; GUID_NULL when none.
    GUID Lookup(int codecId) const;

private:
    std::vector<avcore::CodecMapEntry> entries_;
};

}  // namespace omni
