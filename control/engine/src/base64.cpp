// Base64 with the standard alphabet and a CR LF after every 76 characters.
#include "plovexengine/services.h"

namespace {
// Nineteen groups of four characters make up one 76-character line.
constexpr int kGroupsPerLine = 19;
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}  // namespace

int Base64Encode(const void* data, int count, char* out) {
    if (count <= 0) return 0;
    // Rounds up to whole groups, so 4 bytes count as 2 groups, or 8 characters. The 64-bit
    // arithmetic keeps count + 2 and the product from overflowing.
    long long chars = 4LL * ((count + 2LL) / 3);
    // A null out only asks for the buffer size, terminator included: 57 bytes give 76 + 2 + 1 =
    // 79.
    if (!out) return static_cast<int>(chars + 2 * (chars / 76) + 1);
    if (!data) {
        out[0] = 0;
        return 0;
    }
    const auto* in = static_cast<const unsigned char*>(data);
    int o = 0, groups = 0, i = 0;
    for (; i + 3 <= count; i += 3) {
        unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out[o++] = kAlphabet[v >> 18];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = kAlphabet[(v >> 6) & 63];
        out[o++] = kAlphabet[v & 63];
        if (++groups == kGroupsPerLine) {
            out[o++] = '\r';
            out[o++] = '\n';
            groups = 0;
        }
    }
    int rest = count - i;
    // One left-over byte gives two characters and "==", two give three characters and "=". No line
    // break follows this group.
    if (rest) {
        unsigned v = in[i] << 16;
        if (rest == 2) v |= in[i + 1] << 8;
        out[o++] = kAlphabet[v >> 18];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out[o++] = '=';
    }
    out[o] = 0;
    return o;
}
