// The statistical charset models: the EUC sampler and its profiles, the
// single-byte sequence probers, the Western European prober and UTF-8 prober.
#pragma once

#include <cstdint>

#include "charset_tables.h"

// Judges bytes by statistics instead of by byte structure. Two-byte text goes through the sampler:
// Create, then Sample for each buffer, CalFreq to turn counts into frequencies, and GetScore for a
// distance to a profile, where lower is closer. Single-byte and UTF-8 text goes byte by byte to a
// Feed function with a record the caller holds, which the matching Reset function must prepare
// first. Feed returns the record's state and leaves its estimate in confidence.
class IEUCStatistics {
public:
    virtual ~IEUCStatistics() = default;
    virtual const float* GetFirstByteFreq() const = 0;
    virtual float GetFirstByteStdDev() const = 0;
    virtual float GetFirstByteMean() const = 0;
    virtual float GetFirstByteWeight() const = 0;
    virtual const float* GetSecondByteFreq() const = 0;
    virtual float GetSecondByteStdDev() const = 0;
    virtual float GetSecondByteMean() const = 0;
    virtual float GetSecondByteWeight() const = 0;
};

enum EucProfile { PROFILE_GB2312, PROFILE_EUCTW, PROFILE_BIG5, PROFILE_EUCKR, PROFILE_EUCJP };
// A new statistics object for the profile (delete it), null without memory.
IEUCStatistics* CreateEucStatistics(EucProfile profile);

class CEUCSampler {
public:
    CEUCSampler() = default;
    CEUCSampler(const CEUCSampler&) = delete;
    CEUCSampler& operator=(const CEUCSampler&) = delete;
    ~CEUCSampler();
    int Create();  // 0 or 4
    void Reset();
    int Sample(const uint8_t* bytes, uint32_t length);
    // total_ counts lead and trail bytes separately, so passing 200 takes 201 bytes, or about 100
    // two-byte characters.
    bool EnoughData() const { return total_ > threshold_; }
    void CalFreq();
    float GetScore(const float* firstTable, float firstWeight, const float* secondTable,
                   float secondWeight) const;
    uint32_t Total() const { return total_; }
    int State() const { return state_; }

private:
    uint32_t total_ = 0;
    uint32_t threshold_ = 200;
    // 0 expects a lead byte, 2 expects a trail byte, and 1 means an invalid byte was met, which
    // lasts until Reset. It outlives a Sample call, so a pair may be split between two buffers.
    int state_ = 0;
    uint32_t* firstCount_ = nullptr;
    uint32_t* secondCount_ = nullptr;
    float* firstFreq_ = nullptr;
    float* secondFreq_ = nullptr;
};

struct SingleByteModel {
    const uint8_t* orderMap;
    const uint8_t* matrix;
    float typicalPositiveRatio;
    int keepEnglishLetter;  // always 0, not read
    const char* charsetName;
    int code;
};

enum SingleByteModelId {
    MODEL_KOI8R,
    MODEL_WIN1251,
    MODEL_ISO88592,
    MODEL_WIN1250,
    MODEL_WIN1253,
    MODEL_ISO88597,
    MODEL_COUNT
};
const SingleByteModel& SingleByteModelAt(int id);

enum ProberState : uint32_t { PROBER_DETECTING = 0, PROBER_FOUND = 1, PROBER_NOT_ME = 2 };

struct ProberRecord {
    uint32_t charCount;
    uint32_t freqCount;
    uint32_t seqCount;
    uint32_t category[4];
    // The previous byte's order for the sequence probers, but its class for the Western European
    // prober.
    uint8_t last;
    uint32_t state;
    float confidence;
};

struct Utf8ProberRecord {
    uint32_t state;
    uint32_t machine;
    uint32_t position;
    uint32_t charLength;
    uint32_t multiByteCount;
    float confidence;
};

void ResetProber(ProberRecord* r, bool latin1);
void ResetUtf8Prober(Utf8ProberRecord* r);
uint32_t SequenceProberFeed(const SingleByteModel& model, uint8_t byte, ProberRecord* r);
uint32_t Latin1ProberFeed(uint8_t byte, ProberRecord* r);
class ICharsetVerifier;
uint32_t Utf8ProberFeed(const ICharsetVerifier& utf8, uint8_t byte, Utf8ProberRecord* r);
