// Where the mapper keeps its filters in the host registry (HKEY_CLASSES_ROOT):
//   CLSID\{ActiveMovieCategories}\Instance\{category}: CLSID, FriendlyName, Merit
//   CLSID\{category}\Instance\{instance}: CLSID, FriendlyName, FilterData
// The instance name is the filter's CLSID unless the registrar gives one.
#pragma once

#include <string>
#include <vector>

#include "win32/types.h"

namespace dshow_rt {

std::u16string GuidText(REFGUID guid);
std::u16string CategoriesKey();
std::u16string InstancesKey(REFGUID category);
std::u16string InstanceKey(REFGUID category, const std::u16string& instance);

// Subkey names of a key in enumeration order; empty when the key is missing.
std::vector<std::u16string> Subkeys(const std::u16string& path);
bool ReadValue(const std::u16string& path, const WCHAR* name, DWORD* type, std::vector<BYTE>* data);
bool ReadText(const std::u16string& path, const WCHAR* name, std::u16string* text);
bool WriteValue(const std::u16string& path, const WCHAR* name, DWORD type, const void* data,
                DWORD size);
bool WriteText(const std::u16string& path, const WCHAR* name, const std::u16string& text);
bool DeleteTree(const std::u16string& path);

// Lists the category under the categories key unless it is there already.
bool EnsureCategory(REFGUID category, DWORD merit, const WCHAR* description);

}  // namespace dshow_rt
