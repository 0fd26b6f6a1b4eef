// The EUC byte-frequency sampler and the stored profiles it is scored against.
#include <cmath>
#include <new>

#include "models.h"
#include "subtitle/sys_layer.h"

namespace {

// Measures how far the byte frequencies of sampled two-byte text lie from a stored charset
// profile. Sample walks the bytes as lead and trail pairs and counts them by position, CalFreq
// turns the counts into frequencies, and GetScore adds the weighted distances of both positions.
// The profiles are constant tables reached through small statistics objects. Frequencies change
// only in CalFreq and Reset, so CalFreq must run after the last Sample and before GetScore.
struct ProfileConstants {
    const float* first;
    const float* second;
    float firstStdDev, firstMean, firstWeight, secondStdDev, secondMean, secondWeight;
};

// Indexed directly by EucProfile, so the order must match that enum. In each row the first and
// second weights add up to 1.
const ProfileConstants kProfiles[] = {
    {kGb2312FirstFreq, kGb2312SecondFreq, 0.020081f, 0.010638f, 0.586533f, 0.014156f, 0.010638f,
     0.413467f},
    {kEucTwFirstFreq, kEucTwSecondFreq, 0.016681f, 0.010638f, 0.715599f, 0.006630f, 0.010638f,
     0.284401f},
    {kBig5FirstFreq, kBig5SecondFreq, 0.020606f, 0.010638f, 0.675261f, 0.009909f, 0.010638f,
     0.324739f},
    {kEucKrFirstFreq, kEucKrSecondFreq, 0.025593f, 0.010638f, 0.647437f, 0.013937f, 0.010638f,
     0.352563f},
    {kEucJpFirstFreq, kEucJpSecondFreq, 0.050407f, 0.010638f, 0.640871f, 0.028247f, 0.010638f,
     0.359129f},
};

class CEucStatistics : public IEUCStatistics {
public:
    explicit CEucStatistics(const ProfileConstants& c) : c_(c) {}
    const float* GetFirstByteFreq() const override { return c_.first; }
    float GetFirstByteStdDev() const override { return c_.firstStdDev; }
    float GetFirstByteMean() const override { return c_.firstMean; }
    float GetFirstByteWeight() const override { return c_.firstWeight; }
    const float* GetSecondByteFreq() const override { return c_.second; }
    float GetSecondByteStdDev() const override { return c_.secondStdDev; }
    float GetSecondByteMean() const override { return c_.secondMean; }
    float GetSecondByteWeight() const override { return c_.secondWeight; }

private:
    // Refers to an entry of kProfiles, which has static lifetime, so the object may be kept as
    // long as needed.
    const ProfileConstants& c_;
};

// Root of the summed squared differences, divided by the table size; identical tables give 0.
float Distance(const float* a, const float* b) {
    float sum = 0;
    for (int i = 0; i < kProfileSize; ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum) / float(kProfileSize);
}

}  // namespace

IEUCStatistics* CreateEucStatistics(EucProfile profile) {
    return new (std::nothrow) CEucStatistics(kProfiles[profile]);
}

CEUCSampler::~CEUCSampler() {
    SysFree(firstCount_);
    SysFree(secondCount_);
    SysFree(firstFreq_);
    SysFree(secondFreq_);
}

// Call it once per object. After a return of 4 the sampler is only fit to be destroyed; the
// destructor releases whatever was obtained.
int CEUCSampler::Create() {
    firstCount_ = static_cast<uint32_t*>(SysMalloc(kProfileSize * sizeof(uint32_t)));
    secondCount_ = static_cast<uint32_t*>(SysMalloc(kProfileSize * sizeof(uint32_t)));
    firstFreq_ = static_cast<float*>(SysMalloc(kProfileSize * sizeof(float)));
    secondFreq_ = static_cast<float*>(SysMalloc(kProfileSize * sizeof(float)));
    if (!firstCount_ || !secondCount_ || !firstFreq_ || !secondFreq_) return 4;
    Reset();
    return 0;
}

void CEUCSampler::Reset() {
    total_ = 0;
    state_ = 0;
    // Lets Reset run before Create, when there are no buffers to clear.
    if (!firstCount_) return;
    SysMemset(firstCount_, 0, kProfileSize * sizeof(uint32_t));
    SysMemset(secondCount_, 0, kProfileSize * sizeof(uint32_t));
    SysMemset(firstFreq_, 0, kProfileSize * sizeof(float));
    SysMemset(secondFreq_, 0, kProfileSize * sizeof(float));
}

// Returns 1 while the stream still fits and 0 once it does not, or when there are no buffers. For
// 41 B0 A1, the 41 is skipped, B0 raises firstCount_[15], A1 raises secondCount_[0], and total_
// ends at 2.
int CEUCSampler::Sample(const uint8_t* bytes, uint32_t length) {
    if (!firstCount_) return 0;
    for (uint32_t i = 0; i < length && state_ != 1; ++i) {
        const uint8_t b = bytes[i];
        if (state_ == 0) {
            if (b < 0x80) continue;
            // A single shift (8E) and the byte after it (EUC-TW plane, EUC-JP
            // half-width kana) are passed over: the next pair is a character.
            if (b == 0x8E && i + 1 < length && bytes[i + 1] >= 0xA1 && bytes[i + 1] <= 0xFE) {
                ++i;
                continue;
            }
            // Bytes 80 to A0 and FF cannot lead a pair. Rejecting them also keeps the index below
            // within 0 to 93.
            if (b == 0xFF || b < 0xA1) {
                state_ = 1;
                break;
            }
            ++total_;
            ++firstCount_[b - 0xA1];
            state_ = 2;
        } else {
            if (b >= 0xA1 && b <= 0xFE) {
                ++total_;
                ++secondCount_[b - 0xA1];
                state_ = 0;
            } else {
                state_ = 1;
                break;
            }
        }
    }
    return state_ != 1 ? 1 : 0;
}

void CEUCSampler::CalFreq() {
    // Without samples the frequencies stay as they were, and the division by zero is avoided.
    if (!firstCount_ || total_ == 0) return;
    for (int i = 0; i < kProfileSize; ++i) {
        // total_ covers both positions, so with whole pairs each table adds up to one half: after
        // 100 pairs, a lead byte seen 20 times gets 20 / 200 = 0.1.
        firstFreq_[i] = float(firstCount_[i]) / float(total_);
        secondFreq_[i] = float(secondCount_[i]) / float(total_);
    }
}

float CEUCSampler::GetScore(const float* firstTable, float firstWeight, const float* secondTable,
                            float secondWeight) const {
    // 0 is also the score of a perfect match, so a caller must know that Create succeeded before
    // comparing scores.
    if (!firstFreq_) return 0;
    return firstWeight * Distance(firstTable, firstFreq_) +
           secondWeight * Distance(secondTable, secondFreq_);
}
