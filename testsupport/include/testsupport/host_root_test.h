// Every test that touches files points the host root at a fresh folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testsupport/media.h"

namespace testsupport {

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
