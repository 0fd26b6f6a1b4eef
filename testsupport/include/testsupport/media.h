// Where a test program finds its media, its scratch files and the source tree.
// CTest sets RAVO_TEST_MEDIA, RAVO_TEST_TMP, RAVO_SOURCE_DIR and RAVO_BIN_DIR;
// a program run by hand finds its build's sources and modules by itself and
// says which media it is missing.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// $RAVO_TEST_MEDIA/<area>/<name>. When the variable is not set or the
// media were not made, the calling test fails with a message that names
// what is missing.
std::string MediaPath(const std::string& area, const std::string& name);

// The same look-up without failing: true with the path, or false with the
// reason (for tests that skip instead).
bool FindMedia(const std::string& area, const std::string& name, std::string* path,
               std::string* why);

// A fresh, empty folder $RAVO_TEST_TMP/<name> (the system temp folder when
// the variable is not set).
std::string FreshFolder(const std::string& name);

// $RAVO_TEST_TMP/<name> (or under the system temp folder), its folder created;
// the file itself is left as it is.
std::string TempPath(const std::string& name);

// A file of the source tree, from $RAVO_SOURCE_DIR or, run by hand, the tree
// this program was built from.
std::string SourcePath(const std::string& relative);

// A module of the build: an absolute path stays; a bare name is taken from
// $RAVO_BIN_DIR or, run by hand, the module folder of the build this
// program belongs to.
std::string ModulePath(const std::string& module);

}  // namespace testsupport

// Skips the current test with the reason when a media file is not there.
#define RAVO_MEDIA_OR_SKIP(var, area, name) \
    std::string var;                        \
    if (std::string why_; !::testsupport::FindMedia(area, name, &var, &why_)) GTEST_SKIP() << why_
