// The filter data block the mapper stores with each filter (little-endian):
//   u32 version (2), u32 merit, u32 pin count, u32 reserved (0), then per pin
//   u32 flags, u32 instances, u32 type count, u32 medium count, 16-byte pin
//   category (zeros: none), the types (major and subtype, 32 bytes each) and
//   the mediums (24 bytes each).
#pragma once

#include <vector>

#include "dshow/mapper.h"

namespace dshow_rt {

struct PinData {
    DWORD flags = 0;
    DWORD instances = 0;
    GUID category{};
    std::vector<GUID> types;  // major, subtype pairs
    std::vector<REGPINMEDIUM> mediums;
};

struct FilterData {
    DWORD merit = 0;
    std::vector<PinData> pins;
};

// Builds the block from a version 1 or 2 description; false for another version.
bool EncodeFilterData(const REGFILTER2& rf, std::vector<BYTE>* out);
// Reads a block; false when it is short or its counts run past its end.
bool DecodeFilterData(const BYTE* data, size_t size, FilterData* out);

// Whether one requested (major, subtype) pair matches a registered one.
bool TypesMatch(const GUID* requested, const GUID* registered, bool exact);

}  // namespace dshow_rt
