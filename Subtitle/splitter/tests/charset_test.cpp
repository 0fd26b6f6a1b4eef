// Charset detection: the front end's rules on byte fixtures and robustness
// on random bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../charset/charset_detector.h"
#include "subtitle/charset_detect.h"
#include "test_files.h"
#include "testsupport/media.h"

namespace {

// Feeds small byte strings and files to the detector and checks both the status and the code it
// answers. Most tests go through the public interface, with this helper making a new detector for
// each sample; a result of -1 means that no code was stored. Two tests use CCharsetDetector
// itself, because they look at its state after HandleData. The last tests add random input and two
// threads at work at once.
int DetectBytes(const std::string& bytes, int hint = 0) {
    ICodepageDetector* d = GetCodepageDetector(1);
    int code = -1;
    d->Detect(hint, reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()), &code);
    delete d;
    return code;
}

TEST(CharsetFrontEnd, ByteOrderMarksAndShortSamples) {
    // Samples with zero bytes need an explicit length, or the string would end at the first zero.
    // The UTF-8 literal is split so that "abcd" is not read as part of the hex escape. The
    // UTF-32LE mark begins with the UTF-16LE mark FF FE, so its case also shows that the longer
    // mark is preferred.
    const struct {
        std::string bytes;
        int code;
    } cases[] = {
        {std::string("\x00\x00\xFE\xFF", 4) + "abcd", CHARSET_UTF32BE},
        {std::string("\xFF\xFE\x00\x00", 4) + "abcd", CHARSET_UTF32LE},
        {"\xEF\xBB\xBF"
         "abcd",
         CHARSET_UTF8},
        {std::string("\xFF\xFE"
                     "a\0b\0",
                     6),
         CHARSET_UTF16LE},
        {"\xFE\xFF"
         "\xC3\x28\xFF\xFF",
         CHARSET_UTF16BE},  // the mark wins whatever follows
    };
    for (const auto& c : cases) EXPECT_EQ(DetectBytes(c.bytes), c.code);
    ICodepageDetector* d = GetCodepageDetector(1);
    int code = 0;
    // Three bytes are too few to judge: the status is 2 and the code is set to none.
    EXPECT_EQ(d->Detect(0, reinterpret_cast<const uint8_t*>("abc"), 3, &code), 2);
    EXPECT_EQ(code, CHARSET_NONE);
    delete d;
}

TEST(CharsetFrontEnd, SevenBitTextAndTheFallback) {
    std::string longText;
    while (longText.size() < 400) longText += "The quick brown fox jumps over the lazy dog.\r\n";
    // Length alone separates the two answers for 7-bit text: nine lines of 46 bytes make 414 and
    // give windows-1252, while the 22 bytes below give ASCII.
    EXPECT_EQ(DetectBytes(longText), CHARSET_CP1252);
    EXPECT_EQ(DetectBytes("Hello there, friend.\r\n"), CHARSET_ASCII);
}

TEST(CharsetFrontEnd, FilesAndNames) {
    const std::string dir = TestDir("charset_files");
    WriteBytes(dir + "three.srt", "abc");
    WriteBytes(dir + "empty.srt", "");
    WriteBytes(dir + "mark.SMI", std::string("\xFF\xFE<\0S\0", 6));
    ICodepageDetector* d = GetCodepageDetector(1);
    int code = 0;
    // Short and empty files and a null path share status 2, whereas a file that cannot be found
    // gives 5.
    EXPECT_EQ(d->DetectFile((dir + "three.srt").c_str(), &code), 2);
    EXPECT_EQ(d->DetectFile((dir + "empty.srt").c_str(), &code), 2);
    EXPECT_EQ(d->DetectFile((dir + "missing.srt").c_str(), &code), 5);
    EXPECT_EQ(d->DetectFile(nullptr, &code), 2);
    EXPECT_EQ(d->DetectFile((dir + "mark.SMI").c_str(), &code), 0);
    EXPECT_EQ(code, CHARSET_UTF16LE);
    char name[32];
    EXPECT_EQ(d->GetCharsetName((dir + "mark.SMI").c_str(), name, 32), 0);
    EXPECT_STREQ(name, "UTF-16LE");
    // A 31-byte buffer is refused although "UTF-16LE" would fit, so callers must offer 32. The
    // buffer still receives "UNKNOWN".
    EXPECT_EQ(d->GetCharsetName((dir + "mark.SMI").c_str(), name, 31), 2);
    EXPECT_STREQ(name, "UNKNOWN");
    // An option number that is not known gives status 3.
    EXPECT_EQ(d->SetOption(99, 1), 3);
    delete d;
    EXPECT_STREQ(CharsetCodeName(CHARSET_GB18030), "GB18030");
    EXPECT_STREQ(CharsetCodeName(CHARSET_CP1253), "UNKNOWN");
}

