// The codec map files beside the modules ("tesselcodec", "codecid"): one
// "GUID:number" per line, lines ending in LF or CR LF.
#pragma once

#include <cstddef>
#include <vector>

#include "win32/types.h"

namespace avcore {

struct CodecMapEntry {
    GUID subtype;
    INT32 codec;
};

// Parses one line (without its terminator); false when it is not an entry.
bool ParseCodecMapLine(const char* line, size_t length, CodecMapEntry* entry);

// Appends the file's entries in file order: 0, or -1 when the file cannot be
// opened. A memory shortage keeps what was read so far and answers 0.
INT32 ReadCodecMapFile(const char* path, std::vector<CodecMapEntry>* entries);

}  // namespace avcore
