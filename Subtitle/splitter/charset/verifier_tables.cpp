// The fifteen verifier machines: byte classes as ranges, and the rows of
// state 0 and states 3 and up (state 1 stays 1, state 2 stays 2).
#include <new>

#include "subtitle/charset_detect.h"
#include "subtitle/sys_layer.h"
#include "verifier.h"

// Describes each charset's state machine compactly and expands it into the packed tables used for
// stepping. Ranges assign a class to every byte value, and rows give the next state for each
// class. Init writes both into zeroed memory and fills in the rows of states 1 and 2 itself, so
// that an error or a positive match is final. Rows, class count and state count of a description
// depend on each other and must be changed together.
struct ByteRange {
    uint8_t lo, hi, cls;
};

// The rows array holds classCount * (stateCount - 2) entries, because states 1 and 2 are left out.
// Classes and states must stay below 16 to fit a packed entry.
struct VerifierSpec {
    int code;
    uint32_t classCount;
    uint32_t stateCount;
    bool ucs2;
    const ByteRange* ranges;
    uint32_t rangeCount;
    const uint8_t* rows;  // state 0, then states 3.. each classCount wide
};

namespace {

// The range count comes from sizeof, so the argument must be the array itself and not a pointer to
// it.
#define VERIFIER(code, classes, states, ucs2, ranges, rows) \
    { code, classes, states, ucs2, ranges, sizeof(ranges) / sizeof(ranges[0]), rows }

// C0, C1, FE and FF share class 0, which is an error in every row. Continuation bytes are split
// into classes 2 to 5 because some lead bytes restrict the byte that follows.
constexpr ByteRange kUtf8Ranges[] = {
    {0x0E, 0x0F, 0},  {0x1B, 0x1B, 0},  {0xC0, 0xC1, 0},  {0xFE, 0xFF, 0},  {0x00, 0x0D, 1},
    {0x10, 0x1A, 1},  {0x1C, 0x7F, 1},  {0x80, 0x83, 2},  {0x84, 0x87, 3},  {0x88, 0x9F, 4},
    {0xA0, 0xBF, 5},  {0xC2, 0xDF, 6},  {0xE0, 0xE0, 7},  {0xE1, 0xEC, 8},  {0xEE, 0xEF, 8},
    {0xED, 0xED, 9},  {0xF0, 0xF0, 10}, {0xF1, 0xF7, 11}, {0xF8, 0xF8, 12}, {0xF9, 0xFB, 13},
    {0xFC, 0xFC, 14}, {0xFD, 0xFD, 15}};
// States 3 to 12 track what is still expected; 12 waits for the last continuation byte. E2 82 AC
// runs 9, 12, 0. State 10, after E0, takes only A0 to BF, which bars overlong forms, and state 11,
// after ED, takes only 80 to 9F, which bars surrogates. No entry is 2, so this machine can fail
// but never confirms by itself.
constexpr uint8_t kUtf8Rows[] = {1, 0, 1,  1,  1,  1,  12, 10, 9, 11, 8, 7, 6, 5, 4, 3,  //
                                 1, 1, 5,  5,  5,  5,  1,  1,  1, 1,  1, 1, 1, 1, 1, 1,  //
                                 1, 1, 1,  5,  5,  5,  1,  1,  1, 1,  1, 1, 1, 1, 1, 1,  //
                                 1, 1, 7,  7,  7,  7,  1,  1,  1, 1,  1, 1, 1, 1, 1, 1,  //
                                 1, 1, 1,  1,  7,  7,  1,  1,  1, 1,  1, 1, 1, 1, 1, 1,  //
                                 1, 1, 9,  9,  9,  9,  1,  1,  1, 1,  1, 1, 1, 1, 1, 1,  //
                                 1, 1, 1,  1,  1,  9,  1,  1,  1, 1,  1, 1, 1, 1, 1, 1,  //
                                 1, 1, 12, 12, 12, 12, 1,  1,  1, 1,  1, 1, 1, 1, 1, 1,  //
                                 1, 1, 1,  1,  1,  12, 1,  1,  1, 1,  1, 1, 1, 1, 1, 1,  //
                                 1, 1, 12, 12, 12, 1,  1,  1,  1, 1,  1, 1, 1, 1, 1, 1,  //
                                 1, 1, 0,  0,  0,  0,  1,  1,  1, 1,  1, 1, 1, 1, 1, 1};

// Class 2 joins 40 to 7E with A1 to DF, as both stand alone as single bytes and also serve as
// trail bytes. Classes 4 and 5 are valid only as trail bytes.
constexpr ByteRange kSjisRanges[] = {
    {0x00, 0x00, 0}, {0x0E, 0x0F, 0}, {0x1B, 0x1B, 0}, {0xFD, 0xFF, 0}, {0x01, 0x0D, 1},
    {0x10, 0x1A, 1}, {0x1C, 0x3F, 1}, {0x7F, 0x7F, 1}, {0x40, 0x7E, 2}, {0xA1, 0xDF, 2},
    {0x80, 0x9F, 3}, {0xE0, 0xEA, 3}, {0xA0, 0xA0, 4}, {0xED, 0xFC, 4}, {0xEB, 0xEC, 5}};
// 83 5C runs 3, 0: the 5C is taken as a trail byte and not as a character of its own.
constexpr uint8_t kSjisRows[] = {1, 0, 0, 3, 1, 1, 1, 1, 0, 0, 0, 0};

constexpr ByteRange kEucJpRanges[] = {{0xE0, 0xFE, 0}, {0x8E, 0x8E, 1}, {0xA1, 0xDF, 2},
                                      {0x8F, 0x8F, 3}, {0x00, 0x0D, 4}, {0x10, 0x1A, 4},
                                      {0x1C, 0x7F, 4}, {0x0E, 0x0F, 5}, {0x1B, 0x1B, 5},
                                      {0x80, 0x8D, 5}, {0x90, 0xA0, 5}, {0xFF, 0xFF, 5}};
// After 8E, state 4 accepts only A1 to DF, the half-width kana. After 8F, state 5 needs two more
// bytes, so 8F B0 A1 runs 5, 3, 0.
constexpr uint8_t kEucJpRows[] = {3, 4, 3, 5, 0, 1, 0, 1, 0, 1, 1, 1,
                                  1, 1, 0, 1, 1, 1, 3, 1, 3, 1, 1, 1};

constexpr ByteRange kIso2022JpRanges[] = {
    {0x01, 0x0D, 0}, {0x10, 0x1A, 0}, {0x1C, 0x23, 0}, {0x25, 0x27, 0}, {0x29, 0x3F, 0},
    {0x41, 0x41, 0}, {0x43, 0x49, 0}, {0x4B, 0x7F, 0}, {0x1B, 0x1B, 1}, {0x00, 0x00, 2},
    {0x0E, 0x0F, 2}, {0x80, 0xFF, 2}, {0x28, 0x28, 3}, {0x42, 0x42, 4}, {0x4A, 0x4A, 5},
    {0x40, 0x40, 6}, {0x24, 0x24, 7}};
// Plain text stays in state 0, and a complete escape sequence settles the charset: ESC $ followed
// by @ or B, or ESC ( followed by B or J. 1B 24 42 runs 3, 4, 2. A byte of 80 or above is an error
// in every unfinished state.
constexpr uint8_t kIso2022JpRows[] = {0, 3, 1, 0, 0, 0, 0, 0, 1, 1, 1, 5, 1, 1, 1, 4,
                                      1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 2, 1, 1};

// Class 3, AD to AF and C9, may end a character but not begin one.
constexpr ByteRange kEucKrRanges[] = {{0x0E, 0x0F, 0}, {0x1B, 0x1B, 0}, {0x80, 0xA0, 0},
                                      {0xFF, 0xFF, 0}, {0x00, 0x0D, 1}, {0x10, 0x1A, 1},
                                      {0x1C, 0x7F, 1}, {0xA1, 0xAC, 2}, {0xB0, 0xC8, 2},
                                      {0xCA, 0xFE, 2}, {0xAD, 0xAF, 3}, {0xC9, 0xC9, 3}};
constexpr uint8_t kEucKrRows[] = {1, 0, 3, 1, 1, 1, 0, 0};

constexpr ByteRange kIso2022KrRanges[] = {{0x01, 0x1A, 0}, {0x1C, 0x23, 0}, {0x25, 0x28, 0},
                                          {0x2A, 0x42, 0}, {0x44, 0x7F, 0}, {0x1B, 0x1B, 1},
                                          {0x00, 0x00, 2}, {0x80, 0xFF, 2}, {0x24, 0x24, 3},
                                          {0x29, 0x29, 4}, {0x43, 0x43, 5}};
// Only the full sequence ESC $ ) C confirms: 1B 24 29 43 runs 3, 4, 5, 2. Any other byte after ESC
// is an error.
constexpr uint8_t kIso2022KrRows[] = {0, 3, 1, 0, 0, 0, 1, 1, 1, 4, 1, 1,
                                      1, 1, 1, 1, 5, 1, 1, 1, 1, 1, 1, 2};

// 40 to 7E is a class apart because it is both plain text and a valid trail byte; 80 to A0 is
// accepted as a trail byte only.
constexpr ByteRange kBig5Ranges[] = {
    {0x0E, 0x0F, 0}, {0x1B, 0x1B, 0}, {0xFF, 0xFF, 0}, {0x00, 0x0D, 1}, {0x10, 0x1A, 1},
    {0x1C, 0x3F, 1}, {0x7F, 0x7F, 1}, {0x40, 0x7E, 2}, {0xA1, 0xFE, 3}, {0x80, 0xA0, 4}};
constexpr uint8_t kBig5Rows[] = {1, 0, 0, 3, 1, 1, 1, 0, 0, 0};

// Class 1 holds trail-only bytes. Class 4, A2 to A7, is separate because it alone may follow 8E as
// the plane byte: 8E A2 A1 A1 runs 4, 5, 3, 0.
constexpr ByteRange kEucTwRanges[] = {
    {0x0E, 0x0F, 0}, {0x1B, 0x1B, 0}, {0x80, 0x8D, 0}, {0x8F, 0xA0, 0},
    {0xFF, 0xFF, 0}, {0xAA, 0xC1, 1}, {0xC3, 0xC3, 1}, {0x00, 0x0D, 2},
    {0x10, 0x1A, 2}, {0x1C, 0x7F, 2}, {0xA1, 0xA1, 3}, {0xC2, 0xC2, 3},
    {0xC4, 0xFE, 3}, {0xA2, 0xA7, 4}, {0xA8, 0xA9, 5}, {0x8E, 0x8E, 6}};
// State 5 (after 8E and the plane byte) waits for both bytes of the
// character (via 3), so a four-byte character of planes 2-7 stays aligned.
constexpr uint8_t kEucTwRows[] = {1, 1, 0, 3, 3, 3, 4, 1, 0, 1, 0, 0, 0, 1,
                                  1, 1, 1, 1, 5, 1, 1, 1, 3, 1, 3, 3, 3, 1};

constexpr ByteRange kGb2312Ranges[] = {
    {0x0E, 0x0F, 0}, {0x1B, 0x1B, 0}, {0x80, 0xA0, 0}, {0xFF, 0xFF, 0}, {0x00, 0x0D, 1},
    {0x10, 0x1A, 1}, {0x1C, 0x7F, 1}, {0xA1, 0xA9, 2}, {0xB0, 0xFE, 2}, {0xAA, 0xAF, 3}};
// The same transitions as kEucKrRows; only the ranges tell the two apart. C9 begins a character
// here but not in EUC-KR, while AA does so in EUC-KR but not here.
constexpr uint8_t kGb2312Rows[] = {1, 0, 3, 1, 1, 1, 0, 0};

constexpr ByteRange kGb18030Ranges[] = {{0x0E, 0x0F, 0}, {0x1B, 0x1B, 0}, {0xFF, 0xFF, 0},
                                        {0x00, 0x0D, 1}, {0x10, 0x1A, 1}, {0x1C, 0x2F, 1},
                                        {0x3A, 0x3F, 1}, {0x40, 0x7E, 2}, {0x30, 0x39, 3},
                                        {0x7F, 0x7F, 4}, {0x80, 0x80, 5}, {0x81, 0xFE, 6}};
// A digit as second byte opens the four-byte form, and completing it confirms the charset: 81 30
// 81 30 runs 3, 4, 5, 2. A two-byte character such as 81 40 only returns to state 0.
constexpr uint8_t kGb18030Rows[] = {1, 0, 0, 0, 0, 0, 3, 1, 1, 0, 4, 1, 0, 0,
                                    1, 1, 1, 1, 1, 1, 5, 1, 1, 1, 2, 1, 1, 1};

constexpr ByteRange kIso2022CnRanges[] = {{0x01, 0x1A, 0}, {0x1C, 0x28, 0}, {0x2A, 0x42, 0},
                                          {0x44, 0x7F, 0}, {0x1B, 0x1B, 1}, {0x00, 0x00, 2},
                                          {0x80, 0xFF, 2}, {0x29, 0x29, 3}, {0x43, 0x43, 4}};
constexpr uint8_t kIso2022CnRows[] = {0, 3, 1, 0, 0, 0, 0, 0, 0,  //
                                      1, 1, 1, 4, 1, 1, 1, 1, 2,  //
                                      1, 1, 1, 1, 5, 6, 1, 1, 1,  //
                                      1, 1, 1, 1, 1, 1, 2, 1, 1,  //
                                      1, 1, 1, 1, 1, 1, 1, 2, 1};

constexpr ByteRange kHzRanges[] = {
    {0x01, 0x1A, 0}, {0x1C, 0x7A, 0}, {0x7C, 0x7C, 0}, {0x7F, 0x7F, 0}, {0x00, 0x00, 1},
    {0x1B, 0x1B, 1}, {0x80, 0xFF, 1}, {0x7E, 0x7E, 2}, {0x7B, 0x7B, 4}, {0x7D, 0x7D, 5}};
// State 3 follows a tilde: a second tilde returns to plain text and an opening brace enters
// two-byte text. There, states 4 and 5 alternate between first and second byte, so a tilde starts
// the closing sequence only at a pair boundary. 7E 7B 56 50 7E 7D runs 3, 4, 5, 4, 6, 2.
constexpr uint8_t kHzRows[] = {0, 1, 3, 0, 0, 0, 1, 1, 0, 0, 4, 1, 5, 1, 6,
                               1, 5, 5, 4, 1, 4, 1, 4, 4, 4, 1, 4, 1, 4, 2};

constexpr ByteRange kCp1252Ranges[] = {
    {0x0E, 0x0F, 0}, {0x1B, 0x1B, 0}, {0x81, 0x81, 0}, {0x8D, 0x8D, 0}, {0x8F, 0x90, 0},
    {0x9D, 0x9D, 0}, {0x00, 0x00, 1}, {0x8A, 0x8A, 1}, {0x8C, 0x8C, 1}, {0x8E, 0x8E, 1},
    {0x9A, 0x9A, 1}, {0x9C, 0x9C, 1}, {0x9E, 0x9F, 1}, {0xC0, 0xD6, 1}, {0xD8, 0xF6, 1},
    {0xF8, 0xFF, 1}, {0x01, 0x0D, 2}, {0x10, 0x1A, 2}, {0x1C, 0x80, 2}, {0x82, 0x89, 2},
    {0x8B, 0x8B, 2}, {0x91, 0x99, 2}, {0x9B, 0x9B, 2}, {0xA0, 0xBF, 2}, {0xD7, 0xD7, 2},
    {0xF7, 0xF7, 2}};
// States 3, 4 and 5 limit runs of class 1, mainly accented letters. Once two have been adjacent
// the machine no longer returns to state 0, and a second such pair is an error: E9 E9 61 E9 E9
// runs 3, 4, 4, 5, 1.
constexpr uint8_t kCp1252Rows[] = {1, 3, 0, 1, 4, 0, 1, 5, 4, 1, 1, 4};

constexpr ByteRange kUcs2Ranges[] = {{0x00, 0x09, 0}, {0x0B, 0x0C, 0}, {0x0E, 0x1A, 0},
                                     {0x1C, 0x28, 0}, {0x2E, 0xFD, 0}, {0x0A, 0x0A, 1},
                                     {0x0D, 0x0D, 2}, {0x1B, 0x1B, 3}, {0x29, 0x2D, 3},
                                     {0xFE, 0xFE, 4}, {0xFF, 0xFF, 5}};
// FE FF at the very start runs 4, 2 and confirms. Otherwise state 6 marks the gap between
// characters, as in 00 41, which runs 5, 6. State 0 is never re-entered, so a byte order mark
// counts only as the first pair.
constexpr uint8_t kUcs2BeRows[] = {5, 7, 7, 1, 4, 3, 6, 6, 6, 6, 1, 1, 6, 6, 6, 6, 6, 2, 6, 6, 6,
                                   6, 6, 6, 5, 7, 7, 1, 5, 8, 6, 6, 1, 6, 6, 6, 6, 6, 6, 6, 1, 1};
// States 5 and 6 swap roles compared with the big-endian rows: 5 is the gap between characters, so
// 41 00 runs 6, 5. FF FE at the start runs 3, 2.
constexpr uint8_t kUcs2LeRows[] = {6, 6, 7, 6, 4, 3, 5, 5, 5, 1, 2, 1, 5, 5, 5, 1, 5, 1, 6, 6, 7,
                                   6, 8, 8, 5, 5, 5, 1, 5, 5, 5, 1, 1, 1, 5, 5, 5, 5, 5, 1, 5, 1};

// The position is the index given to VerifierSpecAt. The counts must agree with the rows: UTF-8
// has 16 classes and 13 states, hence 16 * 11 = 176 entries.
const VerifierSpec kSpecs[kVerifierCount] = {
    VERIFIER(CHARSET_UTF8, 16, 13, false, kUtf8Ranges, kUtf8Rows),
    VERIFIER(CHARSET_SJIS, 6, 4, false, kSjisRanges, kSjisRows),
    VERIFIER(CHARSET_EUCJP, 6, 6, false, kEucJpRanges, kEucJpRows),
    VERIFIER(CHARSET_ISO2022JP, 8, 6, false, kIso2022JpRanges, kIso2022JpRows),
    VERIFIER(CHARSET_EUCKR, 4, 4, false, kEucKrRanges, kEucKrRows),
    VERIFIER(CHARSET_ISO2022KR, 6, 6, false, kIso2022KrRanges, kIso2022KrRows),
    VERIFIER(CHARSET_BIG5, 5, 4, false, kBig5Ranges, kBig5Rows),
    VERIFIER(CHARSET_EUCTW, 7, 6, false, kEucTwRanges, kEucTwRows),
    VERIFIER(CHARSET_GB2312, 4, 4, false, kGb2312Ranges, kGb2312Rows),
    VERIFIER(CHARSET_GB18030, 7, 6, false, kGb18030Ranges, kGb18030Rows),
    VERIFIER(CHARSET_ISO2022CN, 9, 7, false, kIso2022CnRanges, kIso2022CnRows),
    VERIFIER(CHARSET_HZ, 6, 7, false, kHzRanges, kHzRows),
    VERIFIER(CHARSET_CP1252, 3, 6, false, kCp1252Ranges, kCp1252Rows),
    VERIFIER(CHARSET_UTF16BE, 6, 9, true, kUcs2Ranges, kUcs2BeRows),
    VERIFIER(CHARSET_UTF16LE, 6, 9, true, kUcs2Ranges, kUcs2LeRows),
};

// Only sets bits, so the table must be zeroed and each entry written once. A byte listed in two
// ranges would get both classes merged, such as 1 and 2 into 3.
void Put(uint32_t* table, uint32_t i, uint32_t v) { table[i >> 3] |= (v & 0xF) << ((i & 7) * 4); }

}  // namespace

