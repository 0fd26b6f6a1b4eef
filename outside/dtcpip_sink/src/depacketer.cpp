// The toy depacketiser.
#include "depacketer.h"

#include <algorithm>
#include <cstring>

#include "dtcpip_sink/dtcpip_sink.h"

namespace {

uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

// Switches between a header state and a payload state that outlive the call, so a frame may be
// split over several calls. On entry *outputLength is the room in output; on return it is the
// count written.
int ToyDepacketer::Depacketize(const uint8_t* input, int inputLength, uint8_t* output,
                               int* outputLength, int* consumed) {
    if (!input || !output || !outputLength || !consumed || inputLength < 0) return DTCP_E_FAILED;
    const int room = *outputLength;
    int in = 0, out = 0;
    for (;;) {
        if (!inPayload_) {
            if (inputLength - in < kDtcpFrameHeader) break;
            const uint8_t* h = input + in;
            if (h[0] != 'D' || h[1] != 'T') return DTCP_E_BAD_FRAME;
            uint32_t payload = BigEndian32(h + 6);
            if (payload > kToyMaxPayload) return DTCP_E_BAD_FRAME;
            frame_ = BigEndian32(h + 2);
            payload_ = payload;
            done_ = 0;
            stream_ = ToyKeystream(key_, frame_);
            in += kDtcpFrameHeader;
            // A frame without payload leaves the header state on, so the next bytes are read as a
            // header.
            inPayload_ = payload_ > 0;
            continue;
        }
        if (inputLength - in < kDtcpBlock) break;
        // A payload of 20 bytes takes two blocks: 16 bytes are kept of the first, 4 of the second.
        int keep = static_cast<int>(std::min<uint32_t>(kDtcpBlock, payload_ - done_));
        // Tested before the block is deciphered: Apply moves the keystream on, so a block that
        // does not fit must stay unconsumed for the next call.
        if (room - out < keep) break;
        uint8_t block[kDtcpBlock];
        std::memcpy(block, input + in, kDtcpBlock);
        stream_.Apply(block);
        // Output never passes input: headers and padding are dropped.
        std::memcpy(output + out, block, static_cast<size_t>(keep));
        out += keep;
        in += kDtcpBlock;
        done_ += kDtcpBlock;
        if (done_ >= payload_) inPayload_ = false;
    }
    *consumed = in;
    *outputLength = out;
    return 0;
}
