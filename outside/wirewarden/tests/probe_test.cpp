// The first-bytes probe: the kinds it has always told stay, the container
// table behind them gives the player's kinds, then AMR, HEVC and images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wirewarden/probe.h"
#include "wirewarden/wirewarden.h"

using namespace std::string_literals;

namespace {

// Puts lead at offset at in a buffer of at least size bytes. The filler is 0xAB and not zero, so
// that no zero bytes appear beyond the ones a case asks for.
std::vector<BYTE> Bytes(const std::string& lead, size_t size = 32, size_t at = 0) {
    std::vector<BYTE> b(std::max(size, at + lead.size()), 0xAB);
    std::copy(lead.begin(), lead.end(), b.begin() + static_cast<long>(at));
    return b;
}

std::vector<BYTE> Transport(size_t packet, size_t skip) {
    // 900 bytes hold five sync bytes at 188: 0, 188, 376, 564 and 752, or with 100 bytes of junk
    // 100, 288, 476, 664 and 852.
    std::vector<BYTE> b(900, 0);
    for (size_t p = skip; p < b.size(); p += packet) b[p] = 0x47;
    return b;
}

TEST(Probe, FirstBytesGiveThePlayersMediaKind) {
    // The explicit length keeps the zero bytes; without it the string would end at the first one,
    // for dvrms after two bytes. The s suffix does the same for the table's literals.
    const std::string mxf("\x06\x0E\x2B\x34\x02\x05\x01\x7F\x0D\x01\x02\x01\x01\x02\x00\x00", 16);
    const std::string dvrms("\xB7\xD8\x00\x20\x37\x49\xDA\x11\xA6\x4E\x00\x07\xE9\x5E\xAD\x8D", 16);
    // Some cases are near misses that must stay unknown: a RIFF file of another form, an H.264
    // unit behind the same start code as the HEVC one, and "FL", a two-byte buffer that stops
    // short of the FLV mark.
    struct Case {
        const char* name;
        std::vector<BYTE> data;
        int kind, sub;
    } cases[] = {
        {"wave", Bytes("RIFF\1\0\0\0WAVE"s), SMI_KIND_WAVE, 0},
        {"avi", Bytes("RIFF\1\0\0\0AVI "s), SMI_KIND_AVI, 0},
        {"other riff", Bytes("RIFF\1\0\0\0CDXA"s), 0, 0},
        {"asf", Bytes("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"s),
         SMI_KIND_ASF, 0},
        {"ts 188", Transport(188, 0), SMI_KIND_MPEG2, SMI_SUBKIND_TS_188},
        {"ts 188 after junk", Transport(188, 100), 257, 106},
        {"mp4",
         Bytes("\0\0\0\x20"
               "ftypisom"s),
         264, 0},
        {"mov",
         Bytes("\0\0\0\x20"
               "moov"s),
         259, 0},
        {"matroska", Bytes("\x1A\x45\xDF\xA3"s), 270, 0},
        {"flv", Bytes("FLV\1"s), 1025, 0},
        {"mp3 with a tag", Bytes("ID3\4"s), 2, 0},
        {"playlist", Bytes("\r\n #EXTM3U\n"s), 1280, 6},
        {"mxf", Bytes(mxf), 276, 0},
        {"dvr-ms", Bytes(dvrms), 274, 0},
        {"ogg", Bytes("OggS"s), 269, 0},
        {"flac", Bytes("fLaC"s), 271, 0},
        {"amr", Bytes("#!AMR\n"s), 11, 0},
        {"hevc", Bytes(std::string("\0\0\0\1\x40\x01", 6)), 277, 0},
        {"h264 is not hevc", Bytes(std::string("\0\0\0\1\x67\x42", 6)), 0, 0},
        {"png", Bytes("\x89PNG\r\n"s), 261, 0},
        {"jpeg", Bytes("\xFF\xD8\xFF\xE0\0\x10JFIF"s), 261, 0},
        {"gif", Bytes("GIF89a"s), 261, 0},
        {"short", Bytes("FL"s, 2), 0, 0},
        {"nothing known", Bytes("hello"s), 0, 0},
        {"empty", {}, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting at -1 catches a probe that leaves its outputs unset where 0 is expected.
        int kind = -1, sub = -1;
        wirewarden::ProbeMediaKind(c.data.data(), c.data.size(), &kind, &sub);
        EXPECT_EQ(c.kind, kind) << c.name;
        EXPECT_EQ(c.sub, sub) << c.name;
    }
}

}  // namespace
