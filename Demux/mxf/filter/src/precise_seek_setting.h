// The one setting the MXF splitter reads: [MXFSplitter] PreciseSeek in
// "Avcore.ini" beside its module. Default on; only 0 turns it off.
#pragma once

#include <string>

// Reads the setting from the text of a settings file.
bool PreciseSeekFromText(const std::string& text);
// Reads the setting from the file at path (missing file: on).
bool PreciseSeekFromFile(const char* path);
