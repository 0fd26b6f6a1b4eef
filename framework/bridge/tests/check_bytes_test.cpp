// Check-bytes texts against bytes in memory, hostile texts included.
#include <gtest/gtest.h>

#include <string>

#include "check_bytes.h"

namespace {

// The bytes of a small file, with a count of the reads asked for.
class Memory final : public hostbridge::ByteSource {
public:
    explicit Memory(std::string bytes) : bytes_(std::move(bytes)) {}
    bool Read(LONGLONG offset, DWORD cb, BYTE* out) override {
        ++reads;
        const LONGLONG size = static_cast<LONGLONG>(bytes_.size());
        const LONGLONG at = offset >= 0 ? offset : size + offset;
        if (at < 0 || at > size || size - at < cb) return false;
        bytes_.copy(reinterpret_cast<char*>(out), cb, static_cast<size_t>(at));
        return true;
    }
    int reads = 0;

private:
    std::string bytes_;
};

TEST(CheckBytes, Quadruples) {
    struct Case {
        const char* text;
        bool matches;
    } cases[] = {
        {"0,4,,52494646", true},
        {"0,4,,52494647", false},
        {"-4,4,,454E4421", true},    // "END!"
        {"0, 4, , 52494646", true},  // spaces before numbers and digits
        {"0,4,ffff0000,52490000", true},
        {"0,4,FF,52494646", true},          // a short mask means all bits
        {"0,4,,524946", false},             // a short value fails
        {"0,2,,5249,8,4,,00000000", true},  // first of two matches
        {"0,1,,00,0,2,,5249", true},        // second of two matches
        {"0,1,,00,0,1,,01", false},
        {"0,0,,", true},          // nothing to compare
        {"4,4,,57415645", true},  // "WAVE"
        {"100,1,,00", false},     // past the end
        {"-100,1,,00", false},    // before the start
        {"", false},
        {"0,4", false},
        {"0;4;;52494646", false},
        {"x,4,,52494646", false},
    };
    for (const Case& c : cases) {
        Memory file("RIFFWAVE data END!");
        EXPECT_EQ(hostbridge::MatchCheckBytes(c.text, &file), c.matches) << c.text;
    }
}

TEST(CheckBytes, HugeCountsAreBoundedBeforeAnyRead) {
    const char* hostile[] = {
        "0,4294967296,,00",
        "0,99999999999999999999999999999,,00",
        "0,-1,,00",
        "-99999999999999999999999999,1,,00",
    };
    for (const char* text : hostile) {
        Memory file("RIFF");
        EXPECT_FALSE(hostbridge::MatchCheckBytes(text, &file)) << text;
    }
    // A long value still reads only as many bytes as the file has.
    std::string text = "0,100000,," + std::string(200000, 'A');
    Memory file("RIFF");
    EXPECT_FALSE(hostbridge::MatchCheckBytes(text.c_str(), &file));
    EXPECT_EQ(file.reads, 1);
    EXPECT_FALSE(hostbridge::MatchCheckBytes(nullptr, &file));
}

TEST(CheckBytes, MissingFilesNeverMatch) {
    EXPECT_FALSE(hostbridge::MatchFileCheckBytes(u"0,0,,", u"/nonexistent/file.bin"));
    EXPECT_FALSE(hostbridge::MatchFileCheckBytes(u"0,1,,00", u"/nonexistent/file.bin"));
}

}  // namespace
