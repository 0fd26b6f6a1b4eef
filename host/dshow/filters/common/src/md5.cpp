/*
 * Computes MD5 sums with libavutil, in one call or piece by piece, and turns the 16 bytes into 32
 * hex digits.
 */
#include "dshow_filters/md5.h"

#include <cstdint>
#include <cstdio>

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

namespace dshow_filters {

namespace {
std::string HexOf(const uint8_t (&sum)[16]) {
    char text[33];
    // Size 3 leaves room for the terminator, which the next pair overwrites; the last lands in
    // text[32].
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", sum[i]);
    return text;
}
}  // namespace

std::string Md5Hex(const void* data, size_t size) {
    uint8_t sum[16];
    av_md5_sum(sum, static_cast<const uint8_t*>(data), size);
    return HexOf(sum);
}

Md5::Md5() : m_state(av_md5_alloc()) {
    if (m_state) av_md5_init(m_state);
}

Md5::~Md5() { av_free(m_state); }

void Md5::Add(const void* data, size_t size) {
    if (m_state) av_md5_update(m_state, static_cast<const uint8_t*>(data), size);
}

std::string Md5::Hex() {
    if (!m_state) return std::string();
    uint8_t sum[16];
    // This finishes the state and nothing restarts it, so take the sum once, after the last Add.
    av_md5_final(m_state, sum);
    return HexOf(sum);
}

}  // namespace dshow_filters
