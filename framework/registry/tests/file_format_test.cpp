// The registry file reader and writer on their own: a truncation sweep and
// bit flips under the sanitizer, and the writer's padding and lengths.
#include <gtest/gtest.h>

#include "../src/reader.h"
#include "../src/writer.h"
#include "dshow/guids.h"
#include "support.h"

namespace {

using ledger::ReadState;
using ledger::RegReader;
using ledger::RegRecord;

// Checks the registry file reader and writer without a manager around them. For the reader,
// ReadAll writes a byte vector to a scratch file, runs Start and then Next until it yields no
// record, and returns the kinds found with the final state in this struct. The reader tests damage
// or enlarge known files and compare that result. The writer tests fill a record by hand, set its
// length from ComputedLength, serialize it and compare the bytes with a Golden file or ask
// ReadsBack.
struct ReadResult {
    ReadState state;
    std::vector<GUID> kinds;
};

// The reader lives in its own block because it works on the file and has to be destroyed before
// Ravo_FreeFile.
ReadResult ReadAll(const std::vector<BYTE>& bytes) {
    std::string path = lt::ScratchFile("fmt");
    lt::WriteBytes(path, bytes);
    CRavoFile* file = Ravo_CreateFile();
    EXPECT_EQ(file->Open(path.c_str(), "rb"), 1);
    ReadResult result;
    {
        RegReader reader(file);
        result.state = reader.Start();
        GUID kind;
        // Each record returned by Next belongs to the caller and is freed here. The loop runs
        // whatever Start answered, so after a failed Start it relies on Next giving null.
        while (RegRecord* r = reader.Next(&kind)) {
            result.kinds.push_back(kind);
            ledger::FreeRecord(r);
        }
        // Start's answer stands if reading never began, such as Empty or NoMarker. Otherwise the
        // state after the last Next tells whether the file ended cleanly.
        if (result.state == ReadState::Reading) result.state = reader.State();
    }
    Ravo_FreeFile(file);
    return result;
}

// Three records of different kinds; the record starts are noted.
std::vector<BYTE> ThreeRecords(std::vector<size_t>* starts) {
    lt::Golden g;
    starts->push_back(g.Bytes().size());
    g.Record(CLSID_ActiveMovieCategories,
             lt::ComponentBody(CLSID_LtAlpha, "Alpha", "/x/a.so")
                 .U32(1)
                 .U32(0x600000)
                 .U32(2)
                 .Pin("In", 0, {MEDIATYPE_Video, GUID_NULL})
                 .Pin("Out", 2, {MEDIATYPE_Video, MEDIASUBTYPE_RGB24}));
    starts->push_back(g.Bytes().size());
    g.Record(ledger::GUID_RavoProtocolMap,
             lt::Body().Str("rtsp").Guid(CLSID_LtAlpha).U32(2).Str(".sdp").Str(".mp4"));
    starts->push_back(g.Bytes().size());
    g.Record(ledger::GUID_RavoMediaTypeMap, lt::Body()
                                                .Guid(MEDIATYPE_Video)
                                                .Guid(GUID_NULL)
                                                .Guid(GUID_NULL)
                                                .U32(2)
                                                .U32(1)
                                                .Str("b")
                                                .U32(0)
                                                .Str("a"));
    // A fourth entry marks the end of the last record, so record i always ends at starts[i + 1].
    starts->push_back(g.Bytes().size());
    return g.Bytes();
}

TEST(RegistryFileReader, EveryTruncationReadsTheWholeRecordsBeforeTheCut) {
    std::vector<size_t> starts;
    std::vector<BYTE> whole = ThreeRecords(&starts);
    ASSERT_EQ(ReadAll(whole).kinds.size(), 3u);
    // Includes n == whole.size(), the uncut file, which has to end as Complete.
    for (size_t n = 0; n <= whole.size(); ++n) {
        ReadResult r = ReadAll(std::vector<BYTE>(whole.begin(), whole.begin() + n));
        size_t complete = 0;
        while (complete < 3 && starts[complete + 1] <= n) ++complete;
        EXPECT_EQ(r.kinds.size(), complete) << "cut at " << n;
        // A cut inside a record is the normal case. If the first record ends at byte e, then n = e
        // up to e + 3 is Complete with one record, and n = e + 4 is Stopped, because a full marker
        // now promises a second one.
        ReadState expected = ReadState::Stopped;
        if (n == 0)
            expected = ReadState::Empty;
        else if (n < 4)
            expected = ReadState::NoMarker;
        else if (complete > 0 && n < starts[complete] + 4)
            expected = ReadState::Complete;  // a partial marker is no record
        EXPECT_EQ(r.state, expected) << "cut at " << n;
    }
}

// The real check is the sanitizer, which reports a read out of bounds; the count only makes sure
// that damage does not invent records. The masks change the lowest bit, the highest bit and the
// whole byte, so lengths, counts and markers are all hit.
TEST(RegistryFileReader, BitFlipsNeverReadOutsideTheFile) {
    std::vector<size_t> starts;
    std::vector<BYTE> whole = ThreeRecords(&starts);
    for (size_t i = 0; i < whole.size(); ++i)
        for (BYTE mask : {BYTE(0x01), BYTE(0x80), BYTE(0xFF)}) {
            std::vector<BYTE> flipped = whole;
            flipped[i] ^= mask;
            ReadResult r = ReadAll(flipped);
            EXPECT_LE(r.kinds.size(), 3u);
        }
}

TEST(RegistryFileReader, RecordsBeyondTheFirstBufferAreFound) {
    // Garbage larger than the read buffer before, between and inside records.
    lt::Golden g;
    g.Raw(std::vector<BYTE>(5000, 'x'));
    // The last argument adds 3000 padding bytes that L covers. The reader has to skip them by
    // length to find the next marker, and the 4000-character name then makes a single field span
    // buffers too.
    g.Record(ledger::GUID_RavoFileExpMap, lt::Body().Str(".mp4").U32(16).Guid(CLSID_LtAlpha), 3000);
    g.Record(CATID_LtCategory,
             lt::ComponentBody(CLSID_LtBeta, std::string(4000, 'n').c_str(), "/b.so"));
    ReadResult r = ReadAll(g.Bytes());
    EXPECT_EQ(r.state, ReadState::Complete);
    ASSERT_EQ(r.kinds.size(), 2u);
    EXPECT_EQ(r.kinds[1], CATID_LtCategory);
}

TEST(RegistryFileWriter, PadsToTheLengthAndGrowsAnOutgrownLength) {
    RegRecord* r = ledger::NewRecord(ledger::RecordKind::FileExpMap);
    r->protocol = ledger::CopyString(".mp4");
    r->source = CLSID_LtAlpha;
    r->length = ledger::ComputedLength(r);
    // The kind takes 16, ".mp4" with its terminator 5, the size field 4 and the map data 48, so L
    // is 73. Only 16 of those 48 bytes are written here, as no major type or subtype is set.
    EXPECT_EQ(r->length, 16u + 5 + 4 + 48);
    ledger::Bytes bytes;
    ASSERT_TRUE(ledger::SerializeRecord(r, ledger::GUID_RavoFileExpMap, &bytes));
    // The 32 padding bytes are the 48 counted minus the 16 written.
    std::vector<BYTE> expected = lt::Golden()
                                     .Record(ledger::GUID_RavoFileExpMap,
                                             lt::Body().Str(".mp4").U32(16).Guid(CLSID_LtAlpha), 32)
                                     .Bytes();
    EXPECT_EQ(std::vector<BYTE>(bytes.Data(), bytes.Data() + bytes.Size()), expected);

    // A record read with its body beyond L is written whole, L raised.
    r->length = 20;
    // The body needs 16 + 5 + 4 + 16 = 41, so an L of 20 becomes 41 and no padding follows. The
    // buffer still holds the first record, which has to be replaced, not added to.
    ASSERT_TRUE(ledger::SerializeRecord(r, ledger::GUID_RavoFileExpMap, &bytes));
    expected =
        lt::Golden()
            .Record(ledger::GUID_RavoFileExpMap, lt::Body().Str(".mp4").U32(16).Guid(CLSID_LtAlpha))
            .Bytes();
    EXPECT_EQ(std::vector<BYTE>(bytes.Data(), bytes.Data() + bytes.Size()), expected);
    ledger::FreeRecord(r);
}

TEST(RegistryFileWriter, FindsMarkersThatWouldCutARecord) {
    struct Case {
        const char* name;
        bool readable;
    } cases[] = {{"plain", true}, {"a>>>>b", false}, {"ends>", true}, {"x>>>", true}};
    // Four '>' in a row inside a name look like a marker. Fewer are harmless, because the name's
    // terminating zero breaks the run: "x>>>" stays readable.
    for (const Case& c : cases) {
        RegRecord* r = ledger::NewRecord(ledger::RecordKind::Component);
        r->name = ledger::CopyString(c.name);
        r->path = ledger::CopyString("/p.so");
        r->length = ledger::ComputedLength(r);
        ledger::Bytes bytes;
        ASSERT_TRUE(ledger::SerializeRecord(r, CATID_LtCategory, &bytes));
        EXPECT_EQ(ledger::ReadsBack(bytes), c.readable) << c.name;
        ledger::FreeRecord(r);
    }
    // A last body byte of '>' joins the next marker and cuts the record.
    RegRecord* r = ledger::NewRecord(ledger::RecordKind::FileExpMap);
    r->protocol = ledger::CopyString(".x");
    // This '>' stands alone in the middle of the record and does no harm. The one ending the
    // subtype is the record's last byte, since the full 48-byte form leaves no padding after it.
    // With the next marker it makes five '>', and a reader would see the marker one byte early.
    r->source = GUID{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, '>'}};
    r->majorType = MEDIATYPE_Video;
    r->subtype = GUID{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, '>'}};
    r->length = ledger::ComputedLength(r);
    ledger::Bytes bytes;
    ASSERT_TRUE(ledger::SerializeRecord(r, ledger::GUID_RavoFileExpMap, &bytes));
    EXPECT_FALSE(ledger::ReadsBack(bytes));
    ledger::FreeRecord(r);
}

}  // namespace
