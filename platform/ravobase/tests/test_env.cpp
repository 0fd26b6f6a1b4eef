#include "test_env.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <thread>
#include <vector>

namespace ravotest {
namespace {

std::string& Scratch() {
    static std::string dir;
    return dir;
}

class HostRootEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const char* tmp = std::getenv("RAVO_TEST_TMP");
        std::filesystem::path base = tmp ? tmp : std::filesystem::temp_directory_path();
        std::filesystem::create_directories(base);
        std::string pattern = (base / "run-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        Scratch() = name.data();
        setenv("RAVO_HOST_ROOT", Scratch().c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(Scratch(), ignored);
    }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new HostRootEnvironment);

}  // namespace

const std::string& ScratchDir() { return Scratch(); }

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace ravotest
