// One pass over the sample, then the decision from the counts.
#include <cstring>
#include <new>

#include "charset_detector.h"
#include "subtitle/charset_detect.h"
#include "subtitle/sys_layer.h"

namespace {

// Settles the character set of one sample from a single pass and a later decision. HandleData
// resets all state, tries two whole-sample shortcuts (UTF-16 zero bytes, strict UTF-8), then feeds
// each remaining byte to the live verifiers, the single-byte probers and the pair counters, and
// may end with a frequency comparison in RunSampler. DataEnd must follow, since it weighs those
// counters and confidences into m_nResult and then clears the pair counters. PickFirstCandidate is
// a last resort over the verifiers still live in slots_. Nothing useful happens before Create has
// succeeded.
constexpr int kLatin1 = MODEL_COUNT;  // index of the Western European record
constexpr uint32_t kFrequentRank = 1024;
// Offset from which the pass may stop on few remaining candidates, and before which a definite
// GB18030 answer is not accepted.
constexpr uint32_t kEarlyDecision = 2000;

// An index past the table counts as not frequent, so callers can pass a computed index without a
// range check.
bool Frequent(const uint32_t* table, uint32_t size, uint32_t index) {
    return index < size && table[index] < kFrequentRank;
}

// An empty denominator gives 0, which fails the "more than" rules in DataEnd but passes the "less
// than" ones, such as R < 0.2.
double Ratio(uint32_t a, uint32_t b) { return b ? double(a) / double(b) : 0.0; }

// Bytes 80-FF that ISO-8859-2 (row 0) and windows-1250 (row 1) read as
// another character than windows-1252 does.
constexpr uint8_t kApartFrom1252[2][16] = {
    {0xFF, 0xFF, 0xFF, 0xFF, 0x6E, 0xDE, 0xEE, 0xFE, 0x69, 0x95, 0x27, 0x4B, 0x69, 0x95, 0x27,
     0xCB},
    {0x08, 0xB1, 0x00, 0xB1, 0x2E, 0x84, 0x0C, 0xF6, 0x69, 0x95, 0x27, 0x4B, 0x69, 0x95, 0x27,
     0xCB},
};

// The table keeps one bit per byte value from 0x80 up. For 0xA9 the offset is 0x29, so entry 5,
// bit 1 is tested.
bool ApartFrom1252(int row, uint8_t b) {
    return b >= 0x80 && (kApartFrom1252[row][(b - 0x80) >> 3] >> (b & 7) & 1);
}

// Index 0 and 1 here must stay in step with the rows of kApartFrom1252 and of m_nSplitPairs.
constexpr int kCentralModels[2] = {MODEL_ISO88592, MODEL_WIN1250};
// The models fed in the main loop. One missing here would keep the confidence Reset gave it, and
// SingleByteDecision would weigh that value.
constexpr int kSequenceOrder[] = {MODEL_KOI8R,   MODEL_WIN1251, MODEL_ISO88592,
                                  MODEL_WIN1250, MODEL_WIN1253, MODEL_ISO88597};
constexpr float kLead = 0.004f;  // the least confidence margin that tells two models apart

}  // namespace

CCharsetDetector::~CCharsetDetector() { Release(); }

// Nulls each pointer after freeing it, because a failed Create calls this and the destructor then
// calls it again.
void CCharsetDetector::Release() {
    for (int i = 0; i < kVerifierCount; ++i) {
        delete verifiers_[i];
        verifiers_[i] = nullptr;
        delete profiles_[i];
        profiles_[i] = nullptr;
    }
    SysFree(probers_);
    SysFree(utf8_);
    probers_ = nullptr;
    utf8_ = nullptr;
}

