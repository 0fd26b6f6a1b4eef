/*
 * Checks that debug strings reach standard error when RAVO_DEBUG_OUTPUT is 1, wide text arriving
 * as UTF-8, and stay out of it when it is 0.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "win32/debug.h"

namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// Each case runs in a fresh process: the setting is read once, on first use.
TEST(DebugOutput, GoesToStandardErrorOnlyWhenAskedFor) {
    // The threadsafe style runs the test binary anew for each death test instead of only forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("RAVO_DEBUG_OUTPUT", "1", 1);
            OutputDebugStringW(u"wide-line \u00e9\n");
            OutputDebugStringA("narrow-line\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        AllOf(HasSubstr("wide-line \xC3\xA9"), HasSubstr("narrow-line")));
    // The end marker proves that the output was captured and the child got past the call.
    EXPECT_EXIT(
        {
            setenv("RAVO_DEBUG_OUTPUT", "0", 1);
            OutputDebugStringA("hidden-line\n");
            std::fputs("end-marker\n", stderr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        AllOf(HasSubstr("end-marker"), Not(HasSubstr("hidden-line"))));
}

}  // namespace
