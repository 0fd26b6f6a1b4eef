#include "bd_lpcm_framer.h"

#include <algorithm>

namespace outside_decoders {

namespace {

constexpr size_t kHeaderBytes = 4;
constexpr size_t kStartCode = 3;
constexpr size_t kPesHeader = 9;  // up to the header data length
constexpr uint8_t kPrivateStream1 = 0xBD;

// Channels by the layout code (high nibble of the third byte); 0: none.
constexpr int kLayoutChannels[16] = {0, 1, 0, 2, 3, 3, 4, 4, 5, 6, 7, 8, 0, 0, 0, 0};

int RateOfCode(int code) {
    switch (code) {
        case 1:
            return 48000;
        case 4:
            return 96000;
        case 5:
            return 192000;
        default:
            return 0;
    }
}

}  // namespace

bool ReadBdLpcmHeader(const uint8_t* p, BdLpcmHeader* header) {
    const size_t payload = size_t(p[0]) << 8 | p[1];
    const int channels = kLayoutChannels[p[2] >> 4];
    const int rate = RateOfCode(p[2] & 0x0F);
    const int depth = p[3] >> 6;  // 1: 16 bits, 2: 20, 3: 24
    if (payload == 0 || channels == 0 || rate == 0 || depth == 0) return false;
    const int coded = (channels + 1) & ~1;
    const int sampleBytes = depth == 1 ? 2 : 3;
    if (payload % static_cast<size_t>(coded * sampleBytes) != 0) return false;
    header->payload = payload;
    header->channels = coded;
    header->sampleBytes = sampleBytes;
    header->sampleRate = rate;
    return true;
}

void BdLpcmFramer::Push(const uint8_t* data, size_t size, int64_t time) {
    if (!data || size == 0) return;
    if (m_carriage == Carriage::Bare) return PushBare(data, size, time);
    if (time != kNoTime) {
        m_pesTime = time;
        m_pesTimeAt = m_pes.size();
    }
    m_pes.insert(m_pes.end(), data, data + size);
    if (m_carriage == Carriage::Unknown) {
        if (m_pes.size() < kStartCode) return;
        m_carriage =
            m_pes[0] == 0 && m_pes[1] == 0 && m_pes[2] == 1 ? Carriage::Pes : Carriage::Bare;
        if (m_carriage == Carriage::Bare) {
            std::vector<uint8_t> held;
            held.swap(m_pes);
            return PushBare(held.data(), held.size(), m_pesTimeAt == 0 ? m_pesTime : kNoTime);
        }
    }
    UnwrapPes();
}

void BdLpcmFramer::UnwrapPes() {
    size_t at = 0;
    while (m_pes.size() - at >= kPesHeader) {
        const uint8_t* p = m_pes.data() + at;
        const size_t length = size_t(p[4]) << 8 | p[5];
        const size_t payloadAt = kPesHeader + p[8];
        if (p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] != kPrivateStream1 ||
            length < kPesHeader - 6 || payloadAt > 6 + length) {
            ++at;  // not a packet start: look for the next one
            continue;
        }
        if (m_pes.size() - at < 6 + length) break;
        // A packet is timed by the piece that starts with it.
        const bool timed = m_pesTime != kNoTime && m_pesTimeAt == at;
        PushBare(p + payloadAt, 6 + length - payloadAt, timed ? m_pesTime : kNoTime);
        at += 6 + length;
    }
    m_pes.erase(m_pes.begin(), m_pes.begin() + static_cast<std::ptrdiff_t>(at));
    if (m_pesTime != kNoTime && m_pesTimeAt >= at)
        m_pesTimeAt -= at;
    else
        m_pesTime = kNoTime;
}

void BdLpcmFramer::PushBare(const uint8_t* data, size_t size, int64_t time) {
    if (size == 0) return;
    if (time != kNoTime) {
        m_time = time;
        m_timeAt = m_offset + Held();
    }
    if (m_start > 0 && m_start >= m_bytes.size() / 2) {
        // Held bytes move down only when the dropped ones are the larger part.
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_start));
        m_start = 0;
    }
    m_bytes.insert(m_bytes.end(), data, data + size);
}

void BdLpcmFramer::Reset() {
    m_pes.clear();
    m_pesTime = kNoTime;
    m_bytes.clear();
    m_start = 0;
    m_offset = 0;
    m_synced = false;
    m_fresh = true;
    m_time = kNoTime;
    m_timeAt = 0;
}

void BdLpcmFramer::Drop(size_t n) {
    if (n == 0) return;
    m_start += n;
    m_offset += n;
    m_fresh = false;
}

bool BdLpcmFramer::Synchronise() {
    if (m_synced) return true;
    const uint8_t* const bytes = m_bytes.data() + m_start;
    const size_t size = Held();
    for (size_t at = 0; at + kHeaderBytes <= size; ++at) {
        BdLpcmHeader h;
        if (!ReadBdLpcmHeader(bytes + at, &h)) continue;
        // A header is believed when the next one follows it with the same
        // format, or when it starts a new segment in the format played.
        if (at == 0 && m_fresh && m_haveFormat && bytes[2] == m_format[0] &&
            bytes[3] == m_format[1]) {
            m_synced = true;
            return true;
        }
        const size_t next = at + kHeaderBytes + h.payload;
        if (next + kHeaderBytes > size) {
            Drop(at);
            return false;  // wait for the next header
        }
        BdLpcmHeader following;
        if (ReadBdLpcmHeader(bytes + next, &following) && bytes[next + 2] == bytes[at + 2] &&
            bytes[next + 3] == bytes[at + 3]) {
            Drop(at);
            m_synced = true;
            return true;
        }
    }
    // No header starts before the last three bytes.
    Drop(size >= kHeaderBytes ? size - (kHeaderBytes - 1) : 0);
    return false;
}

bool BdLpcmFramer::Next(std::vector<uint8_t>* frame, int64_t* time, bool ending) {
    for (;;) {
        if (!Synchronise()) return false;
        if (Held() < kHeaderBytes) return false;
        const uint8_t* const bytes = m_bytes.data() + m_start;
        BdLpcmHeader h;
        if (!ReadBdLpcmHeader(bytes, &h)) {
            // Bad bytes where a header belongs: find the next one.
            m_synced = false;
            Drop(1);
            continue;
        }
        const size_t total = kHeaderBytes + h.payload;
        if (Held() < total) return false;
        // A size that is wrong shows in the header it points to, which must
        // be there too unless the stream ends with this frame.
        BdLpcmHeader following;
        if (Held() < total + kHeaderBytes) {
            if (!ending) return false;
        } else if (!ReadBdLpcmHeader(bytes + total, &following)) {
            m_synced = false;
            Drop(1);
            continue;
        }
        frame->assign(bytes, bytes + total);
        m_format[0] = bytes[2];
        m_format[1] = bytes[3];
        m_haveFormat = true;
        *time = kNoTime;
        if (m_time != kNoTime && m_timeAt <= m_offset) {
            // A timed piece began at or before this frame: count on from it.
            const uint64_t bytesPerSecond = static_cast<uint64_t>(h.sampleRate) *
                                            static_cast<uint64_t>(h.channels * h.sampleBytes);
            const uint64_t gap = std::min<uint64_t>(m_offset - m_timeAt, 1u << 30);
            *time = m_time + static_cast<int64_t>(gap * 10000000 / bytesPerSecond);
            m_time = kNoTime;
        }
        Drop(total);
        return true;
    }
}

}  // namespace outside_decoders