// All or nothing: returns 0, or 4 after releasing whatever was built. Call it once per object, as
// it stores new pointers without freeing earlier ones.
int CCharsetDetector::Create() {
    if (sampler_.Create() != 0) return Release(), 4;
    for (int i = 0; i < kVerifierCount; ++i) {
        auto* v = new (std::nothrow) CCharsetVerifier(VerifierSpecAt(i));
        if (!v || v->Init() != 0) {
            // Not yet stored in verifiers_, so Release would not reach it.
            delete v;
            Release();
            return 4;
        }
        verifiers_[i] = v;
        ucs2_[i] = v->IsUCS2() != 0;
    }
    const struct {
        int slot;
        EucProfile profile;
    } kProfiles[] = {{2, PROFILE_EUCJP}, {4, PROFILE_EUCKR},  {6, PROFILE_BIG5},
                     {7, PROFILE_EUCTW}, {8, PROFILE_GB2312}, {9, PROFILE_GB2312}};
    // Profiles are indexed like verifiers_, so a slot finds both by the same number. Entries 8 and
    // 9 use the same profile but need separate objects, because Release deletes each entry.
    for (const auto& p : kProfiles) {
        profiles_[p.slot] = CreateEucStatistics(p.profile);
        if (!profiles_[p.slot]) return Release(), 4;
    }
    m_nClassItems = kVerifierCount;
    m_bClassRunSampler = 1;
    // The extra record at the end is the Western European one, at index kLatin1.
    probers_ = static_cast<ProberRecord*>(SysMalloc(sizeof(ProberRecord) * (MODEL_COUNT + 1)));
    utf8_ = static_cast<Utf8ProberRecord*>(SysMalloc(sizeof(Utf8ProberRecord)));
    if (!probers_ || !utf8_) return Release(), 4;
    Reset();
    return 0;
}

// Does not compare i with m_nItems: a slot past the live count still answers with the verifier
// last stored there, so callers that want live candidates must bound i themselves.
int CCharsetDetector::SlotCode(int i) const {
    return verifiers_[slots_[i].verifier] ? verifiers_[slots_[i].verifier]->GetCode()
                                          : CHARSET_NONE;
}

// Shared by Reset and the end of DataEnd. The C1, total and high byte counts are left out and are
// zeroed by Reset alone.
void CCharsetDetector::ClearPairCounters() {
    m_nLowTrail = m_nHighPairs = m_nLeadB1C9 = m_nLeadA4A5 = m_nLeadAAAB = m_nSjisKana = 0;
    m_nGbPairs = m_nGbFreq = m_nKrPairs = m_nKrFreq = m_nBig5Pairs = m_nBig5Freq = 0;
    m_nSjisPairs = m_nSjisFreq = 0;
    m_bInPair = 0;
}

// Puts all verifiers back in play and forgets the last sample. m_bOption is left alone, so the
// fallback setting lasts from one sample to the next.
void CCharsetDetector::Reset() {
    m_nItems = m_nClassItems;
    // The pass drops candidates by moving the last slot into the gap, so the order has to be
    // rebuilt for each sample.
    for (int i = 0; i < kVerifierCount; ++i) slots_[i] = {uint8_t(i), 0};
    m_bRunSampler = m_bClassRunSampler;
    m_bDone = 0;
    m_nResult = CHARSET_NONE;
    m_nC1Bytes = 0;
    m_bVerified = m_bSingleByteText = 0;
    m_nBytes = m_nHighBytes = 0;
    SysMemset(m_nSplitPairs, 0, sizeof m_nSplitPairs);
    m_nGreekLetters[0] = m_nGreekLetters[1] = 0;
    ClearPairCounters();
    sampler_.Reset();
    if (probers_) {
        for (int i = 0; i < MODEL_COUNT; ++i) ResetProber(&probers_[i], false);
        ResetProber(&probers_[kLatin1], true);
    }
    if (utf8_) ResetUtf8Prober(utf8_);
}

// Accepts only text whose lead and continuation bytes fit together from the first byte to the last
// and which has at least one high byte. Plain ASCII fails, and so does a sample cut in
// mid-character, which the byte-wise UTF-8 prober then gets to judge.
bool CCharsetDetector::Utf8PreCheck(const uint8_t* s, uint32_t n) const {
    int pending = 0;
    bool high = false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t b = s[i];
        if (pending > 0) {
            if ((b & 0xC0) != 0x80) return false;
            --pending;
        } else if (b >= 0x80) {
            high = true;
            int ones = 0;
            // The leading one bits give the sequence length: 0xE2 is 1110 0010, so three ones and
            // two continuation bytes to come. The test of m ends the loop for 0xFF, where all
            // eight bits are set.
            for (uint8_t m = 0x80; m && (b & m); m >>= 1) ++ones;
            // A single leading one is a continuation byte with no lead before it.
            if (ones == 1) return false;
            pending = ones - 1;
        }
    }
    return pending == 0 && high;
}

