// The codec map: media subtype GUIDs to FFmpeg codec numbers, read from the
// text file "tesselcodec" beside the library (one "GUID:number" per line).
#pragma once

#include <string>
#include <vector>

#include "avbinding/codec_map_file.h"
#include "lock.h"
#include "win32/types.h"

namespace avcore {

class CCodecMap {
public:
    // folder: where "tesselcodec" lies, with a trailing '/'; null for Avcore's folder.
    explicit CCodecMap(const char* folder = nullptr);
    virtual ~CCodecMap() = default;

    INT32 Load();                       // -1 when the file cannot be opened
    INT32 Lookup(const GUID& subtype);  // 0 when unknown
    size_t Size();

private:
    std::string folder_;
    bool useLibraryFolder_;
    CCritSec lock_;  // lookups and reloads come from any thread
    std::vector<CodecMapEntry> entries_;

    INT32 LoadLocked();
};

CCodecMap& TheCodecMap();

}  // namespace avcore
