/*
 * Exercises plain and buffered file objects on real files in a scratch directory. The plain tests
 * cover modes, sharing, positions and line reading. The buffered tests compare fs::file_size with
 * what was written while the file is still open, which tells bytes on disk from bytes waiting in
 * the buffer. Contents are read back only after a close or a free, since both write out what
 * waits.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "ravobase/ravobase.h"
#include "test_env.h"
#include "testsupport/bytes.h"

namespace {

namespace fs = std::filesystem;

std::string PathOf(const char* name) { return (fs::path(ravotest::ScratchDir()) / name).string(); }

using testsupport::WriteBytes;

std::string ReadBytes(const std::string& path) { return testsupport::ReadText(path); }

// Objects made by the library go back through its own free call instead of delete, also when an
// ASSERT leaves the test early.
struct FileDeleter {
    void operator()(CRavoFile* f) const { Ravo_FreeFile(f); }
};
using File = std::unique_ptr<CRavoFile, FileDeleter>;
struct FileExDeleter {
    void operator()(CRavoFileEx* f) const { Ravo_FreeFileEx(f); }
};
using FileEx = std::unique_ptr<CRavoFileEx, FileExDeleter>;

TEST(Files, MissingFileForReading) {
    File f(Ravo_CreateFile());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetFileName(), nullptr);
    EXPECT_EQ(f->Open(PathOf("missing.bin").c_str(), "r"), 0);
    // A failed open leaves no name behind, so the name is still null as on a new object.
    EXPECT_EQ(f->GetFileName(), nullptr);
    EXPECT_EQ(f->IsOpen(), 0);
    EXPECT_EQ(f->Open(nullptr, "r"), 0);
    EXPECT_EQ(f->Open(PathOf("x").c_str(), nullptr), 0);
}

// What a closed file returns depends on the call: -1 from those that report a status or a text
// length, 0 from byte counts, positions and sizes, and null from ReadLine. For the seeks 0 means
// failure, as a seek that works returns 1.
TEST(Files, ClosedFileResults) {
    File f(Ravo_CreateFile());
    char buffer[4];
    EXPECT_EQ(f->IsOpen(), 0);
    EXPECT_EQ(f->Close(), -1);
    EXPECT_EQ(f->Flush(), -1);
    EXPECT_EQ(f->Tell(), 0);
    EXPECT_EQ(f->GetSize(), 0);
    EXPECT_EQ(f->Read(buffer, 4), 0u);
    EXPECT_EQ(f->Write("ab", 2), 0u);
    EXPECT_EQ(f->ReadLine(buffer, 4), nullptr);
    EXPECT_EQ(f->WriteString("ab"), -1);
    EXPECT_EQ(f->Printf("%d", 1), -1);
    EXPECT_EQ(f->Reserved(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(f->SeekBegin(0), 0);
    EXPECT_EQ(f->SeekCurrent(0), 0);
    EXPECT_EQ(f->SeekEnd(0), 0);
}

TEST(Files, ModeLetters) {
    struct Case {
        const char* mode;
        // The file holds 5 bytes before each open, so 0 here marks a mode that empties it.
        LONGLONG sizeAfterOpen;
        bool canRead;
        bool canWrite;
    };
    // The letters do not simply add up: "ab+" keeps the contents, while "aw+" empties the file as
    // "wb" does but can also read.
    const Case cases[] = {
        {"rb", 5, true, false}, {"r", 5, true, false},  {"wb", 0, false, true},
        {"ab", 5, false, true}, {"ab+", 5, true, true}, {"aw+", 0, true, true},
        {"r+", 5, true, true},  {"rb+", 5, true, true},
    };
    for (const Case& c : cases) {
        std::string path = PathOf("modes.bin");
        // Written anew for each case, because the case before may have emptied the file or put a Z
        // into it.
        WriteBytes(path, "hello");
        File f(Ravo_CreateFile());
        ASSERT_EQ(f->Open(path.c_str(), c.mode), 1) << c.mode;
        EXPECT_EQ(f->Reserved(nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(f->GetSize(), c.sizeAfterOpen) << c.mode;
        EXPECT_EQ(f->Tell(), 0) << c.mode;
        char buffer[8] = {};
        // Reading needs both a mode that allows it and bytes to read: "aw+" may read but finds an
        // empty file, so two bytes are not expected there.
        EXPECT_EQ(f->Read(buffer, 2) == 2, c.canRead && c.sizeAfterOpen > 0) << c.mode;
        EXPECT_EQ(f->Write("Z", 1) == 1, c.canWrite) << c.mode;
        EXPECT_EQ(f->Close(), 0);
    }
}

TEST(Files, CreationRules) {
    std::string path = PathOf("created.bin");
    for (const char* mode : {"rb", "r+"}) {
        // Removed before each open, so that a file left by the previous mode cannot decide the
        // result.
        fs::remove(path);
        File f(Ravo_CreateFile());
        EXPECT_EQ(f->Open(path.c_str(), mode), 0) << mode;
    }
    for (const char* mode : {"wb", "ab", "ab+", "aw+"}) {
        fs::remove(path);
        File f(Ravo_CreateFile());
        EXPECT_EQ(f->Open(path.c_str(), mode), 1) << mode;
        EXPECT_TRUE(fs::exists(path)) << mode;
    }
}

TEST(Files, SharingFollowsTheModes) {
    std::string path = PathOf("shared.bin");
    WriteBytes(path, "x");
    struct Case {
        const char* first;
        const char* second;
        // The result expected from the second open while the first object still holds the file.
        // Two readers get along, but a writer on either side makes the second open fail.
        int opens;
    };
    for (Case c :
         {Case{"rb", "rb", 1}, Case{"wb", "rb", 0}, Case{"rb", "ab", 0}, Case{"ab+", "rb", 0}}) {
        // Both objects end with the loop body, so the next pair starts with the file closed.
        File a(Ravo_CreateFile()), b(Ravo_CreateFile());
        ASSERT_EQ(a->Open(path.c_str(), c.first), 1);
        EXPECT_EQ(b->Open(path.c_str(), c.second), c.opens) << c.first << " then " << c.second;
    }
}

TEST(Files, AppendModeStartsAtZero) {
    std::string path = PathOf("append.txt");
    WriteBytes(path, "hello");
    File f(Ravo_CreateFile());
    ASSERT_EQ(f->Open(path.c_str(), "ab+"), 1);
    EXPECT_EQ(f->Tell(), 0);
    // Opening for append does not move to the end, so the seek is what puts the text after
    // "hello". The position is then 5 + 6 = 11.
    EXPECT_EQ(f->SeekEnd(0), 1);
    EXPECT_EQ(f->WriteString(" world"), 6);
    EXPECT_EQ(f->Tell(), 11);
    f->Close();
    EXPECT_EQ(ReadBytes(path), "hello world");
}

TEST(Files, ReadLineStopsAfterTheNewline) {
    std::string path = PathOf("lines.txt");
    WriteBytes(path, "ab\ncd");
    File f(Ravo_CreateFile());
    ASSERT_EQ(f->Open(path.c_str(), "rb"), 1);
    char buffer[10] = {};
    EXPECT_EQ(f->ReadLine(buffer, 10), buffer);
    EXPECT_EQ(std::memcmp(buffer, "ab\ncd", 5), 0);  // all bytes read are in the buffer
    // ReadLine fetched all 5 bytes but set the position back to just after the newline, at 3, so
    // the next call starts with "cd".
    EXPECT_EQ(f->Tell(), 3);
    // Cleared because the buffer still holds bytes from beyond the first line, and so that "cd" is
    // followed by a zero for the string comparison.
    std::memset(buffer, 0, sizeof(buffer));
    EXPECT_EQ(f->ReadLine(buffer, 10), buffer);
    EXPECT_STREQ(buffer, "cd");
    EXPECT_EQ(f->Tell(), 5);
    EXPECT_EQ(f->ReadLine(buffer, 10), nullptr);

    // A line longer than the buffer comes in pieces.
    f->SeekBegin(0);
    std::memset(buffer, 0, sizeof(buffer));
    // Both bytes of the count are used for text, with none kept for a terminator. The string
    // comparison relies on the zeros set just before.
    EXPECT_EQ(f->ReadLine(buffer, 2), buffer);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(f->Tell(), 2);
    // This piece is the newline alone: the read begins at 2 and the position ends at 3, just
    // behind it.
    EXPECT_EQ(f->ReadLine(buffer, 2), buffer);
    EXPECT_EQ(f->Tell(), 3);
    EXPECT_EQ(f->ReadLine(nullptr, 2), nullptr);
}

TEST(Files, WritesSeeksAndSizes) {
    std::string path = PathOf("write.bin");
    File f(Ravo_CreateFile());
    ASSERT_EQ(f->Open(path.c_str(), "aw+"), 1);
    EXPECT_STREQ(f->GetFileName(), path.c_str());
    // In a narrow format %S takes UTF-16 text. The result "42-n-w" has 6 characters.
    EXPECT_EQ(f->Printf("%d-%s-%S", 42, "n", u"w"), 6);
    // On an open file a null or empty string counts as 0 bytes written, which differs from the -1
    // of a closed file.
    EXPECT_EQ(f->WriteString(nullptr), 0);
    EXPECT_EQ(f->WriteString(""), 0);
    EXPECT_EQ(f->Write("0123456789", 10), 10u);
    EXPECT_EQ(f->GetSize(), 16);
    EXPECT_EQ(f->SeekBegin(3), 1);
    EXPECT_EQ(f->SeekCurrent(2), 1);
    EXPECT_EQ(f->Tell(), 5);
    // The size is 6 + 10 = 16, so one byte before the end is 15, where the last digit stands.
    EXPECT_EQ(f->SeekEnd(-1), 1);
    EXPECT_EQ(f->Tell(), 15);
    char c = 0;
    EXPECT_EQ(f->Read(&c, 1), 1u);
    EXPECT_EQ(c, '9');
    EXPECT_EQ(f->SeekBegin(-1), 0);
    const LONGLONG far = 5000000000LL;  // beyond 32 bits
    // Seeking past the end is allowed and does not make the file grow: the contents read back
    // below are still the 16 bytes written.
    EXPECT_EQ(f->SeekBegin(far), 1);
    EXPECT_EQ(f->Tell(), far);
    EXPECT_EQ(f->Flush(), 0);
    EXPECT_EQ(f->Close(), 0);
    EXPECT_STREQ(f->GetFileName(), path.c_str());  // kept after Close
    EXPECT_EQ(ReadBytes(path), "42-n-w0123456789");
    EXPECT_EQ(f->Open(path.c_str(), "rb"), 1);  // the same name again
    EXPECT_EQ(f->GetSize(), 16);
}

TEST(Files, PrintfCutsLongTexts) {
    std::string path = PathOf("long.txt");
    File f(Ravo_CreateFile());
    ASSERT_EQ(f->Open(path.c_str(), "wb"), 1);
    std::string text(20000, 'p');
    // The result is the number of bytes written after the cut, not the length of the full text.
    EXPECT_EQ(f->Printf("%s", text.c_str()), 10239);
    f->Close();
    EXPECT_EQ(fs::file_size(path), 10239u);
}

TEST(Files, OpenClosesTheFileBeforeIt) {
    std::string first = PathOf("first.bin"), second = PathOf("second.bin");
    File f(Ravo_CreateFile());
    ASSERT_EQ(f->Open(first.c_str(), "wb"), 1);
    ASSERT_EQ(f->Open(second.c_str(), "wb"), 1);
    EXPECT_STREQ(f->GetFileName(), second.c_str());
    File other(Ravo_CreateFile());
    // A file still held for writing would refuse a second open, so success shows that the object
    // let go of it.
    EXPECT_EQ(other->Open(first.c_str(), "wb"), 1);  // no longer held
}

TEST(BufferedFiles, WritesWaitInTheBuffer) {
    std::string path = PathOf("buffered.bin");
    FileEx f(Ravo_CreateFileEx());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetBufferSize(), 0u);
    ASSERT_EQ(f->Open(path.c_str(), "wb"), 1);
    EXPECT_EQ(f->SetBufferSize(8), 0);
    EXPECT_EQ(f->GetBufferSize(), 8u);
    EXPECT_EQ(f->Write("abc", 3), 3u);
    EXPECT_EQ(f->Write("defg", 4), 4u);
    EXPECT_EQ(fs::file_size(path), 0u);  // 7 bytes wait
    // 7 + 2 = 9 bytes do not fit into 8, so the 7 waiting bytes are written first and "hi" starts
    // a fresh buffer.
    EXPECT_EQ(f->Write("hi", 2), 2u);
    EXPECT_EQ(fs::file_size(path), 7u);  // the waiting bytes went out, "hi" waits
    EXPECT_EQ(f->fill, 2u);
    // A write larger than the buffer is not split up. The waiting "hi" goes out first to keep the
    // order, then all 20 bytes follow directly: 7 + 2 + 20 = 29.
    EXPECT_EQ(f->Write("0123456789ABCDEFGHIJ", 20), 20u);  // straight through after "hi"
    EXPECT_EQ(fs::file_size(path), 29u);
    EXPECT_EQ(f->Write("xyz", 3), 3u);
    f.reset();  // Ravo_FreeFileEx writes what waits
    EXPECT_EQ(ReadBytes(path), "abcdefghi0123456789ABCDEFGHIJxyz");
}

// Each case puts "abcd" into the buffer and then makes one kind of call that has to deal with the
// waiting bytes. The expected text is what the file holds once it is closed.
TEST(BufferedFiles, WaitingBytesLandWhereTheyWereWritten) {
    struct Case {
        const char* name;
        std::function<void(CRavoFileEx*)> after;
        std::string expected;
    };
    const Case cases[] = {
        {"seek then write",
         [](CRavoFileEx* f) {
             // The waiting bytes must reach the file before the position moves. Only then does X
             // replace the "a" and give "Xbcd".
             f->SeekBegin(0);
             f->Write("X", 1);
         },
         "Xbcd"},
        {"tell", [](CRavoFileEx* f) { EXPECT_EQ(f->Tell(), 4); }, "abcd"},
        {"size", [](CRavoFileEx* f) { EXPECT_EQ(f->GetSize(), 4); }, "abcd"},
        {"flush",
         [](CRavoFileEx* f) {
             EXPECT_EQ(f->Flush(), 0);
             EXPECT_EQ(f->fill, 0u);
         },
         "abcd"},
        {"read back",
         [](CRavoFileEx* f) {
             // Reading finds the bytes just written, so they have to be in the file before the
             // read starts at 1.
             f->SeekBegin(1);
             char c[3] = {};
             EXPECT_EQ(f->Read(c, 2), 2u);
             EXPECT_STREQ(c, "bc");
         },
         "abcd"},
        {"buffer resized", [](CRavoFileEx* f) { EXPECT_EQ(f->SetBufferSize(64), 0); }, "abcd"},
        {"buffer dropped", [](CRavoFileEx* f) { EXPECT_EQ(f->SetBufferSize(0), 0); }, "abcd"},
        {"close", [](CRavoFileEx* f) { EXPECT_EQ(f->Close(), 0); }, "abcd"},
        {"reopen", [](CRavoFileEx* f) { f->Open(PathOf("other.bin").c_str(), "wb"); }, "abcd"},
    };
    for (const Case& c : cases) {
        std::string path = PathOf("landing.bin");
        {
            FileEx f(Ravo_CreateFileEx());
            // This mode empties the file left by the previous case and also allows the reading
            // that one case needs.
            ASSERT_EQ(f->Open(path.c_str(), "aw+"), 1);
            f->SetBufferSize(16);
            f->Write("abcd", 4);
            // Makes sure the bytes are still waiting, as otherwise the case would prove nothing.
            ASSERT_EQ(fs::file_size(path), 0u);
            c.after(f.get());
            f->Close();
        }
        EXPECT_EQ(ReadBytes(path), c.expected) << c.name;
    }
}

TEST(BufferedFiles, SameSizeKeepsTheBuffer) {
    FileEx f(Ravo_CreateFileEx());
    ASSERT_EQ(f->Open(PathOf("same.bin").c_str(), "wb"), 1);
    f->SetBufferSize(16);
    f->Write("ab", 2);
    BYTE* buffer = f->buffer;
    // Asking for the current size neither allocates a new buffer nor writes out the old one. A
    // different size does write it out, as the "buffer resized" case shows.
    EXPECT_EQ(f->SetBufferSize(16), 0);
    EXPECT_EQ(f->buffer, buffer);
    EXPECT_EQ(f->fill, 2u);
}

TEST(BufferedFiles, PlainFreeAlsoWritesTheBuffer) {
    std::string path = PathOf("plainfree.bin");
    CRavoFileEx* f = Ravo_CreateFileEx();
    ASSERT_EQ(f->Open(path.c_str(), "wb"), 1);
    f->SetBufferSize(32);
    f->WriteString("kept");
    // The object is freed through the call for plain files, which must still run the clean-up of
    // the buffered kind or "kept" would be lost.
    Ravo_FreeFile(f);
    EXPECT_EQ(ReadBytes(path), "kept");
}

TEST(BufferedFiles, FailedWriteIsReported) {
    std::string path = PathOf("readonly.bin");
    WriteBytes(path, "data");
    FileEx f(Ravo_CreateFileEx());
    ASSERT_EQ(f->Open(path.c_str(), "rb"), 1);
    f->SetBufferSize(8);
    EXPECT_EQ(f->Write("abc", 3), 3u);  // only buffered so far
    EXPECT_EQ(f->Close(), -1);          // the file refused it
    // The object counts as closed even though the last write failed, so it can be opened again
    // below.
    EXPECT_EQ(f->IsOpen(), 0);
    EXPECT_EQ(ReadBytes(path), "data");

    ASSERT_EQ(f->Open(path.c_str(), "rb"), 1);
    f->Write("abcdef", 6);
    // 6 + 3 = 9 bytes exceed the buffer of 8, which forces the waiting six out to a file that
    // cannot be written. The new bytes are then not accepted, and neither is the larger write
    // after them.
    EXPECT_EQ(f->Write("ghi", 3), 0u);  // the waiting bytes could not be written
    EXPECT_EQ(f->Write("0123456789", 10), 0u);
}

// Without a call to SetBufferSize the buffer size is 0, so the bytes are on disk while the file is
// still open.
TEST(BufferedFiles, UnbufferedWritesGoStraightThrough) {
    std::string path = PathOf("direct.bin");
    FileEx f(Ravo_CreateFileEx());
    ASSERT_EQ(f->Open(path.c_str(), "wb"), 1);
    EXPECT_EQ(f->Write("abc", 3), 3u);
    EXPECT_EQ(fs::file_size(path), 3u);
}

}  // namespace
