// Blu-ray LPCM as the disc source hands it on: byte ranges of its PES
// packets (or of the bare stream), each frame a 4-byte header (16-bit
// big-endian payload size, channel layout and sample rate, bits per sample)
// then its samples. The codec needs one whole frame per input, so the PES
// headers are taken off and the frames cut here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace outside_decoders {

// The header's fields; false when they name no layout, rate or depth, or
// the size is no whole number of sample rows.
struct BdLpcmHeader {
    size_t payload = 0;   // bytes after the header
    int channels = 0;     // coded channels (odd counts padded to even)
    int sampleBytes = 0;  // 2 (16 bits) or 3 (20 and 24 bits)
    int sampleRate = 0;
};
bool ReadBdLpcmHeader(const uint8_t* p, BdLpcmHeader* header);

class BdLpcmFramer {
public:
    static constexpr int64_t kNoTime = INT64_MIN;

    // Appends a piece of the stream; time (kNoTime: none) is that of its
    // first byte. A stream whose first bytes are a start code is taken as
    // PES packets.
    void Push(const uint8_t* data, size_t size, int64_t time);
    // The next whole frame (header included) and its start time (kNoTime
    // when no timed byte starts at or before it since the last frame with
    // one); false when no whole frame is held. A frame is handed on once
    // the next header is seen, or at once when the stream is ending.
    bool Next(std::vector<uint8_t>* frame, int64_t* time, bool ending);
    // Forgets all held bytes and times (a flush, a new segment).
    void Reset();

private:
    enum class Carriage { Unknown, Bare, Pes };
    void PushBare(const uint8_t* data, size_t size, int64_t time);
    // Hands on the payloads of the whole PES packets held.
    void UnwrapPes();
    // Drops bytes up to the first header that is believed; false when more
    // bytes are needed to tell.
    bool Synchronise();
    void Drop(size_t n);
    size_t Held() const { return m_bytes.size() - m_start; }

    std::vector<uint8_t> m_bytes;
    size_t m_start = 0;     // first held byte in m_bytes
    uint64_t m_offset = 0;  // stream offset of the first held byte
    bool m_synced = false;  // m_bytes starts at a believed header
    bool m_fresh = true;    // no byte dropped since the last reset
    // The format bytes of the last frame cut, kept over resets.
    uint8_t m_format[2] = {};
    bool m_haveFormat = false;
    uint64_t m_timeAt = 0;  // stream offset of the pending time
    int64_t m_time = kNoTime;

    Carriage m_carriage = Carriage::Unknown;  // kept over resets
    std::vector<uint8_t> m_pes;               // PES bytes not yet unwrapped
    int64_t m_pesTime = kNoTime;              // the last timed piece's time
    size_t m_pesTimeAt = 0;                   // and where it starts in m_pes
};

}  // namespace outside_decoders
