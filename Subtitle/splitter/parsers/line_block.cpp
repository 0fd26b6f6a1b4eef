// One line as a block, for the line-oriented formats.
#include "text_parsers.h"

int NextLineBlock(VirtualTimedTextParser* parser, const char* pos, int32_t* remaining,
                  const char** end) {
    if (!pos || !remaining || !end || *remaining <= 0) return 9;
    const char* next = nullptr;
    int empty = 0;
    const int status = parser->NextLine(pos, &next, *remaining, &empty);
    if (status != 0) return status;
    *remaining -= int32_t(next - pos);
    *end = next;
    return 0;
}
