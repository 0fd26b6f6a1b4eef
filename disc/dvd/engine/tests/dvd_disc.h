// Shared by the engine tests: the authored test disc and file tables over it.
#pragma once

#include <memory>
#include <string>

#include "dvdengine/dvd_file_ops.h"

// The authored disc made by tools/dvd/make_media.sh, or one of its patched
// variants ("angles", "split", "noifo").
std::string TestDiscPath(const std::string& variant = "");

// A built and probed file table, freed on scope exit.
struct FileTable {
    DvdFileOps ops{};
    bool probed = false;
    explicit FileTable(const std::string& root);
    // Lists VIDEO_TS without the probe, for folders whose VIDEO_TS.IFO is gone.
    bool ListFolder();
    ~FileTable();
    FileTable(const FileTable&) = delete;
    FileTable& operator=(const FileTable&) = delete;
};
