/*
 * Resolves two exports of a DLL under call_once, so threads that ask at the same moment wait for
 * one load and then share one static table.
 */
#include "avcore_binding.h"

#include <mutex>

#include "win32/module.h"

namespace outside_decoders {

const AvcoreEntries* Avcore() {
    static std::once_flag once;
    static AvcoreEntries entries{};
    static bool ready = false;
    std::call_once(once, [] {
        HMODULE module = LoadLibraryA("Avcore.dll");
        // Returning here still completes the call_once, so a failed load is not tried again.
        if (!module) return;
        entries.checkMediaType = reinterpret_cast<PFN_CheckMediaType>(
            reinterpret_cast<void*>(GetProcAddress(module, "CheckMediaType")));
        entries.createDecoder = reinterpret_cast<PFN_CreateAVDecoder>(
            reinterpret_cast<void*>(GetProcAddress(module, "CreateAVDecoder")));
        ready = entries.checkMediaType && entries.createDecoder;
    });
    return ready ? &entries : nullptr;
}

}  // namespace outside_decoders
