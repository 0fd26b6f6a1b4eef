// Writes the codec map file: each subtype of the list with the codec number
// of the FFmpeg headers this build uses (the installed library's numbering).
#include <cstdio>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace {
struct Row {
    const char* subtype;
    AVCodecID codec;
};
const Row kRows[] = {
#include "codec_map_rows.inc"
};
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    for (const Row& row : kRows)
        std::fprintf(out, "%s:%d\n", row.subtype, static_cast<int>(row.codec));
    return std::fclose(out) == 0 ? 0 : 1;
}
