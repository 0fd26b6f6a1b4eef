// What every platform test shares: a fresh host root and scratch folder per
// test program, and bounded waiting.
#pragma once

#include <string>

#include "testsupport/wait.h"

namespace ravotest {

// $RAVO_TEST_TMP/run-XXXXXX, also the host root (RAVO_HOST_ROOT).
const std::string& ScratchDir();

using testsupport::WaitUntil;

}  // namespace ravotest
