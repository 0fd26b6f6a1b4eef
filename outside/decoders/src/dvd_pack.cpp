/*
 * Walks the packets of one MPEG program stream pack and points the caller at the payload of the
 * first audio, video or private-stream-1 packet. Nothing is copied, so the result lives only as
 * long as the pack, and the outputs are written only on success.
 */
#include "dvd_pack.h"

namespace outside_decoders {

namespace {

enum StreamId : uint8_t {
    kSystemHeader = 0xBB,
    kPrivateStream1 = 0xBD,
    kPaddingStream = 0xBE,
    kPrivateStream2 = 0xBF,
};

// Bytes before the audio of a private-stream-1 sub-stream.
size_t SubstreamHeader(uint8_t id) {
    if (id >= 0x20 && id <= 0x3F) return 1;  // sub-picture
    if (id >= 0x80 && id <= 0x9F) return 4;  // AC-3, DTS, SDDS
    if (id >= 0xA0 && id <= 0xA7) return 7;  // LPCM
    return 0;
}

}  // namespace

bool DvdPackPayload(const uint8_t* pack, size_t size, const uint8_t** payload,
                    size_t* payloadSize) {
    if (!pack || size < 14 || pack[0] || pack[1] || pack[2] != 1 || pack[3] != 0xBA) return false;
    // The low three bits count stuffing bytes after the 14-byte header: 0xFA puts the first packet
    // at 16.
    size_t at = 14 + (pack[13] & 7);
    while (at + 6 <= size) {
        if (pack[at] || pack[at + 1] || pack[at + 2] != 1) return false;
        const uint8_t id = pack[at + 3];
        const size_t length = size_t(pack[at + 4]) << 8 | pack[at + 5];
        const size_t end = at + 6 + length;
        if (end > size) return false;
        const bool elementary = id == kPrivateStream1 || (id >= 0xC0 && id <= 0xEF);
        if (id == kSystemHeader || id == kPaddingStream || id == kPrivateStream2 || !elementary) {
            at = end;
            continue;
        }
        if (length < 3) return false;
        // Nine fixed bytes come first, then as many as the ninth states: a value of 5 starts the
        // payload 14 bytes into the packet.
        size_t start = at + 9 + pack[at + 8];
        if (start > end) return false;
        if (id == kPrivateStream1) {
            if (start >= end) return false;
            const size_t skip = SubstreamHeader(pack[start]);
            // A sub-stream id outside the known ranges gives 0 and is refused. A header that
            // exactly fills the packet passes with an empty payload.
            if (!skip || skip > end - start) return false;
            start += skip;
        }
        *payload = pack + start;
        *payloadSize = end - start;
        return true;
    }
    return false;
}

}  // namespace outside_decoders
