#include "dshow_filters/md5.h"

#include <cstdint>
#include <cstdio>

extern "C" {
#include <libavutil/md5.h>
}

namespace dshow_filters {

std::string Md5Hex(const void* data, size_t size) {
    uint8_t sum[16];
    av_md5_sum(sum, static_cast<const uint8_t*>(data), size);
    char text[33];
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", sum[i]);
    return text;
}

}  // namespace dshow_filters
