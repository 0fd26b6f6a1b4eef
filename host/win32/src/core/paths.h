// Path helpers shared by the file, module, folder and INI calls.
#pragma once

#include <string>
#include <string_view>

#include "win32/types.h"

namespace win32::detail {

// Windows path (either separator, drive letters) -> native UTF-8 path.
std::string ToNative(std::string_view windowsPath);
// ToNative of a wide path.
std::string ToNativeW(const WCHAR* windowsPath);
// The existing path that matches ignoring case, component by component, when
// the exact path does not exist; the path unchanged when nothing matches.
std::string MatchCase(const std::string& native);
// Folder part and name part of a native path ("" folder for a bare name).
std::string FolderOf(const std::string& native);
std::string NameOf(const std::string& native);
// ASCII lower case (file names compare this way).
std::string Lower(std::string_view s);
bool EqualNoCase(std::string_view a, std::string_view b);

// Copies UTF-16 text to a caller buffer the Win32 way: the length without the
// terminator when it fits, else the size needed with the terminator.
DWORD CopyOutW(const std::u16string& text, LPWSTR buffer, DWORD size);
DWORD CopyOutA(const std::string& text, LPSTR buffer, DWORD size);

}  // namespace win32::detail
