#include "test_env.h"

#include <thread>

#include "testsupport/host_root.h"

namespace ravotest {
namespace {

[[maybe_unused]] const bool kHostRoot = testsupport::UseScratchHostRoot("run");

}  // namespace

const std::string& ScratchDir() { return testsupport::ScratchHostRoot(); }

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace ravotest
