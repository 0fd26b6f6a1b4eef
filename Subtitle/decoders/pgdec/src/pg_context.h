// The decoder context and the records kept per epoch.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "pgdec/pg_decoder.h"

namespace pgdec {

enum CompositionState : uint8_t {
    kNormalCase = 0x00,
    kAcquisitionPoint = 0x40,
    kEpochStart = 0x80,
};

enum ObjectFlags : uint8_t { kCropped = 0x80, kForcedOn = 0x40 };

enum SegmentType : uint8_t { kPDS = 0x14, kODS = 0x15, kPCS = 0x16, kWDS = 0x17, kEND = 0x80 };

struct CompositionObject {
    uint16_t object_id = 0;
    uint8_t window_id = 0, flags = 0;
    uint16_t x = 0, y = 0;
    uint16_t crop_x = 0, crop_y = 0, crop_width = 0, crop_height = 0;
};

struct Composition {
    uint16_t segment_length = 0;
    uint16_t video_width = 0, video_height = 0;
    uint8_t frame_rate = 0;
    uint16_t composition_number = 0;
    uint8_t state = 0;
    bool palette_update = false;
    uint8_t palette_id = 0;
    std::vector<CompositionObject> objects;
    uint64_t decoding_time = 0, PCS_PTS = 0;
};

struct Window {
    uint8_t id = 0;
    uint16_t x = 0, y = 0, width = 0, height = 0;
};

struct WindowSet {
    std::vector<Window> windows;
    uint64_t decoding_time = 0, presentation_time = 0;
    int display_set = -1;
};

struct Palette {
    uint8_t id = 0, version = 0;
    uint32_t argb[256] = {};
    uint64_t decoding_time = 0, presentation_time = 0;
    int display_set = -1;
};

struct Object {
    uint16_t object_id = 0;
    uint8_t object_version_number = 0;
    uint32_t capacity = 0;
    uint16_t width = 0, height = 0;
    std::vector<uint8_t> data;  // run-length data so far
    uint64_t presentation_time = 0, decoding_time = 0;
    int display_set = -1;
};

constexpr size_t kElementaryBytes = 0x100004;

}  // namespace pgdec

struct PGContext {
    std::mutex mu;
    std::vector<uint8_t> eb;  // elementary buffer, kElementaryBytes
    size_t fill = 0;
    // Transport state: the PES being gathered has begun at a unit start;
    // the last continuity counter seen (-1 none).
    bool pesOpen = false;
    int lastCc = -1;

    std::vector<pgdec::Composition> pcs_list;
    std::vector<pgdec::WindowSet> wds_list;
    std::vector<pgdec::Palette> pds_list;
    std::vector<pgdec::Object> object_data_list;
    int displaySet = -1;
    int end_DisplaySet_number = -1;
    bool show_PG_flag = true;
    PGLogCallback log = nullptr;
    std::vector<uint8_t> indices;  // drawing scratch
};

namespace pgdec {

void Log(PGContext* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Reset(PGContext* ctx);
// One segment (type byte, 16-bit length, body) of exactly `bytes` bytes;
// onTransport and now steer the epoch-start reset.
int ParseSegment(PGContext* ctx, const uint8_t* seg, size_t bytes, uint64_t pts, uint64_t dts,
                 bool onTransport, uint64_t now, int* kind);
// HDMV PG run-length data into width x height indices (zero where unwritten).
void DecodeRle(const uint8_t* data, size_t bytes, int width, int height, uint8_t* indices);

}  // namespace pgdec
