// Charset detection over a sample, with and without the markup hint.
#include <cstddef>
#include <cstdint>

#include "subtitle/charset_detect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ICodepageDetector* detector = GetCodepageDetector(0);
    if (!detector || size < 1) return 0;
    const int hint = (data[0] & 1) ? DETECT_HINT_MARKUP : 0;
    int code = 0;
    detector->Detect(hint, data + 1, int32_t(size - 1), &code);
    CharsetCodeName(code);
    return 0;
}
