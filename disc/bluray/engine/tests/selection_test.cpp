// Register start values, the automatic stream choice at a play-item start
// and the caller's stream requests, on hand-made stream tables.
#include <gtest/gtest.h>

#include <cmath>

#include "bdengine/bdnav_test_view.h"
#include "byte_builder.h"
#include "engine_test_support.h"

using namespace bdtest;

namespace {

// Builds small playlists from hand-made stream tables and checks which stream numbers the engine
// puts in its registers. The byte helpers each make one stream entry with its attributes,
// PlayListOf joins them behind a video stream, and Selection::Open writes the result into a new
// copy of the test disc and opens it as playlist 9. The tests may then preset registers, run the
// selection for a play item and read the choice back. Caller requests are tested after such a
// selection, since they are compared with the streams it chose.
enum : uint8_t { kStereo = 3, kSurround = 6 };

// Packs three letters with the first in the highest byte, so "eng" gives 0x656E67, the value
// register 17 starts with.
uint32_t Letters(const char* code) {
    return uint32_t(uint8_t(code[0])) << 16 | uint32_t(uint8_t(code[1])) << 8 | uint8_t(code[2]);
}

// The 5 is the length of what follows it: the coding byte, the presentation byte and three
// language letters, so lang has to be three characters long. The presentation goes in the high
// four bits: kSurround gives 6 << 4 | 1 = 0x61.
Bytes Audio(uint8_t coding, uint8_t presentation, const std::string& lang) {
    return ByteBuilder()
        .raw(StreamEntryBytes(0x1100))
        .u8(5)
        .u8(coding)
        .u8(presentation << 4 | 1)
        .str(lang)
        .bytes();
}

Bytes Pg(const std::string& lang) {
    return ByteBuilder().raw(StreamEntryBytes(0x1200)).raw(AttributeBytes(0x90, lang)).bytes();
}

// Same layout as Audio, but the byte after the coding is the character code, which the selection
// checks against register 30.
Bytes Text(uint8_t charCode, const std::string& lang) {
    return ByteBuilder()
        .raw(StreamEntryBytes(0x1800))
        .u8(5)
        .u8(0x92)
        .u8(charCode)
        .str(lang)
        .bytes();
}

Bytes Ig(const std::string& lang) {
    return ByteBuilder().raw(StreamEntryBytes(0x1400)).raw(AttributeBytes(0x91, lang)).bytes();
}

// Secondary audio that may mix with the listed primary audio streams (0-based).
Bytes SecondaryAudio(const std::string& lang, std::vector<uint8_t> primaries) {
    // The audio entry is followed by a count, a zero byte and the list, padded to an even length.
    // For {1} the tail is 01 00 01 00, for {0, 1} it is 02 00 00 01.
    ByteBuilder b;
    b.raw(Audio(0xA1, kStereo, lang)).u8(static_cast<uint32_t>(primaries.size())).u8(0);
    for (uint8_t p : primaries) b.u8(p);
    if (primaries.size() % 2) b.u8(0);
    return b.bytes();
}

// The counts have to agree with the entries in number and order, because the entries are simply
// joined; the tests put primary audio before graphics or secondary audio.
struct Table {
    StnCounts counts;
    std::vector<Bytes> streams;  // after the one primary video stream
};

// The playlist has a single play item, so 0 is the one index the selection can be run for.
Bytes PlayListOf(const Table& t) {
    ByteBuilder s;
    s.raw(StreamEntryBytes(0x1011)).raw(AttributeBytes(0x1B, ""));
    for (const Bytes& b : t.streams) s.raw(b);
    return MplsBytes({PlayItemBytes("00001", {}, StnBytes(t.counts, s.bytes()), 0, 0, 45000)}, {},
                     {});
}

class Selection : public ::testing::Test {
protected:
    void Open(const Table& t) {
        // The counter lives across tests, so each Open gets a folder of its own (selection_0,
        // selection_1 and so on) and does not meet a playlist written earlier.
        static int n = 0;
        const std::string root = CopyDisc("bdmv", "selection_" + std::to_string(n++));
        WriteFile(root + "/BDMV/PLAYLIST/00009.mpls", PlayListOf(t));
        e_ = OpenEngine(root);
        ASSERT_EQ(BDNAV_OpenPlayList(e_.get(), 9), 0);
    }
    // Points into the registers of the engine opened last, so it is asked for again after every
    // Open instead of being kept.
    uint32_t* Reg() { return BDNAV_TestRegisters(e_.get()); }
    EnginePtr e_;
};

StnCounts Counts(int audio, int pg = 0, int ig = 0, int secondaryAudio = 0) {
    StnCounts c;
    c.audio = audio;
    c.pg = pg;
    c.ig = ig;
    c.secondaryAudio = secondaryAudio;
    return c;
}

}  // namespace

