// Lower-case hex MD5 of bytes, as ffmpeg's framemd5 prints it.
#pragma once

#include <cstddef>
#include <string>

struct AVMD5;

namespace dshow_filters {

std::string Md5Hex(const void* data, size_t size);

// The same over pieces (a picture's rows), without gathering them first.
class Md5 {
public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void Add(const void* data, size_t size);
    // The sum of what was added; empty when out of memory.
    std::string Hex();

private:
    AVMD5* m_state;
};

}  // namespace dshow_filters
