// An entry point of a loaded module as its own function type.
#pragma once

#include "win32/module.h"

template <class F>
F ProcAddress(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
