// What the splitter knows of its stream: AMR-NB recognition and frame
// tables, the LPCM layout, the time of a byte and the byte of a time, the
// output media type and the LPCM byte swap. No COM; the filter and the tests
// use it.
#pragma once

#include "baseclasses/mtype.h"
#include "speechdemux/speechdemux.h"

namespace speechdemux {

constexpr BYTE kAmrMagic[6] = {0x23, 0x21, 0x41, 0x4D, 0x52, 0x0A};  // "#!AMR\n"
constexpr LONGLONG kAmrDataStart = sizeof(kAmrMagic);
constexpr int kAmrSpeechTypes = 8;  // frame types 0..7 carry speech
// Every AMR-NB frame lasts 20 ms.
constexpr REFERENCE_TIME kAmrFrameTime = 200000;
constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;

// Bytes of an AMR-NB frame of type ft (header byte included); 0 for the
// types that carry nothing.
DWORD AmrFrameSize(int ft);
// The nominal bit rate of a speech frame type (0..7).
DWORD AmrNominalRate(int ft);
// The frame type of a first frame header (quality bit set, padding 0, a
// speech type); -1 for any other byte.
int AmrSpeechFrameType(BYTE header);

struct SpeechFormat {
    AmrPcmMode mode = kAmrPcmModeNone;
    WORD channels = 0;
    WORD bits = 0;
    DWORD rate = 0;
    // Bits per second the times are computed with: AMR-NB the file's own
    // (frame size x 8 per 20 ms), LPCM channels x bits x rate.
    LONGLONG bitRate = 0;
    DWORD frameSize = 0;  // AMR-NB
    LONGLONG total = 0;   // bytes
    REFERENCE_TIME duration = 0;

    LONGLONG DataStart() const { return mode == kAmrPcmModeAmr ? kAmrDataStart : 0; }
    // Bytes a seek aligns to: an AMR frame, or one sample of every channel.
    LONGLONG Alignment() const;
    // The time of a byte offset, counted from the first data byte.
    REFERENCE_TIME TimeOfByte(LONGLONG position) const;
    // The aligned byte a seek to t starts reading at (within the data).
    LONGLONG ByteOfTime(REFERENCE_TIME t) const;
};

// AMR-NB from the first seven bytes of a file of total bytes; false when
// they are not the magic and a speech frame header.
bool RecognizeAmr(const BYTE* head, LONG length, LONGLONG total, SpeechFormat* format);
// LPCM from SetMode's record; false for a record with a zero or negative
// field.
bool DescribeLpcm(const AmrPcmFormat& record, LONGLONG total, SpeechFormat* format);

// The output type: the AMR subtype (tag 0x55 kept) or PCM, with an 18-byte
// WAVEFORMATEX of the decoded audio.
HRESULT BuildOutputType(const SpeechFormat& format, CMediaType* mt);

// Big-endian LPCM to little-endian in place, by sample width (16, 24 or 32
// bits; other widths unchanged). A trailing partial sample is left.
void SwapToLittleEndian(BYTE* data, LONG length, int bits);

}  // namespace speechdemux