const VerifierSpec& VerifierSpecAt(int index) { return kSpecs[index]; }

// May be called again; earlier tables are released first. Returns 0, or 4 without memory, with no
// tables left behind.
int CCharsetVerifier::Init() {
    Release();
    const uint32_t entries = spec_.classCount * spec_.stateCount;
    // Rounds up to whole words: 7 classes by 6 states make 42 entries, which need 6 words.
    stateWords_ = (entries + 7) / 8;
    classCount_ = spec_.classCount;
    classTable_ = static_cast<uint32_t*>(SysMalloc(32 * sizeof(uint32_t)));
    stateTable_ = static_cast<uint32_t*>(SysMalloc(stateWords_ * sizeof(uint32_t)));
    if (!classTable_ || !stateTable_) {
        Release();
        return 4;
    }
    SysMemset(classTable_, 0, 32 * sizeof(uint32_t));
    SysMemset(stateTable_, 0, stateWords_ * sizeof(uint32_t));
    // The counter is wider than a byte, since a uint8_t would wrap after FF and never end a range
    // whose hi is FF.
    for (uint32_t r = 0; r < spec_.rangeCount; ++r)
        for (uint32_t b = spec_.ranges[r].lo; b <= spec_.ranges[r].hi; ++b)
            Put(classTable_, b, spec_.ranges[r].cls);
    const uint32_t n = spec_.classCount;
    for (uint32_t c = 0; c < n; ++c) {
        Put(stateTable_, c, spec_.rows[c]);
        Put(stateTable_, n + c, VERIFY_ERROR);
        Put(stateTable_, 2 * n + c, VERIFY_ITS_ME);
    }
    // State s is stored in row s - 2, so state 3 reads the second row.
    for (uint32_t s = 3; s < spec_.stateCount; ++s)
        for (uint32_t c = 0; c < n; ++c) Put(stateTable_, s * n + c, spec_.rows[(s - 2) * n + c]);
    return 0;
}

int CCharsetVerifier::Release() {
    SysFree(classTable_);
    SysFree(stateTable_);
    // Cleared so that the destructor, or another Init, does not free the same tables twice.
    classTable_ = stateTable_ = nullptr;
    return 0;
}

int CCharsetVerifier::GetCode() const { return spec_.code; }
int CCharsetVerifier::IsUCS2() const { return spec_.ucs2 ? 1 : 0; }
