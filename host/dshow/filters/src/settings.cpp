/*
 * Looks a setting up in the environment first and in the user's registry key second, and turns a
 * missing, oversized or non-string registry value into an empty string.
 */
#include "settings.h"

#include <cstdlib>
#include <vector>

#include "win32/registry.h"
#include "win32/text.h"

std::string StandInSetting(const char* name) {
    if (const char* env = std::getenv(name)) return env;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Ravo\\Stand-ins", 0, KEY_READ, &key) != 0)
        return std::string();
    std::u16string wideName(name, name + std::char_traits<char>::length(name));
    DWORD type = 0, size = 0;
    std::string value;
    // The first call fetches only the type and size, to check them before allocating.
    if (RegQueryValueExW(key, wideName.c_str(), nullptr, &type, nullptr, &size) == 0 &&
        type == REG_SZ && size < 64 * 1024) {
        // One zeroed character more than stored, in case the value lacks its terminator.
        std::vector<BYTE> data(size + sizeof(WCHAR), 0);
        if (RegQueryValueExW(key, wideName.c_str(), nullptr, &type, data.data(), &size) == 0) {
            const WCHAR* text = reinterpret_cast<const WCHAR*>(data.data());
            const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
            // n includes the terminator: the text "1" gives 2, and the string is cut back to 1
            // byte.
            if (n > 1) {
                value.resize(static_cast<size_t>(n));
                WideCharToMultiByte(CP_UTF8, 0, text, -1, value.data(), n, nullptr, nullptr);
                value.resize(static_cast<size_t>(n - 1));
            }
        }
    }
    RegCloseKey(key);
    return value;
}
