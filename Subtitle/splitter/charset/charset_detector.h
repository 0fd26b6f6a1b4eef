// The multi-byte charset detector: verifiers, pair counts, probers and the
// decision over them for one sample.
#pragma once

#include <cstdint>

#include "models.h"
#include "verifier.h"

class CCharsetDetector {
public:
    CCharsetDetector() = default;
    CCharsetDetector(const CCharsetDetector&) = delete;
    CCharsetDetector& operator=(const CCharsetDetector&) = delete;
    ~CCharsetDetector();

    int Create();
    void Reset();
    int HandleData(int hint, const uint8_t* sample, uint32_t length);
    int DataEnd();
    int PickFirstCandidate();
    int GetResult() const { return m_nResult; }
    int IsDone() const { return m_bDone; }
    int GetOption() const { return m_bOption; }
    int SetOption(int value) {
        m_bOption = value;
        return 0;
    }

    // Live candidate count and the verifier code of slot i (for tests).
    int Items() const { return m_nItems; }
    int SlotCode(int i) const;

private:
    void Release();
    bool Utf8PreCheck(const uint8_t* s, uint32_t n) const;
    int Utf16ZeroPattern(const uint8_t* s, uint32_t n) const;
    void CountHighBytes(const uint8_t* s, uint32_t n);
    void CountCentralEuropeanPair(uint8_t prev, uint8_t b);
    void CountGreekLetter(uint8_t b);
    bool ReadsCentralEuropean(int model) const;
    bool LiveCode(int code) const;
    bool MostlyAsciiText() const;
    bool KanaText() const;
    void RunSampler(const uint8_t* s, uint32_t n);
    int SingleByteDecision() const;
    void ClearPairCounters();

    CCharsetVerifier* verifiers_[kVerifierCount] = {};
    bool ucs2_[kVerifierCount] = {};  // IsUCS2 of each verifier, asked once per byte
    IEUCStatistics* profiles_[kVerifierCount] = {};
    CEUCSampler sampler_;
    struct Slot {
        uint8_t verifier;
        uint8_t state;
    } slots_[16] = {};
    int m_nItems = 0;
    int m_nClassItems = 0;
    int m_bRunSampler = 0;
    int m_bClassRunSampler = 0;
    int m_bDone = 0;
    int m_nResult = 24;
    int m_bOption = 0;

    uint32_t m_nLowTrail = 0, m_nHighPairs = 0, m_nLeadB1C9 = 0, m_nLeadA4A5 = 0, m_nLeadAAAB = 0,
             m_nSjisKana = 0, m_nGbPairs = 0, m_nGbFreq = 0, m_nKrPairs = 0, m_nKrFreq = 0,
             m_nBig5Pairs = 0, m_nBig5Freq = 0, m_nSjisPairs = 0, m_nSjisFreq = 0, m_nC1Bytes = 0;
    int m_bInPair = 0;
    // Mends of wrong answers: a verifier's definite answer (or the UTF-16
    // zero pattern) stands against the single-byte step; bytes counted for
    // telling single-byte text from double-byte text; letter pairs touching
    // a byte that ISO-8859-2 (0) or windows-1250 (1) reads apart from
    // windows-1252, by their category in the language matrix (3, 2, 1, 0).
    int m_bVerified = 0;
    int m_bSingleByteText = 0;
    uint32_t m_nBytes = 0, m_nHighBytes = 0;
    uint32_t m_nSplitPairs[2][4] = {};
    // Bytes only windows-1253 (0) or only ISO-8859-7 (1) reads as a letter.
    uint32_t m_nGreekLetters[2] = {};

    ProberRecord* probers_ = nullptr;  // MODEL_COUNT sequence probers, then Western European
    Utf8ProberRecord* utf8_ = nullptr;
};
