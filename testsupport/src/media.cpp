/*
 * Builds the paths tests use for media, temporary files, sources and modules. Each root comes from
 * an environment variable, with a fallback when that is unset or empty. The media lookups also
 * tell a missing file from media that was not made.
 */
#include "testsupport/media.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace testsupport {
namespace {

fs::path TempBase() {
    const char* tmp = std::getenv("RAVO_TEST_TMP");
    return tmp && *tmp ? fs::path(tmp) : fs::temp_directory_path() / "ravo_tests";
}

}  // namespace

// The path is filled in on failure too, so a caller can still name the file; the reason is written
// only with false.
bool FindMedia(const std::string& area, const std::string& name, std::string* path,
               std::string* why) {
    const char* root = std::getenv("RAVO_TEST_MEDIA");
    if (!root || !*root) {
        *path = (fs::path("media") / area / name).string();
        *why =
            "RAVO_TEST_MEDIA is not set: run this test through ctest, which makes the media first, "
            "or set it to the folder that the media scripts under tools/ fill";
        return false;
    }
    *path = (fs::path(root) / area / name).string();
    // With an error code, a path that cannot be examined counts as missing instead of throwing.
    std::error_code ec;
    if (!fs::exists(*path, ec)) {
        *why = "test media " + *path +
               " is missing: the media scripts under tools/ make it (ctest runs them as fixtures)";
        return false;
    }
    return true;
}

std::string MediaPath(const std::string& area, const std::string& name) {
    std::string path, why;
    // A missing file in a made media folder is the test's own business (some
    // ask for absent files on purpose); a missing folder is not.
    std::error_code ec;
    // The test fails only when the file and its parent folder are both missing. The path is
    // returned either way.
    if (!FindMedia(area, name, &path, &why) && !fs::is_directory(fs::path(path).parent_path(), ec))
        ADD_FAILURE() << why;
    return path;
}

// Deletes what an earlier run left under this name, unlike TempPath, which makes the parent folder
// and leaves an existing file alone.
std::string FreshFolder(const std::string& name) {
    const fs::path p = TempBase() / name;
    std::error_code ec;
    fs::remove_all(p, ec);
    fs::create_directories(p, ec);
    return p.string();
}

std::string TempPath(const std::string& name) {
    const fs::path p = TempBase() / name;
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    return p.string();
}

std::string SourcePath(const std::string& relative) {
    const char* src = std::getenv("RAVO_SOURCE_DIR");
    // An absolute argument replaces the root, as the path operator does.
    return (fs::path(src && *src ? src : RAVO_BUILT_FROM) / relative).string();
}

std::string ModulePath(const std::string& module) {
    if (!module.empty() && module[0] == '/') return module;
    const char* bin = std::getenv("RAVO_BIN_DIR");
    return (fs::path(bin && *bin ? bin : RAVO_BUILT_BIN) / module).string();
}

}  // namespace testsupport
