#pragma once

#include <mutex>
#include <string>

namespace win32::detail {

// Guards getenv/setenv between the layer's own calls.
std::mutex& EnvironmentLock();
bool ReadEnvironment(const char* name, std::string& value);

}  // namespace win32::detail
