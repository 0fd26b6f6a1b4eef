// The test kit itself: what a test program run by hand is told, whole-file
// bytes and reference-tool runs.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testsupport/bytes.h"
#include "testsupport/media.h"
#include "testsupport/process.h"

namespace {

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnv {
public:
    // A null value unsets the variable. The old value is copied into a string first, because
    // setenv may invalidate the pointer from getenv. The name is kept as a bare pointer and must
    // outlive this object.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    // Tells a variable that was unset from one that was set to an empty string, since old_ is
    // empty in both cases.
    bool had_ = false;
};

TEST(MediaPath, NamesWhatIsMissing) {
    const std::string folder = testsupport::FreshFolder("kit_media");
    testsupport::WriteBytes(folder + "/asf/there.asf", std::string("x"));
    // An empty variable has to give the same reason as an unset one.
    struct Case {
        const char* media;  // RAVO_TEST_MEDIA, null: unset
        const char* name;
        bool found;
        const char* said;  // part of the reason
    } cases[] = {
        {nullptr, "there.asf", false, "RAVO_TEST_MEDIA is not set"},
        {"", "there.asf", false, "RAVO_TEST_MEDIA is not set"},
        {folder.c_str(), "missing.asf", false, "asf/missing.asf is missing"},
        {folder.c_str(), "there.asf", true, ""},
    };
    for (const Case& c : cases) {
        ScopedEnv env("RAVO_TEST_MEDIA", c.media);
        std::string path, why;
        EXPECT_EQ(c.found, testsupport::FindMedia("asf", c.name, &path, &why)) << c.name;
        // An empty expected text is found at position 0, so the row that succeeds accepts any
        // reason.
        EXPECT_NE(std::string::npos, why.find(c.said)) << why;
        if (c.found) {
            EXPECT_EQ(folder + "/asf/there.asf", path);
        }
    }
}

TEST(MediaPath, FailsTheTestWhenTheMediaFolderIsNotSet) {
    // Unset for this scope only, so the result doesn't depend on the environment the tests are
    // started from.
    ScopedEnv env("RAVO_TEST_MEDIA", nullptr);
    EXPECT_NONFATAL_FAILURE(testsupport::MediaPath("avcore", "clip.mp4"),
                            "RAVO_TEST_MEDIA is not set");
}

TEST(Bytes, RoundTripThroughNewFolders) {
    const std::string file = testsupport::FreshFolder("kit_bytes") + "/a/b/data.bin";
    // Zero bytes in the middle would cut the data short if it were handled as a C string.
    const std::vector<uint8_t> bytes = {0, 1, 0xFF, 0x80, 0, 7};
    ASSERT_TRUE(testsupport::WriteBytes(file, bytes));
    EXPECT_EQ(bytes, testsupport::ReadBytes(file));
    // The second write must replace the first; appending would leave the six old bytes in front of
    // the text.
    ASSERT_TRUE(testsupport::WriteBytes(file, std::string("shorter")));
    EXPECT_EQ("shorter", testsupport::ReadText(file));
    // A file that doesn't exist reads as empty.
    EXPECT_TRUE(testsupport::ReadBytes(file + ".none").empty());
}

TEST(RunCommand, OutputAndExitStatus) {
    // The rows cover plain output, a quote inside the command, a nonzero exit that still keeps its
    // output, and a five-second sleep stopped after one second, which reports 124.
    struct Case {
        const char* command;
        int timeout;
        const char* output;
        int status;
    } cases[] = {
        {"printf 'a b'", 10, "a b", 0},
        {"printf %s \"it's\"", 10, "it's", 0},
        {"echo out; exit 3", 10, "out\n", 3},
        {"sleep 5", 1, "", 124},
    };
    for (const Case& c : cases) {
        // No row expects -2, so a status that was never written fails the comparison.
        int status = -2;
        EXPECT_EQ(c.output, testsupport::RunCommand(c.command, &status, c.timeout)) << c.command;
        EXPECT_EQ(c.status, status) << c.command;
    }
}

}  // namespace