// UTF-16 without a byte-order mark: zero bytes in the high half of many
// units (ASCII, spaces, line breaks) and almost never in the low half.
int CCharsetDetector::Utf16ZeroPattern(const uint8_t* s, uint32_t n) const {
    if (!std::memchr(s, 0, n)) return CHARSET_NONE;
    uint32_t zeros[2] = {0, 0};
    // Index 0 collects even offsets and index 1 odd ones. Little-endian text holds the high half
    // of a unit at the odd offset.
    for (uint32_t i = 0; i < n; ++i) zeros[i & 1] += s[i] == 0;
    const uint32_t units = n / 2;
    if (units < 4) return CHARSET_NONE;
    // For 1000 units this asks for at least 100 zeros at odd offsets and at most 10 at even ones.
    if (zeros[1] * 10 >= units && zeros[0] * 100 <= units) return CHARSET_UTF16LE;
    if (zeros[0] * 10 >= units && zeros[1] * 100 <= units) return CHARSET_UTF16BE;
    return CHARSET_NONE;
}

// The high bytes, and the letter counts the single-byte step weighs (taken
// only when the Central European or Greek confidence is high enough to be
// weighed). Each pair with a high byte is counted once.
void CCharsetDetector::CountHighBytes(const uint8_t* s, uint32_t n) {
    // The bars 0.507, 0.44 and 0.488 are repeated in SingleByteDecision. If they drift apart, that
    // step may weigh letter counts that were never taken.
    const bool central = probers_[MODEL_ISO88592].confidence >= 0.507f ||
                         probers_[MODEL_WIN1250].confidence >= 0.507f;
    const float w1253 = probers_[MODEL_WIN1253].confidence;
    const float iso7 = probers_[MODEL_ISO88597].confidence;
    const float w1251 = probers_[MODEL_WIN1251].confidence;
    const float koi8 = probers_[MODEL_KOI8R].confidence;
    // Greek letters are weighed unless Russian wins over Greek anyway.
    const bool greek = (w1253 >= 0.44f || iso7 >= 0.44f) &&
                       !((w1251 >= 0.488f || koi8 >= 0.488f) &&
                         (w1253 > iso7 ? w1253 : iso7) <= (w1251 > koi8 ? w1251 : koi8));
    m_nBytes = n;
    uint32_t high = 0;
    for (uint32_t p = 0; p < n; ++p) high += s[p] >> 7;
    m_nHighBytes = high;
    for (uint32_t p = 0; p < n && (central || greek); ++p) {
        const uint8_t b = s[p];
        if (b < 0x80) continue;
        if (central) {
            CountCentralEuropeanPair(p > 0 ? s[p - 1] : 0, b);
            // A following high byte is left to its own turn, where it counts this pair as its
            // previous one. For 'a' E8 B9 'b' the pairs are a-E8, E8-B9 and B9-b, each once.
            if (p + 1 < n && s[p + 1] < 0x80) CountCentralEuropeanPair(b, s[p + 1]);
        }
        if (greek && b >= 0xA0) CountGreekLetter(b);
    }
}

void CCharsetDetector::CountCentralEuropeanPair(uint8_t prev, uint8_t b) {
    for (int row = 0; row < 2; ++row) {
        if (!ApartFrom1252(row, b) && !ApartFrom1252(row, prev)) continue;
        const SingleByteModel& m = SingleByteModelAt(kCentralModels[row]);
        const uint8_t order = m.orderMap[b], last = m.orderMap[prev];
        // The matrix covers orders 0 to 63 only; a pair with either byte outside it has no
        // category.
        if (order >= 64 || last >= 64) continue;
        // The current byte picks the matrix row and the previous one the column: order 5 after
        // order 2 reads entry 322.
        ++m_nSplitPairs[row][m.matrix[64 * order + last] & 3];
    }
}

void CCharsetDetector::CountGreekLetter(uint8_t b) {
    const bool w1253 = SingleByteModelAt(MODEL_WIN1253).orderMap[b] < 250;
    const bool iso7 = SingleByteModelAt(MODEL_ISO88597).orderMap[b] < 250;
    // A byte both code pages read as a letter, or neither does, tells nothing and is not counted.
    if (w1253 != iso7) ++m_nGreekLetters[w1253 ? 0 : 1];
}

// The letters that read apart from windows-1252 sit in pairs the language
// matrix finds likely: Central European text, not Western text. Pairs weigh
// by their category, a pair it never saw most against.
bool CCharsetDetector::ReadsCentralEuropean(int row) const {
    const uint32_t* n = m_nSplitPairs[row];
    // With counts 10, 4, 6, 5 for categories 3, 2, 1, 0 the sides are 72 and 54, so the answer is
    // yes. The comparison is strict, so a sample without such pairs says no.
    return 6 * n[3] + 3 * n[2] > 4 * n[1] + 6 * n[0];
}

