// Single-byte sequence probers, the Western European class prober and the
// UTF-8 prober.
#include "models.h"
#include "subtitle/charset_detect.h"
#include "subtitle/sys_layer.h"
#include "verifier.h"

namespace {

// Rates a byte stream one byte at a time against a single-byte model, the Western European classes
// or the UTF-8 machine. The two single-byte probers sort each pair of neighbouring symbols into a
// category and refresh the confidence from the category counts at every hundredth pair. The UTF-8
// prober counts completed multi-byte characters instead. All progress lives in the caller's
// record, so one model can serve several streams at once.
const SingleByteModel kModels[MODEL_COUNT] = {
    {kKoi8rOrderMap, kRussianMatrix, 0.976601f, 0, "KOI8-R", CHARSET_KOI8R},
    {kWin1251OrderMap, kRussianMatrix, 0.976601f, 0, "windows-1251", CHARSET_CP1251},
    {kIso88592OrderMap, kHungarianMatrix, 0.947368f, 0, "ISO-8859-2", CHARSET_ISO8859_2},
    {kWin1250OrderMap, kHungarianMatrix, 0.947368f, 0, "windows-1250", CHARSET_CP1250},
    {kWin1253OrderMap, kGreekMatrix, 0.982851f, 0, "windows-1253", CHARSET_CP1253},
    {kIso88597OrderMap, kGreekMatrix, 0.982851f, 0, "ISO-8859-7", CHARSET_ISO8859_7},
};

uint8_t Latin1Class(uint8_t b) {
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) return 0;
    if (b >= 0x41 && b <= 0x5A) return 2;
    if (b >= 0x61 && b <= 0x7A) return 3;
    if ((b >= 0xC0 && b <= 0xC5) || (b >= 0xC8 && b <= 0xCF) || (b >= 0xD2 && b <= 0xD6) ||
        (b >= 0xD8 && b <= 0xDC))
        return 4;
    if (b == 0x8A || b == 0x8C || b == 0x8E || b == 0x9F || b == 0xC6 || b == 0xC7 || b == 0xD0 ||
        b == 0xD1 || (b >= 0xDD && b <= 0xDF))
        return 5;
    if ((b >= 0xE0 && b <= 0xE5) || (b >= 0xE8 && b <= 0xEF) || (b >= 0xF2 && b <= 0xF6) ||
        (b >= 0xF8 && b <= 0xFC))
        return 6;
    if (b == 0x83 || b == 0x9A || b == 0x9C || b == 0x9E || b == 0xE6 || b == 0xE7 || b == 0xF0 ||
        b == 0xF1 || b >= 0xFD)
        return 7;
    return 1;
}

// Row is the previous byte's class, column the new one's. Two accented small vowels in a row, such
// as E9 E8, are class 6 twice, so entry 8 * 6 + 6 = 54 gives category 1, the penalised one.
constexpr uint8_t kLatin1Model[64] = {
    0, 0, 0, 0, 0, 0, 0, 0,  //
    0, 3, 3, 3, 3, 3, 3, 3,  //
    0, 3, 3, 3, 3, 3, 3, 3,  //
    0, 3, 3, 3, 1, 1, 3, 3,  //
    0, 3, 3, 3, 1, 2, 1, 2,  //
    0, 3, 3, 3, 3, 3, 3, 3,  //
    0, 3, 1, 3, 1, 1, 1, 3,  //
    0, 3, 1, 3, 1, 1, 3, 3,
};

// Indexed by the byte class of the UTF-8 verifier, so it must change together with that class
// table: C3 is class 6 and gives length 2.
constexpr uint32_t kUtf8CharLength[16] = {0, 1, 0, 0, 0, 0, 2, 3, 3, 3, 4, 4, 5, 5, 6, 6};

bool Utf8PassedOver(uint8_t b) {
    return b == 0x0A || b == 0x0D || (b >= 0x2C && b <= 0x40) || b == 0x83 || b == 0x8E ||
           b == 0x91 || b == 0x94 || b == 0x9B || b == 0xAF || b == 0xBC || b == 0xBE || b == 0xCD;
}

}  // namespace

// The id is not checked; kModels must stay in the order of SingleByteModelId.
const SingleByteModel& SingleByteModelAt(int id) { return kModels[id]; }

