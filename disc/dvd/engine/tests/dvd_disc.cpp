/*
 * Gives the engine tests their disc paths and file tables: the constructor builds and probes a
 * table, ListFolder swaps in a listing made without the probe, and the destructor frees it.
 */
#include "dvd_disc.h"

#include "shelfbrowse/shelfbrowse.h"
#include "testsupport/media.h"
#include "win32/text.h"

std::string TestDiscPath(const std::string& variant) {
    return testsupport::MediaPath("dvd", variant.empty() ? "disc" : "disc_" + variant);
}

FileTable::FileTable(const std::string& root) {
    BuildFileOps(win32::Utf8ToUtf16(root).c_str(), &ops);
    probed = ops.probe(&ops) != 0;
}

FileTable::~FileTable() { FreeFileOps(&ops); }

bool FileTable::ListFolder() {
    ops.releaseListing(&ops);
    return GetFolderSubitem((std::u16string(ops.root) + u"/VIDEO_TS").c_str(), &ops.listing) ==
           S_OK;
}
