// Test media of the outside stand-ins (made by tools/standins/make_media.sh)
// and an in-memory byte source over them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_source.h"
#include "testsupport/bytes.h"

namespace outside_test {

using testsupport::ReadBytes;
using testsupport::ReadText;

std::string MediaPath(const std::string& name);
// Damaged media make FFmpeg talk; the tests only need its answers.
void QuietFfmpeg();

class CMemorySource final : public outside_splitters::CByteSource {
public:
    explicit CMemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    int Read(int64_t position, uint8_t* buffer, int size) override;
    int64_t Length() override { return static_cast<int64_t>(bytes_.size()); }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace outside_test