bool CCharsetDetector::LiveCode(int code) const {
    for (int i = 0; i < m_nItems; ++i)
        if (SlotCode(i) == code) return true;
    return false;
}

// Kana rows lead a good share of the pairs while EUC-JP is live: Japanese,
// which the GB2312 and EUC-KR profiles would otherwise win against the
// stated EUC-JP profile (whose kana rows are far below real text's).
bool CCharsetDetector::KanaText() const {
    // More than a quarter is needed: 26 kana leads in 100 high pairs pass, 25 do not.
    return LiveCode(CHARSET_EUCJP) && m_nLeadA4A5 * 4 > m_nHighPairs;
}

// Almost all ASCII, with a few high bytes that pair with ASCII rather than
// with each other: single-byte text, whatever double-byte verifier is left.
bool CCharsetDetector::MostlyAsciiText() const {
    // High bytes may be at most an eighth of the bytes, 100 in 800, and three high pairs need at
    // least 30 low trails beside them. Text with no high byte meets both bounds as well.
    return m_nBytes > 0 && LiveCode(CHARSET_CP1252) && m_nHighBytes * 8 <= m_nBytes &&
           m_nHighPairs * 10 <= m_nLowTrail;
}

// Returns nonzero when the answer was settled during the pass. A null sample or an object without
// probers leaves the freshly reset state and returns 0. The result counts as final only after
// DataEnd.
int CCharsetDetector::HandleData(int hint, const uint8_t* s, uint32_t n) {
    Reset();
    if (!probers_ || !utf8_ || !s) return m_bDone;
    if (const int utf16 = Utf16ZeroPattern(s, n); utf16 != CHARSET_NONE) {
        m_nResult = utf16;
        // m_bVerified keeps the single-byte step of DataEnd from replacing this answer.
        m_bDone = m_bVerified = 1;
        return m_bDone;
    }
    if (Utf8PreCheck(s, n)) {
        // m_nResult stays CHARSET_NONE here; SingleByteDecision turns this state into CHARSET_UTF8
        // when DataEnd runs.
        utf8_->state = PROBER_FOUND;
        m_bDone = 1;
        return m_bDone;
    }
    uint32_t lastLead = 0, lastSjis = 0;
    bool sjisReady = true;
    const SingleByteModel* models[MODEL_COUNT];  // looked up once, not per byte
    for (int m = 0; m < MODEL_COUNT; ++m) models[m] = &SingleByteModelAt(m);
    uint32_t p = 0;
    for (; p < n; ++p) {
        const uint8_t b = s[p];
        const uint8_t prev = p > 0 ? s[p - 1] : 0;
        const uint8_t next = p + 1 < n ? s[p + 1] : 0;
        // Tags are skipped so that their ASCII does not dilute the text. An unclosed '<', or a run
        // of 24 or more before the '>' that is not a comment, is read as text.
        if (hint == DETECT_HINT_MARKUP && b == '<') {
            uint32_t k = 0;
            while (p + k < n && s[p + k] != '>') ++k;
            if (p + k < n) {
                // The minimum of 6 keeps the closing dashes apart from the opening ones: in
                // <!----> the '>' stands at offset 6.
                const bool comment = k >= 6 && p + 3 < n && s[p + 1] == '!' && s[p + 2] == '-' &&
                                     s[p + 3] == '-' && s[p + k - 1] == '-' && s[p + k - 2] == '-';
                if (k < 24 || comment) {
                    p += k - 1;  // the '>' is examined next
                    continue;
                }
            }
        }
        if (b == '[') {
            uint32_t k = 0;
            while (p + k < n && s[p + k] != ']') ++k;
            // Short bracketed runs are skipped whatever the hint. Skipped bytes still advance p,
            // so they count towards kEarlyDecision.
            if (p + k < n && k < 25) {
                p += k;  // continue after the ']'
                continue;
            }
        }
        if (b <= 0xA0) {
            // A trail byte below 0xA1 speaks for Big5, whose trails start at 0x40, while EUC
            // trails start at 0xA1.
            if (b >= 0x40 && m_bInPair) {
                if (prev >= 0xA4) {
                    ++m_nBig5Pairs;
                    // Big5 has 157 trails per lead, 63 low and 94 high ones. Lead A5 with trail 41
                    // gives 157 + 1 = 158.
                    if (Frequent(kBig5Order, kBig5OrderSize, 157u * (prev - 0xA4) + (b - 0x40)))
                        ++m_nBig5Freq;
                }
                ++m_nLowTrail;
                m_bInPair = 0;
            } else if ((b == 0x82 && next >= 0x9F && next <= 0xF1) ||
                       (b == 0x83 && next >= 0x40 && next <= 0x96)) {
                // 82 9F-F1 and 83 40-96 are the hiragana and katakana of Shift_JIS.
                ++m_nSjisKana;
            }
        } else {
            // A lead pairs only with the byte right after it. After a gap, such as ASCII or a
            // skipped tag, this byte starts a new pair.
            if (p > lastLead + 1) m_bInPair = 0;
            if (!m_bInPair) {
                if (b >= 0xB1 && b <= 0xC9 && next >= 0xA1)
                    ++m_nLeadB1C9;
                else if ((b == 0xA4 || b == 0xA5) && next >= 0xA1)
                    ++m_nLeadA4A5;
                else if ((b == 0xAA || b == 0xAB) && next >= 0xA1)
                    ++m_nLeadAAAB;
                // The pair opens even when the next byte is low, so that the low branch can count
                // it as a low trail.
                m_bInPair = 1;
                lastLead = p;
            } else {
                if (prev >= 0xB0) {
                    ++m_nGbPairs;
                    if (Frequent(kGb2312Order, kGb2312OrderSize, 94u * (prev - 0xB0) + (b - 0xA1)))
                        ++m_nGbFreq;
                }
                if (prev >= 0xA4) {
                    ++m_nBig5Pairs;
                    // High trails follow the 63 low ones in each row: A5 A1 gives 157 + 0 + 63 =
                    // 220.
                    if (Frequent(kBig5Order, kBig5OrderSize,
                                 157u * (prev - 0xA4) + (b - 0xA1) + 63))
                        ++m_nBig5Freq;
                }
                // Same condition and index as for GB2312, so both pair counts are equal; only the
                // rank table, and with it the share of frequent characters, tells the two apart.
                if (prev >= 0xB0) {
                    ++m_nKrPairs;
                    if (Frequent(kEucKrOrder, kEucKrOrderSize, 94u * (prev - 0xB0) + (b - 0xA1)))
                        ++m_nKrFreq;
                }
                ++m_nHighPairs;
                m_bInPair = 0;
            }
        }
        // The byte after a counted lead is its trail and must not start another pair: with a lead
        // at 10, byte 11 is passed over and byte 12 may lead again.
        if (p - lastSjis > 1) sjisReady = true;
        if (((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFE)) &&
            ((next >= 0x40 && next <= 0x7E) || (next >= 0x81 && next <= 0xFE)) && sjisReady) {
            ++m_nSjisPairs;
            sjisReady = false;
            lastSjis = p;
            // Joins the two lead ranges without a gap: 9F gives row 30 and E0 row 31.
            const uint32_t row = b <= 0x9F ? b - 0x81u : b - 0xC1u;
            if (next >= 0x40 && Frequent(kSjisOrder, kSjisOrderSize, 188u * row + (next - 0x40)))
                ++m_nSjisFreq;
        }
        if (probers_[kLatin1].state == PROBER_DETECTING) Latin1ProberFeed(b, &probers_[kLatin1]);
        for (int m : kSequenceOrder)
            if (probers_[m].state == PROBER_DETECTING)
                SequenceProberFeed(*models[m], b, &probers_[m]);
        if (utf8_->state == PROBER_DETECTING) Utf8ProberFeed(*verifiers_[0], b, utf8_);
        if (b >= 0x80 && b <= 0x9F) ++m_nC1Bytes;
        // i advances only when the slot stays. After a removal the former last candidate sits at i
        // and must still see this byte.
        for (int i = 0; i < m_nItems;) {
            const CCharsetVerifier& v = *verifiers_[slots_[i].verifier];
            const uint8_t st = VerifierNextState(v, b, slots_[i].state);
            if (st == VERIFY_ITS_ME) {
                // Earlier than that, the GB18030 answer is ignored and the slot keeps its previous
                // state, so the other candidates can still be judged.
                if (v.GetCode() != CHARSET_GB18030 || p >= kEarlyDecision) {
                    m_nResult = v.GetCode();
                    m_bDone = m_bVerified = 1;
                    m_bInPair = 0;
                    return m_bDone;
                }
                ++i;
            } else if (st == VERIFY_ERROR) {
                --m_nItems;
                slots_[i] = slots_[m_nItems];
            } else {
                slots_[i].state = st;
                ++i;
            }
        }
        if (p >= kEarlyDecision) {
            // With no candidate left the pass ends too, and m_nResult stays CHARSET_NONE.
            if (m_nItems <= 1) {
                if (m_nItems == 1) m_nResult = SlotCode(0);
                m_bDone = 1;
                break;
            }
            // Several candidates may remain, but if just one of them is not a UCS-2 verifier, that
            // one is taken.
            int nonUcs2 = 0, which = -1;
            for (int i = 0; i < m_nItems; ++i)
                if (!ucs2_[slots_[i].verifier]) ++nonUcs2, which = i;
            if (nonUcs2 == 1) {
                m_nResult = SlotCode(which);
                m_bDone = 1;
                break;
            }
        }
    }
    m_bInPair = 0;
    if (!m_bDone && m_bRunSampler) RunSampler(s, n);
    CountHighBytes(s, p < n ? p + 1 : n);  // the bytes the pass weighed
    return m_bDone;
}

