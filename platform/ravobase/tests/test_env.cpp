/*
 * Sets up a scratch host root during static initialisation and hands tests its path.
 */
#include "test_env.h"

#include "testsupport/host_root.h"

namespace ravotest {
namespace {

[[maybe_unused]] const bool kHostRoot = testsupport::UseScratchHostRoot("run");

}  // namespace

const std::string& ScratchDir() { return testsupport::ScratchHostRoot(); }

}  // namespace ravotest
