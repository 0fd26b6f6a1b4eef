// A tiny module for the loader tests; built twice with different tags.
#include "win32/module.h"

RAVO_EXPORT int ModuleTag() { return MODULE_TAG; }

// Loads a module as this module's own code would (searching its folder
// first). Not a tail call: the loader looks at its return address.
RAVO_EXPORT HMODULE LoadAsModule(const char* name) {
    HMODULE h = LoadLibraryA(name);
    asm volatile("" ::: "memory");
    return h;
}

namespace {
// A module handed over by the test, freed when this module unloads.
struct HeldModule {
    HMODULE module = nullptr;
    ~HeldModule() {
        if (module) FreeLibrary(module);
    }
} g_held;
}  // namespace

RAVO_EXPORT void FreeOnUnload(HMODULE other) { g_held.module = other; }
