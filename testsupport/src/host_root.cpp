/*
 * Gives a test program a scratch folder of its own and names it in RAVO_HOST_ROOT.
 * UseScratchHostRoot registers a gtest environment, whose SetUp makes the folder before the first
 * test and whose TearDown deletes it after the last; until SetUp has run, ScratchHostRoot is
 * empty.
 */
#include "testsupport/host_root.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <vector>

namespace testsupport {
namespace {

std::string& Scratch() {
    static std::string dir;
    return dir;
}

class HostRootEnvironment : public ::testing::Environment {
public:
    explicit HostRootEnvironment(const char* stem) : stem_(stem) {}
    void SetUp() override {
        const char* tmp = std::getenv("RAVO_TEST_TMP");
        std::filesystem::path base = tmp ? tmp : std::filesystem::temp_directory_path();
        std::filesystem::create_directories(base);
        std::string pattern = (base / (stem_ + "-XXXXXX")).string();
        // mkdtemp replaces the X's in place, so it needs a writable copy that ends in a zero.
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

private:
    std::string stem_;
};

}  // namespace

// Must be called before RUN_ALL_TESTS; gtest then owns the environment and deletes it.
bool UseScratchHostRoot(const char* stem) {
    ::testing::AddGlobalTestEnvironment(new HostRootEnvironment(stem));
    return true;
}

const std::string& ScratchHostRoot() { return Scratch(); }

}  // namespace testsupport
