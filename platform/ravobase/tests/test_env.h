// What every platform test shares: a fresh host root and scratch folder per
// test program, and bounded waiting.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace ravotest {

// $RAVO_TEST_TMP/run-XXXXXX, also the host root (RAVO_HOST_ROOT).
const std::string& ScratchDir();

// Polls the condition until it holds or the limit passes; true when it held.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace ravotest