// Compares the live candidates by character frequency. It needs at least two with a profile, and
// every live verifier that is not UCS-2 must have one, since a candidate without a profile could
// not be scored. The answer is provisional: DataEnd may replace it.
void CCharsetDetector::RunSampler(const uint8_t* s, uint32_t n) {
    int eucCount = 0, nonUcs2 = 0;
    for (int i = 0; i < m_nItems; ++i) {
        if (profiles_[slots_[i].verifier]) ++eucCount;
        if (!ucs2_[slots_[i].verifier]) ++nonUcs2;
    }
    m_bRunSampler = eucCount > 1;
    if (!m_bRunSampler) return;
    m_bRunSampler = sampler_.Sample(s, n);
    if (!sampler_.EnoughData() || eucCount != nonUcs2) return;
    sampler_.CalFreq();
    const bool kana = KanaText();
    float best = 0;
    int bestSlot = -1;
    for (int i = 0; i < m_nItems; ++i) {
        const IEUCStatistics* prof = profiles_[slots_[i].verifier];
        // Big5 counts towards eucCount but is not scored; its own pair counts speak for it in
        // DataEnd.
        if (!prof || SlotCode(i) == CHARSET_BIG5) continue;
        if (kana && SlotCode(i) != CHARSET_EUCJP) continue;
        const float score =
            sampler_.GetScore(prof->GetFirstByteFreq(), prof->GetFirstByteWeight(),
                              prof->GetSecondByteFreq(), prof->GetSecondByteWeight());
        // The lowest score wins, and on a tie the earlier slot stays.
        if (bestSlot < 0 || score < best) best = score, bestSlot = i;
    }
    if (bestSlot >= 0) m_nResult = SlotCode(bestSlot);
}

