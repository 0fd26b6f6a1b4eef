/*
 * Opens an engine on a disc folder and copies written discs to scratch folders for tests that
 * change files.
 */
#include "engine_test_support.h"

#include <filesystem>

#include "testsupport/media.h"

namespace bdtest {

EnginePtr OpenEngine(const std::string& root, BdUnitHookFn hook, void* hookContext) {
    const std::u16string wide = Wide(root);
    // The params hold only a pointer into wide, so that string must live until BDNAV_Create
    // returns.
    BDNAV_CreateParams params{wide.c_str(), reinterpret_cast<uintptr_t>(hookContext),
                              reinterpret_cast<uintptr_t>(hook), 0};
    return EnginePtr(BDNAV_Create(&params));
}

std::string CopyDisc(const std::string& disc, const std::string& name) {
    namespace fs = std::filesystem;
    const std::string to = testsupport::FreshFolder(name);
    fs::copy(MediaDir() + "/" + disc, to,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    return to;
}

}  // namespace bdtest
