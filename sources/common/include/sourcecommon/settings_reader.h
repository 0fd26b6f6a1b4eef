// The small reader of "Avcore.ini" that several modules carry: the whole file
// in memory, a section found by its literal header, keys looked up line by line.
#pragma once

#include "win32/types.h"

// How far a module's section reaches.
enum class SettingsReach { NextSection, EndOfText };

// How a module opens the file.
enum class SettingsAccess { PlatformFile, RuntimeFile };

// Answers of the reader.
enum SettingsResult : int {
    SETTINGS_OK = 0,
    SETTINGS_NO_FILE = -1,
    SETTINGS_NO_SECTION = -2,
    SETTINGS_NO_KEY = -3,
};

struct SettingsHolder {
    char* text = nullptr;  // file bytes plus a terminating zero
    size_t length = 0;
    const char* section = nullptr;  // at the "[" of its header
    size_t sectionLength = 0;
};

// Opens folder + "/Avcore.ini" (an empty folder: the current directory).
int OpenSettings(SettingsHolder* holder, const char* folder, const char* section,
                 SettingsReach reach, SettingsAccess access = SettingsAccess::PlatformFile);
// Values beyond the 32-bit range saturate.
int GetInt(const SettingsHolder* holder, const char* key, int* value);
int GetString(const SettingsHolder* holder, const char* key, char* buffer, size_t size);
void FreeSettings(SettingsHolder* holder);

// One integer of one section, or the default when the file, section or key is missing.
int ReadSettingInt(const char* folder, const char* section, SettingsReach reach, const char* key,
                   int defaultValue);

// The folder of the module that holds the address ("" when unknown).
void ModuleFolderOf(const void* address, char* folder, size_t size);
