// Every test that touches files points the host root at a fresh folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

// A fresh folder under $RAVO_TEST_TMP (or the system temp folder).
inline std::string FreshFolder(const std::string& name) {
    const char* base = std::getenv("RAVO_TEST_TMP");
    std::filesystem::path p =
        base && *base ? base : std::filesystem::temp_directory_path().string();
    p /= name;
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p.string();
}

// Test fixture whose host root is a fresh folder named after the test.
class HostRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = FreshFolder(std::string(info->test_suite_name()) + "." + info->name());
        setenv("RAVO_HOST_ROOT", root.c_str(), 1);
    }
    std::string root;
};

}  // namespace testsupport
