// The one setting the MXF splitter reads: [MXFSplitter] PreciseSeek in
// "Avcore.ini" beside its module. Default on; only 0 turns it off.
#pragma once

// Reads the setting from folder + "/Avcore.ini" (missing file, section or key: on).
bool PreciseSeekFromFolder(const char* folder);
