/*
 * Names the media types for bitmap subtitle tracks, cuts DVD subtitle units into fixed-size
 * program-stream packs, and carries a track's palette and picture size to the decoder. The
 * settings are parsed from the track's text description into a struct, which is then sent as
 * properties to the filter connected to an output pin. The pack builder is independent of those
 * settings and keeps no state between calls.
 */
#include "subtitle_bitmap.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "subtitle_api/bitmap_interfaces.h"
#include "subtitle_api/media_types.h"

namespace outside_splitters {

namespace {

constexpr size_t kPackHeaderBytes = 14;
constexpr size_t kPesFixedBytes =
    9;  // start code, stream id, length, two flag bytes, header length
constexpr size_t kPtsBytes = 5;
constexpr size_t kPaddingMin = 6;  // a padding packet's start code and length
constexpr uint8_t kSubstream = 0x20;
constexpr LONG kMaxSide = 4096;

// An MPEG-2 pack header with SCR 0.
void PutPackHeader(uint8_t* p) {
    static const uint8_t kHeader[kPackHeaderBytes] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04,
                                                      0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
    std::memcpy(p, kHeader, sizeof kHeader);
}

// Spreads the 33-bit time over five bytes as 3, 15 and 15 bits, each group followed by a marker
// bit of 1. One second, 90000, becomes 21 00 05 BF 21 in hex.
void PutPts(uint8_t* p, uint64_t pts) {
    p[0] = static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E));
    p[1] = static_cast<uint8_t>(pts >> 22);
    p[2] = static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1);
    p[3] = static_cast<uint8_t>(pts >> 7);
    p[4] = static_cast<uint8_t>(((pts << 1) & 0xFE) | 1);
}

void PutU16(uint8_t* p, size_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// Reads a decimal number; false when there is none.
bool ReadNumber(const std::string& s, size_t* at, LONG* out) {
    // Reading stops once the value passes kMaxSide, so long digit runs cannot overflow; the caller
    // must still reject the large value. With no digit, both at and out stay as they were.
    size_t i = *at;
    LONG v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && v <= kMaxSide) v = v * 10 + (s[i++] - '0');
    if (i == *at) return false;
    *at = i;
    *out = v;
    return true;
}

uint8_t Byte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Sixteen "rrggbb" entries separated by commas and spaces.
bool ReadPalette(const std::string& s, size_t at, uint8_t* palette) {
    for (int entry = 0; entry < 16; ++entry) {
        while (at < s.size() && (s[at] == ' ' || s[at] == ',')) ++at;
        uint32_t rgb = 0;
        for (int d = 0; d < 6; ++d, ++at) {
            const int v = at < s.size() ? HexDigit(s[at]) : -1;
            // Entries already converted stay in the palette on failure, so the contents count only
            // when the result is true.
            if (v < 0) return false;
            rgb = rgb << 4 | static_cast<uint32_t>(v);
        }
        const int r = static_cast<int>(rgb >> 16), g = static_cast<int>(rgb >> 8 & 0xFF),
                  b = static_cast<int>(rgb & 0xFF);
        // The inverse of the decoder's SD conversion (full-range BT.601).
        palette[4 * entry] = 0;
        // Integer weights scaled by 256, with 128 added for rounding. Pure red gives Y 77, Cr 256
        // clamped to 255, and Cb 85.
        palette[4 * entry + 1] = Byte((77 * r + 150 * g + 29 * b + 128) >> 8);
        palette[4 * entry + 2] = Byte(((128 * r - 107 * g - 21 * b + 128) >> 8) + 128);  // Cr
        palette[4 * entry + 3] = Byte(((-43 * r - 85 * g + 128 * b + 128) >> 8) + 128);  // Cb
    }
    return true;
}

}  // namespace

bool IsBitmapSubtitle(AVCodecID codec) {
    return codec == AV_CODEC_ID_DVD_SUBTITLE || codec == AV_CODEC_ID_HDMV_PGS_SUBTITLE;
}

bool BuildBitmapSubtitleType(AVCodecID codec, CMediaType* mt) {
    // The type is reset even for a codec that is then refused, so a caller's earlier contents are
    // lost on false.
    mt->InitMediaType();
    if (codec == AV_CODEC_ID_DVD_SUBTITLE) {
        mt->SetType(&MEDIATYPE_DvdSubpicture);
        mt->SetSubtype(&MEDIASUBTYPE_DvdSubpicture);
    } else if (codec == AV_CODEC_ID_HDMV_PGS_SUBTITLE) {
        mt->SetType(&MEDIATYPE_InternalSubtitle);
        mt->SetSubtype(&MEDIASUBTYPE_PGSegments);
    } else {
        return false;
    }
    mt->SetFormatType(&FORMAT_None);
    mt->SetTemporalCompression(FALSE);
    mt->SetVariableSize();
    return true;
}

