// Accuracy over the held-out corpus: a sample counts as read right when the
// charset answered decodes it to exactly its reference text, the way the
// splitter converts it. uchardet answers the same samples as the peer.
#include <gtest/gtest.h>
#include <iconv.h>
#include <uchardet.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "subtitle/charset_detect.h"
#include "subtitle/timed_data.h"
#include "subtitle/timed_text.h"
#include "testsupport/media.h"
#include "win32/text.h"

namespace {

// Scores two detectors on the same files and compares the scores folder by folder. Each folder
// under the root stands for one encoding, and each sample has its reference text beside it with
// ".utf8" added to the name. Our answer is decoded through the splitter's code pages and the
// peer's through iconv, and both results are compared with the reference as UTF-16. A wrong
// charset name thus still scores if it yields the right text.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Removes one leading byte-order mark, so a decoder that keeps the mark is not counted as wrong
// for it.
std::u16string WithoutMark(std::u16string s) {
    if (!s.empty() && s[0] == 0xFEFF) s.erase(0, 1);
    return s;
}

// The text as the splitter converts a file of the detected code.
std::u16string DecodeAsCode(int code, const std::string& bytes) {
    const uint32_t tag = CharsetTagForCode(code);
    std::u16string out;
    if (tag == kTagUtf16 || tag == kTagUtf16Be) {
        // Pairs the bytes by hand; an odd last byte is dropped. The bytes 41 00 give 0x0041 in
        // little-endian order, as 00 41 do in big-endian order.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const auto a = uint8_t(bytes[i]), b = uint8_t(bytes[i + 1]);
            out.push_back(tag == kTagUtf16 ? char16_t(a | b << 8) : char16_t(b | a << 8));
        }
        return WithoutMark(out);
    }
    const UINT page = CodePageForTag(tag);
    // The first call only measures the length, and the second one fills the string.
    const int n = MultiByteToWideChar(page, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    // The replacement character keeps a failed conversion from matching an empty reference.
    if (n <= 0) return u"\uFFFD";
    out.resize(size_t(n));
    MultiByteToWideChar(page, 0, bytes.data(), int(bytes.size()), out.data(), n);
    return WithoutMark(out);
}

// The text as iconv converts it from the named charset; empty when it cannot.
std::u16string DecodeAsName(const std::string& name, const std::string& bytes) {
    if (name.empty()) return {};
    iconv_t cd = iconv_open("UTF-16LE", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    // Allows four output bytes for each input byte and some spare; if that ran out, iconv would
    // report an error and the result would be empty.
    std::string wide(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size(), outLeft = wide.size();
    char* out = wide.data();
    const size_t r = iconv(cd, &in, &inLeft, &out, &outLeft);
    iconv_close(cd);
    // One invalid or cut-off sequence discards the whole text, so a partial conversion does not
    // score.
    if (r == size_t(-1)) return {};
    std::u16string text;
    // iconv has moved out past the last byte written, which is where the text ends.
    for (char* p = wide.data(); p + 1 < out; p += 2)
        text.push_back(char16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8));
    return WithoutMark(text);
}

std::string UchardetName(const std::string& bytes) {
    uchardet_t u = uchardet_new();
    uchardet_handle_data(u, bytes.data(), bytes.size());
    uchardet_data_end(u);
    // Copied before the detector is deleted, since the returned pointer belongs to it. The name is
    // empty when nothing was recognised.
    std::string name = uchardet_get_charset(u);
    uchardet_delete(u);
    return name;
}

struct Tally {
    int samples = 0, ours = 0, theirs = 0;
};

TEST(CharsetCorpus, ReadsHeldOutTextAtLeastAsWellAsUchardet) {
    const std::filesystem::path root = testsupport::MediaPath("charset", "");
    ASSERT_TRUE(std::filesystem::exists(root)) << root;
    ICodepageDetector* d = GetCodepageDetector(1);
    ASSERT_NE(d, nullptr);
    std::map<std::string, Tally> tallies;
    for (const auto& folder : std::filesystem::directory_iterator(root)) {
        // Creates the entry before any sample is read, so an empty folder shows up later with zero
        // samples.
        Tally& t = tallies[folder.path().filename().string()];
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::filesystem::path path = entry.path();
            if (path.extension() == ".utf8") continue;
            const std::string bytes = ReadFile(path);
            std::u16string want = win32::Utf8ToUtf16(ReadFile(path.string() + ".utf8"));
            int code = -1;
            ASSERT_EQ(d->DetectFile(path.c_str(), &code), 0) << path;
            ++t.samples;
            const bool ours = DecodeAsCode(code, bytes) == want;
            t.ours += ours;
            t.theirs += DecodeAsName(UchardetName(bytes), bytes) == want;
            if (std::getenv("RAVO_CHARSET_VERBOSE"))
                std::fprintf(stderr, "  %s %s: %d\n", ours ? "hit" : "miss", path.c_str(), code);
        }
    }
    delete d;
    ASSERT_FALSE(tallies.empty());
    std::printf("%-14s %7s %9s %9s\n", "encoding", "samples", "ours", "uchardet");
    for (const auto& [name, t] : tallies) {
        // Fails on an empty folder and also guards the divisions below.
        ASSERT_GT(t.samples, 0) << name;
        std::printf("%-14s %7d %8.1f%% %8.1f%%\n", name.c_str(), t.samples,
                    100.0 * t.ours / t.samples, 100.0 * t.theirs / t.samples);
        // Judged for each folder, so a gain in one encoding cannot hide a loss in another.
        EXPECT_GE(t.ours, t.theirs) << name;
    }
}

}  // namespace
