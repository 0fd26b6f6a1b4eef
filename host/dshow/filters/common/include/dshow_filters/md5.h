// Lower-case hex MD5 of bytes, as ffmpeg's framemd5 prints it.
#pragma once

#include <cstddef>
#include <string>

namespace dshow_filters {

std::string Md5Hex(const void* data, size_t size);

}  // namespace dshow_filters