// Returns a code that replaces m_nResult, or CHARSET_NONE to leave it. The order is the
// precedence: UTF-8, then a veto by certain double-byte results, then Central European or Western,
// which Greek overrides, and Russian last. It reads m_nResult, so the double-byte steps must have
// run before.
int CCharsetDetector::SingleByteDecision() const {
    if (utf8_ && utf8_->state == PROBER_FOUND) return CHARSET_UTF8;
    // Other results, such as EUC-JP, are not on this list and can still be replaced by a
    // single-byte answer.
    if (m_nResult == CHARSET_BIG5 || m_nResult == CHARSET_EUCKR || m_nResult == CHARSET_GB2312 ||
        m_nResult == CHARSET_SJIS)
        return CHARSET_NONE;
    if (!probers_) return CHARSET_NONE;
    const float iso2 = probers_[MODEL_ISO88592].confidence;
    const float w1250 = probers_[MODEL_WIN1250].confidence;
    int c = CHARSET_NONE;
    if (iso2 >= 0.507f || w1250 >= 0.507f) {
        // The two Central European models tie (or nearly) on text both read
        // alike; the pairs of the letters windows-1252 reads apart tell
        // Central European text from Western text, and C1 bytes or the
        // likelier pairs tell windows-1250 from ISO-8859-2.
        if (iso2 - w1250 >= kLead || ReadsCentralEuropean(0) || ReadsCentralEuropean(1))
            c = m_nC1Bytes > 0 || m_nSplitPairs[1][3] + m_nSplitPairs[1][2] >
                                      m_nSplitPairs[0][3] + m_nSplitPairs[0][2]
                    ? CHARSET_CP1250
                    : CHARSET_ISO8859_2;
        else
            c = CHARSET_CP1252;
    } else if (probers_[kLatin1].confidence >= 0.968f) {
        c = CHARSET_CP1252;
    }
    const float w1253 = probers_[MODEL_WIN1253].confidence;
    const float iso7 = probers_[MODEL_ISO88597].confidence;
    const bool greek = w1253 >= 0.44f || iso7 >= 0.44f;
    if (greek) {
        // windows-1253 writes the accented capitals apart from ISO-8859-7:
        // letters only it reads tell it even without C1 bytes.
        c = m_nC1Bytes == 0 && m_nGreekLetters[0] <= m_nGreekLetters[1] ? CHARSET_ISO8859_7
                                                                        : CHARSET_CP1253;
    }
    const float w1251 = probers_[MODEL_WIN1251].confidence;
    const float koi8 = probers_[MODEL_KOI8R].confidence;
    const float russian = w1251 > koi8 ? w1251 : koi8;
    // Greek holds only if its confidence is strictly higher: 0.60 for Russian beats 0.50 for
    // Greek, and a tie goes to Russian. Equal Russian confidences give KOI8-R.
    if ((w1251 >= 0.488f || koi8 >= 0.488f) && !(greek && (w1253 > iso7 ? w1253 : iso7) > russian))
        return w1251 > koi8 ? CHARSET_CP1251 : CHARSET_KOI8R;
    return c;
}