// Registers that are not in the table are not checked. Several of these values are the ground the
// selection rows stand on: 0xFF in register 1 means no current audio, and "eng" in register 17
// decides between graphics streams.
TEST(Registers, StartValues) {
    EnginePtr e = OpenEngine(MediaDir() + "/bdmv");
    const uint32_t* r = BDNAV_TestRegisters(e.get());
    const struct {
        int reg;
        uint32_t value;
    } cases[] = {
        {0, 1},         {1, 0xFF},      {2, 0x0FFF0FFF},  {3, 1},           {4, 0xFFFF},
        {5, 0xFFFF},    {6, 0xFFFF},    {7, 0xFFFF},      {8, 0},           {10, 0xFFFF},
        {12, 0xFF},     {13, 0},        {14, 0xFFFF},     {15, 0xAAAA},     {16, 0},
        {17, 0x656E67}, {20, 1},        {23, 1},          {24, 0x7F},       {29, 3},
        {30, 0x1F0F8},  {31, 0x130240}, {36, 0xFFFF},     {39, 0xFFFF},     {40, 0},
        {42, 0xFFFF},   {44, 0xFF},     {48, 0xFFFFFFFF}, {61, 0xFFFFFFFF}, {62, 0},
        {127, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(r[c.reg], c.value) << "register " << c.reg;
}

// Rows often come in pairs that differ in one thing. With the same two audio streams, a start
// value of 0xFF in register 1 leads to stream 2, while a preset 1 is kept. For text, 0x0F0F8 in
// register 30 clears bit 16 and "qqq" is passed over, while the start value 0x1F0F8 lets it be
// chosen; 0x1F0D8 clears bit 5 and text of character code 5 is skipped.
TEST_F(Selection, AutomaticChoiceAtAPlayItemStart) {
    const struct {
        const char* name;
        Table table;
        std::vector<std::pair<int, uint32_t>> set;  // registers written before the choice
        int reg;
        // The mask cuts out the stream number, since registers 2 and 14 hold other bits above it.
        uint32_t mask, want;
    } cases[] = {
        {"DTS without DTS capability",
         {Counts(1), {Audio(0x82, kSurround, "eng")}},
         {{15, 0xAAAA & ~0x300u}},
         1,
         0xFF,
         0xFF},
        {"stereo then 5.1 in the audio language",
         {Counts(2), {Audio(0x81, kStereo, "eng"), Audio(0x81, kSurround, "eng")}},
         {{16, Letters("eng")}},
         1,
         0xFF,
         2},
        {"language before channels",
         {Counts(2), {Audio(0x81, kSurround, "fra"), Audio(0x81, kStereo, "eng")}},
         {{16, Letters("eng")}},
         1,
         0xFF,
         2},
        {"no language: first that fits",
         {Counts(2), {Audio(0x81, kStereo, "fra"), Audio(0x81, kSurround, "deu")}},
         {},
         1,
         0xFF,
         2},
        {"kept current number",
         {Counts(2), {Audio(0x81, kStereo, "fra"), Audio(0x81, kSurround, "deu")}},
         {{1, 1}},
         1,
         0xFF,
         1},
        {"text outside the language list, language checked",
         {Counts(0, 2), {Text(1, "qqq"), Pg("jpn")}},
         {{30, 0x0F0F8}},
         2,
         0xFFF,
         2},
        {"text outside the language list, language not checked",
         {Counts(0, 2), {Text(1, "qqq"), Pg("jpn")}},
         {},
         2,
         0xFFF,
         1},
        {"graphics language first", {Counts(0, 2), {Pg("jpn"), Pg("eng")}}, {}, 2, 0xFFF, 2},
        {"text of an unsupported character code",
         {Counts(0, 2), {Text(5, "eng"), Pg("jpn")}},
         {{30, 0x1F0D8}},
         2,
         0xFFF,
         2},
        {"secondary audio listing another primary never chosen",
         {Counts(1, 0, 0, 2),
          {Audio(0x81, kSurround, "eng"), SecondaryAudio("eng", {1}), SecondaryAudio("fra", {0})}},
         {},
         14,
         0xFF,
         2},
        {"secondary audio in the primary's language first",
         {Counts(1, 0, 0, 2),
          {Audio(0x81, kSurround, "eng"), SecondaryAudio("fra", {0}), SecondaryAudio("eng", {0})}},
         {},
         14,
         0xFF,
         2},
        {"interactive number beyond the count",
         {Counts(0, 0, 2), {Ig("eng"), Ig("eng")}},
         {{0, 5}},
         0,
         0xFFFFFFFF,
         1},
        {"interactive number 0 kept",
         {Counts(0, 0, 2), {Ig("eng"), Ig("eng")}},
         {{0, 0}},
         0,
         0xFFFFFFFF,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.table);
        // The presets have to come after Open, which brings a new engine with start values, and
        // before the selection that reads them.
        for (const auto& [reg, value] : c.set) Reg()[reg] = value;
        ASSERT_EQ(BDNAV_TestSelectStreams(e_.get(), 0), 0u);
        // Register 7 starts at 0xFFFF, so a 0 shows that the selection recorded the play item.
        EXPECT_EQ(Reg()[7], 0u);
        EXPECT_EQ(Reg()[c.reg] & c.mask, c.want);
    }
    // The last row's playlist is still open and has one play item, so index 1 is out of range.
    EXPECT_EQ(BDNAV_TestSelectStreams(e_.get(), 1), 0x80000000u);
}

// The rows run in order on one engine and build on each other. Audio starts at 2, so asking for 2
// answers 0x80000107; 3 and 0 are out of range and change nothing; 1 is taken; 0xFF then brings
// the automatic choice back to 2. Kind 4 goes the same way with 0xFFF on register 2.
TEST_F(Selection, CallerRequests) {
    Open({Counts(2, 2),
          {Audio(0x81, kStereo, "eng"), Audio(0x81, kSurround, "eng"), Pg("jpn"), Text(1, "eng")}});
    Reg()[16] = Letters("eng");
    ASSERT_EQ(BDNAV_TestSelectStreams(e_.get(), 0), 0u);
    ASSERT_EQ(Reg()[1], 2u);
    ASSERT_EQ(Reg()[2] & 0xFFF, 2u);
    const struct {
        uint32_t kind, request, result, number, reg;
    } cases[] = {
        {2, 2, 0x80000107, 2, 2}, {2, 3, 0x80000106, 3, 2}, {2, 0, 0x80000106, 0, 2},
        {2, 1, 0, 1, 1},          {2, 0xFF, 0, 2, 2},       {4, 3, 0x80000106, 3, 2},
        {4, 0, 0x80000106, 0, 2}, {4, 1, 0, 1, 1},          {4, 1, 0x80000107, 1, 1},
        {4, 0xFFF, 0, 2, 2},      {7, 1, 0x80000002, 1, 2},
    };
    for (const auto& c : cases) {
        uint32_t number = c.request;
        // The number is passed in and out: after an automatic request it holds the stream that was
        // chosen, as 0xFF turning into 2 shows.
        EXPECT_EQ(BDNAV_TestRequestStream(e_.get(), c.kind, &number), c.result)
            << c.kind << "/" << c.request;
        EXPECT_EQ(number, c.number) << c.kind << "/" << c.request;
        EXPECT_EQ(Reg()[c.kind == 4 ? 2 : 1] & (c.kind == 4 ? 0xFFF : 0xFF), c.reg)
            << c.kind << "/" << c.request;
    }
}

// The one accepted row has to stay last. Once it has changed register 1, a refused row after it
// would find the register different from the first selection and fail.
TEST_F(Selection, RequestsOnlyAtNormalSpeedWithEveryStream) {
    Open({Counts(2), {Audio(0x81, kStereo, "eng"), Audio(0x81, kSurround, "eng")}});
    ASSERT_EQ(BDNAV_TestSelectStreams(e_.get(), 0), 0u);
    const uint32_t selected = Reg()[1];
    const struct {
        double rate;
        uint32_t videoOnly, setResult, requestResult;
    } cases[] = {
        {2.0, 0, 0, 0x80000001},
        {1.00001, 0, 0, 0x80000001},
        {0.5, 1, 0, 0x80000001},  // video-only forces 1.0 but still refuses changes
        {std::nan(""), 0, 0x80000002, 0x80000001},
        {HUGE_VAL, 0, 0x80000002, 0x80000001},
        {1.0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // A rate that is not finite is refused and leaves the earlier state in force, so the
        // stream request after it is still turned down.
        EXPECT_EQ(BDNAV_SetRate(e_.get(), c.rate, c.videoOnly), c.setResult) << c.rate;
        // Asks for the stream that is not selected, so that an accepted request must show in the
        // register.
        uint32_t number = selected == 1 ? 2 : 1;
        EXPECT_EQ(BDNAV_TestRequestStream(e_.get(), 2, &number), c.requestResult) << c.rate;
        EXPECT_EQ(Reg()[1] != selected, c.requestResult == 0) << c.rate;
    }
    EXPECT_EQ(BDNAV_SetRate(nullptr, 1.0, 0), 0x80000002u);
}
