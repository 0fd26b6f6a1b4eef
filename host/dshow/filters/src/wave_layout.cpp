/*
 * Walks the chunks of a RIFF/WAVE file through a caller's read function until the data chunk, and
 * fills a WaveLayout from what it finds. The fmt chunk is checked and normalised by CheckFormat
 * first, so the block size and byte rate taken from it are nonzero. On failure the output may be
 * partly filled.
 */
#include "wave_layout.h"

#include <cstring>

namespace {

constexpr int kMaxChunks = 4096;
constexpr DWORD kMaxFormatSize = 4096;
constexpr WORD kMaxChannels = 64;

DWORD Le32(const BYTE* p) {
    // The top byte is widened before its shift so that it cannot land in the sign bit of an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
}
WORD Le16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

// Wave subtypes differ from the PCM one only in the first GUID field, so tag 1 gives
// MEDIASUBTYPE_PCM itself and tag 3 the IEEE float subtype.
GUID TagSubtype(WORD tag) {
    GUID g = MEDIASUBTYPE_PCM;
    g.Data1 = tag;
    return g;
}

// The subtype and a checked format; false when the format cannot play.
bool CheckFormat(std::vector<BYTE>& fmt, GUID* subtype) {
    if (fmt.size() < 16) return false;
    // A 16-byte chunk has no cbSize; the zeros added here supply it.
    if (fmt.size() < sizeof(WAVEFORMATEX)) fmt.resize(sizeof(WAVEFORMATEX), 0);
    WORD tag = Le16(&fmt[0]);
    const WORD channels = Le16(&fmt[2]);
    const DWORD rate = Le32(&fmt[4]);
    const DWORD bytesPerSecond = Le32(&fmt[8]);
    const WORD blockAlign = Le16(&fmt[12]);
    const WORD bits = Le16(&fmt[14]);
    if (channels == 0 || channels > kMaxChannels || rate == 0 || bytesPerSecond == 0 ||
        blockAlign == 0)
        return false;
    // cbSize never claims more than the chunk holds.
    const WORD extra = static_cast<WORD>(fmt.size() - sizeof(WAVEFORMATEX));
    // A 40-byte chunk holds 22 extra bytes, so a claimed 100 is cut to 22, just enough for the
    // SubFormat read below.
    WORD cbSize = Le16(&fmt[16]);
    if (fmt.size() == 16 || cbSize > extra) cbSize = extra;
    fmt[16] = static_cast<BYTE>(cbSize);
    fmt[17] = static_cast<BYTE>(cbSize >> 8);
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        // Without its extension the tag means plain PCM.
        tag = WAVE_FORMAT_PCM;
        if (cbSize >= 22)
            std::memcpy(subtype, &fmt[offsetof(WAVEFORMATEXTENSIBLE, SubFormat)], sizeof(GUID));
        else
            *subtype = MEDIASUBTYPE_PCM;
    } else {
        *subtype = TagSubtype(tag);
    }
    if (*subtype == MEDIASUBTYPE_PCM || *subtype == MEDIASUBTYPE_IEEE_FLOAT) {
        // Bits round up to whole bytes: 20-bit stereo needs a block of 6, 16-bit stereo one of 4,
        // and at 44100 Hz the latter must declare 176400 bytes per second.
        if (bits == 0 || bits > 64 || blockAlign != channels * ((bits + 7) / 8)) return false;
        if (bytesPerSecond != static_cast<DWORD>(rate * blockAlign)) return false;
    }
    return true;
}

}  // namespace

HRESULT ParseWaveLayout(const WaveReadFn& read, LONGLONG fileSize, WaveLayout* out) {
    BYTE head[12];
    if (fileSize < 12 || !read(0, 12, head) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return VFW_E_INVALID_FILE_FORMAT;
    bool haveFormat = false;
    LONGLONG pos = 12;
    for (int i = 0; i < kMaxChunks && pos + 8 <= fileSize; ++i) {
        BYTE chunk[8];
        if (!read(pos, 8, chunk)) break;
        const LONGLONG size = Le32(chunk + 4);
        const LONGLONG body = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // Bounds the resize below as well as the read.
            if (size < 16 || size > kMaxFormatSize || body + size > fileSize)
                return VFW_E_INVALID_FILE_FORMAT;
            out->format.resize(static_cast<size_t>(size));
            if (!read(body, static_cast<LONG>(size), out->format.data()) ||
                !CheckFormat(out->format, &out->subtype))
                return VFW_E_INVALID_FILE_FORMAT;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The block size comes from the format, so fmt has to precede data.
            if (!haveFormat) return VFW_E_INVALID_FILE_FORMAT;
            out->blockAlign = Le16(&out->format[12]);
            out->bytesPerSecond = Le32(&out->format[8]);
            out->dataOffset = body;
            // A size past the end (truncated or still being written) ends at the end.
            const LONGLONG available = fileSize - body;
            // A size of 0 also means up to the file's end. With 1002 bytes left and 4-byte blocks,
            // dataSize becomes 1000.
            const LONGLONG data = (size == 0 || size > available) ? available : size;
            out->dataSize = data - data % out->blockAlign;
            return out->dataSize > 0 ? S_OK : VFW_E_INVALID_FILE_FORMAT;
        }
        // Chunks start on even offsets: a 5-byte body is followed by one pad byte.
        pos = body + size + (size & 1);
    }
    return VFW_E_INVALID_FILE_FORMAT;
}