// Runs the frequency step, the pattern step and the single-byte step in that order, each able to
// replace the result before it. The return value is the single-byte code alone; the final answer
// is read with GetResult.
int CCharsetDetector::DataEnd() {
    const double R = Ratio(m_nLowTrail, m_nLowTrail + m_nHighPairs);
    const double gb = Ratio(m_nGbFreq, m_nGbPairs), kr = Ratio(m_nKrFreq, m_nKrPairs);
    const double b5 = Ratio(m_nBig5Freq, m_nBig5Pairs), sj = Ratio(m_nSjisFreq, m_nSjisPairs);
    const uint32_t T = m_nGbFreq + m_nKrFreq + m_nBig5Freq + m_nSjisFreq;
    auto share = [T](uint32_t v) { return T ? double(v) / double(T) : 0.0; };
    const auto code = [this](int i) { return SlotCode(i); };
    bool decided = false;
    double best = 0;
    // A few chance pairs of single-byte text never make it double-byte.
    m_bSingleByteText = !m_bVerified && MostlyAsciiText();
    // An answer reached early in the pass is kept.
    if (m_bSingleByteText && !m_bDone) m_nResult = CHARSET_NONE;
    if (m_bSingleByteText) {
        decided = true;
    } else {
        // A set needs 45 pairs, or over 64% of all frequent hits, and more than 55% frequent
        // characters. With 50 pairs, 30 of them frequent for GB2312, best is 0.60; 35 frequent for
        // EUC-KR then give 0.70 and win.
        if ((m_nGbPairs >= 45 || share(m_nGbFreq) > 0.64) && gb > 0.55)
            m_nResult = CHARSET_GB2312, best = gb;
        if ((m_nKrPairs >= 45 || share(m_nKrFreq) > 0.64) && kr > 0.55 && kr > best)
            m_nResult = CHARSET_EUCKR, best = kr;
        if ((m_nBig5Pairs >= 45 || share(m_nBig5Freq) > 0.64) && b5 > 0.55 && b5 > best)
            m_nResult = CHARSET_BIG5, best = b5;
        if ((m_nSjisPairs >= 45 || share(m_nSjisFreq) > 0.64) && sj > 0.55 && sj > best)
            m_nResult = CHARSET_SJIS, best = sj;
        // A weaker winner, such as 0.60, stays in m_nResult, but the pattern step may still change
        // it.
        if (best > 0.65) decided = true;
    }
    while (!decided) {  // the pattern step: the first rule that decides ends it
        // The body runs once; the loop is there so that a rule can leave it with break.
        decided = true;
        if (m_nItems == 1 && code(0) == CHARSET_GB18030) {
            if (m_nHighPairs > 0 && Ratio(m_nLeadB1C9, m_nHighPairs) > 0.805) {
                m_nResult = CHARSET_EUCKR;
                break;
            }
            // R is 1 when there are low trails but no high pairs, and that does not count as Big5
            // here.
            if (R > 0.34 && R < 1) {
                m_nResult = CHARSET_BIG5;
                break;
            }
        }
        if (m_bDone && m_nResult == CHARSET_GB18030 && R > 0.34 && R < 1) {
            m_nResult = CHARSET_BIG5;
            break;
        }
        // At least 41 kana are needed: 50 beside 5 high pairs make 0.909 and pass, 50 beside 6
        // make 0.893 and do not.
        if (m_nSjisKana + m_nHighPairs > 0 &&
            Ratio(m_nSjisKana, m_nSjisKana + m_nHighPairs) > 0.9 && m_nSjisKana > 40 &&
            (code(0) == CHARSET_SJIS || code(1) == CHARSET_SJIS) && m_nItems <= 2) {
            m_nResult = CHARSET_SJIS;
            break;
        }
        // The rules below are for undecided samples only; an early answer stands from here on.
        if (m_bDone) break;
        if (m_nHighPairs > 0) {
            const double jp = Ratio(m_nLeadA4A5, m_nHighPairs);
            const double ko = Ratio(m_nLeadAAAB + m_nLeadB1C9, m_nHighPairs);
            if (m_nItems <= 3) {
                if (jp > 0.9 && jp <= 1) {
                    m_nResult = CHARSET_GB2312;
                    break;
                }
                if (ko > 0.75 && ko <= 1) {
                    m_nResult = CHARSET_EUCKR;
                    break;
                }
            } else if (m_nItems <= 10) {
                if (jp > 0.91) {
                    m_nResult = CHARSET_GB2312;
                    break;
                }
                // Without AA or AB leads the share rests on B1-C9 alone and has to pass 0.9.
                if ((ko > 0.55 && m_nLeadAAAB > 0) || ko > 0.9) {
                    m_nResult = CHARSET_EUCKR;
                    break;
                }
            }
        }
        if (m_nItems == 2) {
            const int a = code(0), b = code(1);
            if ((a == CHARSET_GB18030 && b == CHARSET_BIG5) ||
                (a == CHARSET_BIG5 && b == CHARSET_GB18030)) {
                // A GB18030 candidate is reported as GB2312. Ten low trails beside 90 high pairs
                // give R = 0.1 and so GB2312, unless over 84% of the pairs have B1-C9 leads.
                m_nResult = R < 0.2 ? CHARSET_GB2312 : CHARSET_BIG5;
                if (Ratio(m_nLeadB1C9, m_nHighPairs) > 0.84)
                    m_nResult = CHARSET_EUCKR;
                else
                    m_bDone = 1;
                break;
            }
            if ((a == CHARSET_GB18030 || b == CHARSET_GB18030) && R >= 0.41) {
                m_nResult = CHARSET_BIG5;
                break;
            }
        }
        if (m_nItems == 3) {
            const int c0 = code(0), c1 = code(1), c2 = code(2);
            const bool big5 = c0 == CHARSET_BIG5 || c1 == CHARSET_BIG5 || c2 == CHARSET_BIG5;
            const bool gb18030 =
                c0 == CHARSET_GB18030 || c1 == CHARSET_GB18030 || c2 == CHARSET_GB18030;
            // With R from 0.1 up to 0.3 neither branch applies, and the result of the earlier
            // steps remains.
            if (big5 && R >= 0.3)
                m_nResult = CHARSET_BIG5;
            else if (big5 && gb18030 && R < 0.1)
                m_nResult = CHARSET_GB2312;
        }
    }
    const int c = m_bVerified ? CHARSET_NONE : SingleByteDecision();
    if (c != CHARSET_NONE) m_nResult = c;
    // A second DataEnd without a new HandleData would find no pairs to weigh.
    ClearPairCounters();
    return c;
}

// Returns 0 when it set a code, 2 when no candidate is live and 3 when GB18030 is the only kind
// left.
int CCharsetDetector::PickFirstCandidate() {
    if (m_nItems == 0) {
        m_nResult = CHARSET_NONE;
        return 2;
    }
    // slots_ holds 16 entries, so at most four candidates were ruled out by then.
    if (m_nItems >= 12) {
        m_nResult = CHARSET_ASCII;
        return 0;
    }
    if (m_bSingleByteText) {  // live whenever the text was found single-byte
        m_nResult = CHARSET_CP1252;
        return 0;
    }
    for (int i = 0; i < m_nItems; ++i)
        if (SlotCode(i) != CHARSET_GB18030) {
            m_nResult = SlotCode(i);
            return 0;
        }
    m_nResult = CHARSET_NONE;
    return 3;
}
