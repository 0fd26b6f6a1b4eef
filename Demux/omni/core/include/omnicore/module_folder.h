// Where the demultiplexer's files lie: its settings, its codec map and its
// dump log sit beside its module.
#pragma once

#include <string>

namespace omni {

// The folder of the module that holds this code, without a trailing '/'
// ("" when unknown); a test may name another.
std::string ModuleFolder();
void SetModuleFolderForTest(const char* folder);  // null restores

}  // namespace omni
