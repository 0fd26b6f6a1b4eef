// make_layer1 OUT RATE MODE EXT CRC BITRATE_INDEX FRAMES SEED
// MODE is s, j, d or m. Writes a Layer I stream for the media fixture.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "layer1_writer.h"

int main(int argc, char** argv) {
    if (argc != 9) {
        std::fprintf(stderr,
                     "usage: make_layer1 OUT RATE MODE EXT CRC BITRATE_INDEX FRAMES SEED\n");
        return 2;
    }
    soundcore_test::Layer1Options o;
    o.sampleRate = std::atoi(argv[2]);
    const char* modes = "sjdm";
    const char* mode = std::strchr(modes, argv[3][0]);
    if (!mode || !argv[3][0]) return 2;
    o.mode = int(mode - modes);
    o.modeExtension = std::atoi(argv[4]);
    o.crc = std::atoi(argv[5]) != 0;
    o.bitrateIndex = std::atoi(argv[6]);
    o.frames = std::atoi(argv[7]);
    o.seed = uint32_t(std::strtoul(argv[8], nullptr, 10));
    const auto bytes = soundcore_test::WriteLayer1Stream(o);
    FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return 1;
    return std::fclose(f) == 0 ? 0 : 1;
}
