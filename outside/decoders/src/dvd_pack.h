// DVD packs as a source hands them on (MEDIATYPE_DVD_ENCRYPTED_PACK): one
// 2048-byte program-stream pack per sample, the elementary stream inside its
// PES packet.
#pragma once

#include <cstddef>
#include <cstdint>

namespace outside_decoders {

// The elementary-stream bytes of the pack's first video, MPEG audio or
// private-stream-1 packet (the sub-stream header of the latter skipped);
// false when the pack holds none or its lengths do not fit.
bool DvdPackPayload(const uint8_t* pack, size_t size, const uint8_t** payload, size_t* payloadSize);

}  // namespace outside_decoders