TEST(CharsetDetector, Gb18030DecidesOnlyFromPosition2000) {
    CCharsetDetector d;
    ASSERT_EQ(d.Create(), 0);
    // Four-byte GB18030 sequences (81 30 81 30) reach the verifier's "it is me".
    for (size_t at : {1996u, 1997u}) {
        std::string s(at, 'a');
        s += "\x81\x30\x81\x30";
        s += std::string(10, 'a');
        // The same detector serves both rounds, so each call must start afresh and not carry on
        // from the first sample.
        d.HandleData(0, reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size()));
        // The fourth byte sits at at + 3: 1999 is ignored, 2000 decides 7.
        EXPECT_EQ(d.IsDone() && d.GetResult() == CHARSET_GB18030, at + 3 >= 2000) << at;
    }
}

TEST(CharsetDetector, MarkupSkipOnlyWithTheHint) {
    CCharsetDetector d;
    ASSERT_EQ(d.Create(), 0);
    // A comment longer than 24 bytes holding a byte that kills UTF-16 and 1252 verifiers.
    const std::string s = "<!-- \xC0\xC0\xC0\xC0 comment text longer than 24 -->plain";
    d.HandleData(DETECT_HINT_MARKUP, reinterpret_cast<const uint8_t*>(s.data()),
                 uint32_t(s.size()));
    // Read before the next call, which replaces the state. With the hint the comment is skipped,
    // so the bytes that rule out verifiers are not seen and more candidates remain.
    const int withHint = d.Items();
    d.HandleData(0, reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size()));
    EXPECT_GT(withHint, d.Items());
}

TEST(CharsetDetector, RandomBytesNeverCrash) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(1234);
    ICodepageDetector* d = GetCodepageDetector(1);
    for (int round = 0; round < 300; ++round) {
        // Lengths run from 4 to 9003; the minimum of 4 avoids the status for samples that are too
        // short, as every round expects 0.
        std::vector<uint8_t> bytes(size_t(rng() % 9000) + 4);
        for (auto& b : bytes) b = uint8_t(rng());
        // Setting bits 0xA0 turns 0x41 into 0xE1, for example. As the hint changes every second
        // round and this fill comes every third, each kind of data meets both settings.
        if (round % 3 == 1)  // mostly high bytes, as double-byte text has
            for (auto& b : bytes) b |= 0xA0;
        int code = -1;
        EXPECT_EQ(d->Detect(round % 2 ? DETECT_HINT_MARKUP : 0, bytes.data(), int32_t(bytes.size()),
                            &code),
                  0);
        EXPECT_TRUE(code >= 0 && code <= 24);
        EXPECT_NE(code, CHARSET_GB18030);
    }
    delete d;
}

TEST(CharsetDetector, TwoDetectionsAtOnceKeepTheirOwnState) {
    std::string gb, ru;
    for (int i = 0; i < 40; ++i) gb += "\xCE\xD2\xC3\xC7\xB6\xBC\xD4\xDA\xD5\xD2\xC4\xE3\xA3\xAC";
    for (int i = 0; i < 40; ++i) ru += "\xcf\xf0\xe8\xe2\xe5\xf2, \xea\xe0\xea \xe4\xe5\xeb\xe0? ";
    // The answers are taken one at a time first, as the measure for the parallel runs.
    const int wantGb = DetectBytes(gb), wantRu = DetectBytes(ru);
    std::vector<int> got(2, -1);
    // Each thread has its own detector and writes only its own slot, so no lock is needed. An
    // answer that differs from the first one sets the slot to -2, and it stays there because no
    // later code equals -2.
    auto run = [&](int slot, const std::string& text) {
        ICodepageDetector* d = GetCodepageDetector(1);
        for (int i = 0; i < 200; ++i) {
            int code = -1;
            d->Detect(0, reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()),
                      &code);
            if (i == 0 || got[size_t(slot)] == code)
                got[size_t(slot)] = code;
            else
                got[size_t(slot)] = -2;
        }
        delete d;
    };
    std::thread a(run, 0, gb), b(run, 1, ru);
    a.join();
    b.join();
    EXPECT_EQ(got[0], wantGb);
    EXPECT_EQ(got[1], wantRu);
    // Pins the codes themselves, so two runs that agree on a wrong answer still fail.
    EXPECT_EQ(wantGb, CHARSET_GB2312);
    EXPECT_EQ(wantRu, CHARSET_CP1251);
}

}  // namespace