std::vector<std::vector<uint8_t>> DvdSubpicturePacks(const uint8_t* unit, size_t size, bool hasTime,
                                                     REFERENCE_TIME time) {
    std::vector<std::vector<uint8_t>> packs;
    size_t done = 0;
    while (unit && done < size) {
        const bool first = done == 0;
        // The last byte is the sub-stream id. The header is 10 bytes, or 15 with a time, which
        // leaves room for 2024 or 2019 bytes of the unit.
        const size_t header = kPesFixedBytes + (first && hasTime ? kPtsBytes : 0) + 1;
        const size_t room = kDvdPackBytes - kPackHeaderBytes - header;
        // A timed unit of 5000 bytes is cut into 2019, 2024 and 957. If 2021 bytes remain for a
        // room of 2024, the gap of 3 is too small for padding, so 2018 go now and 3 go in another
        // pack.
        size_t chunk = std::min(room, size - done);
        // What is left after the PES must hold a padding packet.
        if (room - chunk > 0 && room - chunk < kPaddingMin) chunk = room - kPaddingMin;
        std::vector<uint8_t> pack(kDvdPackBytes, 0xFF);
        uint8_t* p = pack.data();
        PutPackHeader(p);
        uint8_t* pes = p + kPackHeaderBytes;
        pes[0] = 0x00;
        pes[1] = 0x00;
        pes[2] = 0x01;
        pes[3] = 0xBD;
        // The length counts what follows the length field itself, hence the 6 bytes taken off.
        PutU16(pes + 4, header - 6 + chunk);
        pes[6] = 0x81;
        pes[7] = first && hasTime ? 0x80 : 0x00;
        pes[8] = first && hasTime ? kPtsBytes : 0;
        // 100 ns units times 9 / 1000 gives 90 kHz ticks, so 10000000 becomes 90000. Times below
        // zero are sent as 0.
        if (first && hasTime)
            PutPts(pes + 9, static_cast<uint64_t>(std::max<REFERENCE_TIME>(time, 0)) * 9 / 1000);
        pes[header - 1] = kSubstream;
        std::memcpy(pes + header, unit + done, chunk);
        const size_t used = kPackHeaderBytes + header + chunk;
        if (used < kDvdPackBytes) {
            uint8_t* pad = p + used;
            pad[0] = 0x00;
            pad[1] = 0x00;
            pad[2] = 0x01;
            pad[3] = 0xBE;
            // The last 957-byte piece above uses 981 bytes of its pack, so the padding length is
            // 1061. A gap of exactly 6 gives length 0.
            PutU16(pad + 4, kDvdPackBytes - used - 6);
        }
        packs.push_back(std::move(pack));
        done += chunk;
    }
    return packs;
}

DvdSubpictureSettings ParseDvdSubpictureSettings(const uint8_t* extradata, size_t size,
                                                 LONG videoWidth, LONG videoHeight) {
    DvdSubpictureSettings s;
    // A video size outside 1 to kMaxSide is ignored and the struct's 720 x 480 stays.
    if (videoWidth > 0 && videoHeight > 0 && videoWidth <= kMaxSide && videoHeight <= kMaxSide) {
        s.width = videoWidth;
        s.height = videoHeight;
    }
    if (!extradata) return s;
    const std::string text(reinterpret_cast<const char*>(extradata), size);
    size_t line = 0;
    while (line < text.size()) {
        size_t end = text.find('\n', line);
        if (end == std::string::npos) end = text.size();
        const std::string l = text.substr(line, end - line);
        LONG w = 0, h = 0;
        size_t at = 5;
        if (l.compare(0, 5, "size:") == 0) {
            while (at < l.size() && l[at] == ' ') ++at;
            // Both numbers must be present and in range before either is stored, so a broken size
            // line keeps the earlier size.
            if (ReadNumber(l, &at, &w) && at < l.size() && l[at] == 'x' &&
                ReadNumber(l, &++at, &h) && w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide) {
                s.width = w;
                s.height = h;
            }
        } else if (l.compare(0, 8, "palette:") == 0) {
            s.hasPalette = ReadPalette(l, 8, s.palette);
        }
        line = end + 1;
    }
    return s;
}

void SendDvdSubpictureSettings(IPin* output, const DvdSubpictureSettings& settings) {
    IPin* peer = nullptr;
    if (!output || FAILED(output->ConnectedTo(&peer)) || !peer) return;
    PIN_INFO info{};
    const HRESULT hr = peer->QueryPinInfo(&info);
    // The peer pin and the filter from QueryPinInfo each come with a reference, released here as
    // soon as the next interface is held.
    peer->Release();
    if (FAILED(hr) || !info.pFilter) return;
    IKsPropertySet* props = nullptr;
    info.pFilter->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&props));
    info.pFilter->Release();
    if (!props) return;
    props->Set(SubPicPropertySet, SUBPIC_PROPERTY_FLUSH, nullptr, 0, nullptr, 0);
    if (settings.hasPalette) {
        // Set takes a non-const pointer, so the constant settings are copied first.
        uint8_t palette[64];
        std::memcpy(palette, settings.palette, sizeof palette);
        props->Set(SubPicPropertySet, SUBPIC_PROPERTY_PALETTE, nullptr, 0, palette, sizeof palette);
    }
    DWORD depth = 2;
    props->Set(SubPicPropertySet, SUBPIC_PROPERTY_PIXEL_DEPTH, nullptr, 0, &depth, 4);
    // Width sits in the low word and height in the high word: 720 x 480 is 0x01E002D0.
    DWORD resolution =
        static_cast<DWORD>(settings.width & 0xFFFF) | static_cast<DWORD>(settings.height) << 16;
    props->Set(SubPicPropertySet, SUBPIC_PROPERTY_SOURCE_RESOLUTION, nullptr, 0, &resolution, 4);
    DWORD decode = 1;
    props->Set(SubPicPropertySet, SUBPIC_PROPERTY_DECODE_FLAG, nullptr, 0, &decode, 4);
    props->Release();
}

}  // namespace outside_splitters