void ResetProber(ProberRecord* r, bool latin1) {
    SysMemset(r, 0, sizeof *r);
    // Row 0 of kLatin1Model is all zero, so starting from class 0 would make Latin1ProberFeed
    // ignore every byte for good.
    if (latin1) r->last = 1;
}

void ResetUtf8Prober(Utf8ProberRecord* r) { SysMemset(r, 0, sizeof *r); }

uint32_t SequenceProberFeed(const SingleByteModel& model, uint8_t byte, ProberRecord* r) {
    const uint8_t order = model.orderMap[byte];
    if (order < 250) ++r->charCount;
    if (order < 64) {
        ++r->freqCount;
        if (r->last < 64) {
            ++r->seqCount;
            // Both orders are below 64 here, which keeps the index under 4096, and the mask keeps
            // the category inside the four counters.
            ++r->category[model.matrix[64 * order + r->last] & 3];
        }
    }
    r->last = order;
    if (r->seqCount != 0 && r->seqCount % 100 == 0) {
        // With 90 of 100 pairs in category 3, 400 frequent symbols among 500 and a typical ratio
        // of 0.976601, this gives 0.9 / 0.976601 * 0.8, about 0.74.
        float c = float(r->category[3]) / float(r->seqCount) / model.typicalPositiveRatio *
                  float(r->freqCount) / float(r->charCount);
        if (c >= 1.0f) c = 0.99f;
        r->confidence = c;
        // Confidence is refreshed only at multiples of 100, so the first count that can reject the
        // charset is 1100.
        if (r->seqCount > 1024 && c < 0.05f) r->state = PROBER_NOT_ME;
    } else if (r->seqCount == 0) {
        r->confidence = 0.01f;
    }
    return r->state;
}

uint32_t Latin1ProberFeed(uint8_t byte, ProberRecord* r) {
    const uint8_t cls = Latin1Class(byte);
    const uint8_t category = kLatin1Model[8 * r->last + cls];
    // An undefined byte leaves last alone, so its neighbours are judged as if they were adjacent.
    if (category == 0) return r->state;
    ++r->category[category];
    ++r->seqCount;
    r->last = cls;
    if (r->seqCount % 100 == 0) {
        // One penalised pair outweighs twenty good ones: 98 good and 2 penalised pairs in 100 give
        // 0.98 - 0.4 = 0.58.
        const float c = float(r->category[3]) / float(r->seqCount) -
                        20.0f * float(r->category[1]) / float(r->seqCount);
        if (c < 0) {
            r->confidence = 0;
        } else {
            r->confidence = c;
            if (r->seqCount > 1024 && c < 0.05f) r->state = PROBER_NOT_ME;
        }
    }
    return r->state;
}

uint32_t Utf8ProberFeed(const ICharsetVerifier& utf8, uint8_t byte, Utf8ProberRecord* r) {
    if (Utf8PassedOver(byte)) return r->state;
    if (r->machine == VERIFY_START) {
        r->position = 0;
        r->charLength = kUtf8CharLength[PackedEntry(utf8.GetClassTable(), byte)];
    }
    r->machine = VerifierNextState(utf8, byte, uint8_t(r->machine));
    ++r->position;
    // This runs even after PROBER_FOUND, so a later malformed sequence still turns the result into
    // PROBER_NOT_ME.
    if (r->machine == VERIFY_ERROR)
        r->state = PROBER_NOT_ME;
    else if (r->machine == VERIFY_ITS_ME)
        r->state = PROBER_FOUND;
    if (r->machine == VERIFY_START && r->charLength >= 2) ++r->multiByteCount;
    if (r->state == PROBER_DETECTING) {
        const uint32_t n = r->multiByteCount;
        if (n < 6) {
            float c = 1.0f;
            float half = 0.99f;
            // Each character halves the doubt: none gives 0.01, one 0.505, two 0.7525 and three
            // 0.876, which passes 0.8 and reports the charset as found.
            for (uint32_t i = 0; i < n; ++i) half *= 0.5f;
            c -= half;
            r->confidence = c;
            if (c > 0.8f) r->state = PROBER_FOUND;
        }
    }
    return r->state;
}
