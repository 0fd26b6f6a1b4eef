// A test program's own host root: a fresh folder <stem>-XXXXXX under
// $RAVO_TEST_TMP (or the system temp folder), set as RAVO_HOST_ROOT for the
// whole run and removed at its end.
#pragma once

#include <string>

namespace testsupport {

// Registers the folder with GoogleTest; called once per program, from a
// static initialiser. Returns true so the call can initialise a constant.
bool UseScratchHostRoot(const char* stem);

// The folder, once the tests run.
const std::string& ScratchHostRoot();

}  // namespace testsupport
