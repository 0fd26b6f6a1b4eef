// CSoundcore: the decoding context of one handle. One call decodes the first
// MPEG audio frame of its input (Layers I and II, MPEG-1 and LSF) into
// interleaved 16-bit PCM; synthesis history carries over between calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame_header.h"
#include "synthesis.h"
#include "tables.h"

namespace soundcore {

enum DecodeStatus {
    kNoFrame = 0,  // no whole frame at the start of the input
    kDecoded = 1,  // decoded, or a Layer III frame skipped without output
    kDamaged = 2,  // CRC mismatch or inconsistent frame: silence written
};

struct DecodeOutcome {
    DecodeStatus status = kNoFrame;
    size_t consumed = 0;  // kNoFrame: bytes the caller may drop
    int samples = 0;      // all channels
};

class CSoundcore {
public:
    static constexpr int kMaxSamples = 2 * 1152;

    CSoundcore() { Reset(); }

    // Back to the fresh state: history cleared, no allocation table, layer value 0.
    void Reset();

    // Stores a value no decoding step reads; returns the one stored before.
    int32_t SetLayer(int32_t value) {
        const int32_t old = layerValue_;
        layerValue_ = value;
        return old;
    }

    // pcm must hold kMaxSamples samples.
    DecodeOutcome Decode(const uint8_t* input, size_t length, int16_t* pcm);

private:
    struct Frame;
    struct Candidate;
    enum class Successor;
    // Offset of the frame to decode, header filled in; otherwise length, with
    // *droppable set to the bytes the caller may drop.
    size_t Locate(const uint8_t* in, size_t length, size_t from, Candidate* c, size_t* droppable);
    Successor Examine(const uint8_t* in, size_t length, size_t at, Candidate* c) const;
    // First tag or confirmed frame in [from, to), or to.
    size_t NextStrongStart(const uint8_t* in, size_t length, size_t from, size_t to) const;
    size_t MeasureFreeFormat(const uint8_t* frame, size_t available, const FrameHeader& h) const;
    void ReadLayer1SideInfo(Frame& f);
    void ReadLayer2SideInfo(Frame& f);
    void DecodeLayer1Samples(Frame& f, int16_t* pcm);
    void DecodeLayer2Samples(Frame& f, int16_t* pcm);
    // 32 samples per channel from subbands_[ch][part], interleaved.
    void Synthesize(int part, int16_t* out, int channels);

    SynthesisFilter synthesis_[2];
    const AllocationTable* allocation_ = nullptr;
    int32_t layerValue_ = 0;
    // Free-format frames take the size of the last one measured in the stream.
    size_t freeFormatSlots_ = 0;
    uint32_t freeFormatKey_ = 0;
    // What remains of an ID3v2 tag that ran past the end of an earlier input.
    size_t tagBytesLeft_ = 0;

    // Working state of the frame being decoded.
    uint8_t layer1Allocation_[2][32];
    const QuantClass* classes_[2][32];
    uint8_t scfsi_[2][32];
    uint8_t scaleIndex_[2][3][32];
    alignas(16) float subbands_[2][3][32];
};

}  // namespace soundcore
