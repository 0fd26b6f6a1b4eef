/*
 * Serves the media tests with file paths, a silent FFmpeg log and bounded reads over bytes held in
 * memory.
 */
#include "test_media.h"

#include "testsupport/media.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

extern "C" {
#include <libavutil/log.h>
}

namespace outside_test {

std::string MediaPath(const std::string& name) { return testsupport::MediaPath("standins", name); }

void QuietFfmpeg() { av_log_set_level(AV_LOG_QUIET); }

// A read near the end is cut short: 10 bytes asked at 95 of 100 give 5.
int CMemorySource::Read(int64_t position, uint8_t* buffer, int size) {
    if (Aborted() || position < 0) return -1;
    if (position >= Length() || size <= 0) return 0;
    const int64_t n = std::min<int64_t>(size, Length() - position);
    std::memcpy(buffer, bytes_.data() + position, static_cast<size_t>(n));
    return static_cast<int>(n);
}

}  // namespace outside_test
