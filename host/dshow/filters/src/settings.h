// Settings of the stand-in filters: an environment variable, else the value
// of the same name under HKEY_CURRENT_USER\Software\Ravo\Stand-ins.
#pragma once

#include <string>

// UTF-8; empty when unset.
std::string StandInSetting(const char* name);
