/*
 * Starts from 1 and lets the file overwrite it, so a failed open or lookup leaves the setting on.
 */
#include "precise_seek_setting.h"

#include "sourcecommon/settings_reader.h"

bool PreciseSeekFromFolder(const char* folder) {
    SettingsHolder holder;
    int value = 1;
    if (OpenSettings(&holder, folder, "MXFSplitter", SettingsReach::NextSection,
                     SettingsAccess::RuntimeFile) == SETTINGS_OK)
        GetInt(&holder, "PreciseSeek", &value);
    FreeSettings(&holder);
    return value != 0;
}
