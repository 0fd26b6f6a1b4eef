// The outside video and audio decoders: their classes, control interfaces,
// parameter codes and the records the player hands them. Records keep their
// field order; pointer slots are pointer-sized.
#pragma once

#include "dshow/dshow.h"

// Classes.
RAVO_DEFINE_GUID(CLSID_VelquinVideoDecoder, 0xB793E9A8, 0xC53E, 0x4845, 0x9D, 0xE9, 0xC3, 0x23,
                 0x26, 0xEA, 0xCC, 0xAD);
RAVO_DEFINE_GUID(CLSID_VelquinH265Decoder, 0x658C5E1C, 0x58E1, 0x43CA, 0x9D, 0x10, 0x13, 0x73, 0x5D,
                 0x46, 0x55, 0x76);
RAVO_DEFINE_GUID(CLSID_VelquinAudioDecoder, 0x1A89085B, 0xB654, 0x4ED8, 0x88, 0x31, 0x5A, 0xC6,
                 0x29, 0xA0, 0x5F, 0xF5);
RAVO_DEFINE_GUID(CLSID_MpegAudioDecoder, 0x4A2286E0, 0x7BEF, 0x11CE, 0x9B, 0xD9, 0x00, 0x00, 0xE2,
                 0x02, 0x59, 0x9C);

// The type-specific flags of a compressed audio sample: the low 16 bits
// count the samples at the end of its sound that are padding, not sound.
enum : DWORD { AUDIO_SAMPLE_END_PADDING_MASK = 0xFFFF };

// Video decoder parameter codes (IVideoDecoderControl::SetParameter).
enum VideoDecoderParam : DWORD {
    VDPARAM_INIT = 0x1000002,
    VDPARAM_ASPECT = 0x1000064,
    VDPARAM_LOGOS = 0x1000065,
    VDPARAM_MOSAICS = 0x1000066,
    VDPARAM_CUT_IMAGES = 0x1000067,
    VDPARAM_MASKOUT = 0x1000068,
    VDPARAM_TRIMOUT = 0x1000069,
    VDPARAM_BLACK_MARGIN = 0x100006A,
    VDPARAM_LAST_SAMPLE = 0x100006C,
    VDPARAM_FRAME_DURATION = 0x100006D,
    VDPARAM_TEXT_RENDER = 0x100006F,
    VDPARAM_TEXT_OVERLAYS = 0x1000070,
};

struct VDAspectRecord {
    INT32 aspectX;
    INT32 aspectY;
    INT32 operate;
    INT32 fillColour;
};
static_assert(sizeof(VDAspectRecord) == 16);

struct VDLogoNode {
    const BYTE* data;
    INT32 size;
    INT32 type;  // 1 BMP, 2 PNG, 3 GIF, 4 JPEG, 5 TIFF
    INT32 x, y, width, height;
    INT32 alpha;
    const WCHAR* url;
    VDLogoNode* next;
};

struct VDMosaicNode {
    INT32 x, y, width, height;
    INT32 density;
    VDMosaicNode* next;
    INT32 style;
    INT32 begin, end;
};

struct VDTimedImageNode {
    const BYTE* data;
    INT32 size;
    INT32 type;
    INT32 x, y, width, height;
    INT32 alpha;
    INT32 startMs, endMs;
    VDTimedImageNode* next;
};

struct VDMaskoutRecord {
    INT32 left, top, width, height;
    INT32 alpha;
    INT32 colour;
    INT32 opaque;
};
static_assert(sizeof(VDMaskoutRecord) == 28);

struct VDTrimRecord {
    INT32 left, top, width, height;
};
static_assert(sizeof(VDTrimRecord) == 16);

struct VDMarginRecord {
    INT32 left, top, right, bottom;
    INT32 fillColour;
};
static_assert(sizeof(VDMarginRecord) == 20);

struct VDTextOverlayNode {
    const char* text;
    INT32 textLength;  // bytes with the terminator
    const char* fontName;
    INT32 fontNameLength;
    INT32 fontSize, fontColour, fontAlpha;
    INT32 backColour, backAlpha;
    INT32 x, y, width, height;
    INT32 destWidth, destHeight;
    INT32 startTime, endTime;
    VDTextOverlayNode* next;
};

interface IVideoDecoderControl : public IUnknown {
    STDMETHOD(SetParameter)(DWORD code, void* in, void* out) PURE;
};
RAVO_DECLARE_IID(IVideoDecoderControl, 0xED5E2A83, 0x6B16, 0x49DB, 0xB0, 0x04, 0x94, 0x89, 0x31,
                 0xB3, 0x3B, 0x63);

// Slot 2 gives the output picture's description (null before a connection);
// slot 7 takes an option word (the player sends 0xFFFC).
interface IVideoDecoderInfo : public IUnknown {
    STDMETHOD(GetCodecId)(INT32* codecId) PURE;
    STDMETHOD_(const VIDEOINFOHEADER2*, GetVideoInfo)() PURE;
    STDMETHOD(GetFrameCounts)(LONGLONG* decoded, LONGLONG* delivered) PURE;
    STDMETHOD(GetInputType)(AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(GetLastFrameTime)(REFERENCE_TIME* start) PURE;
    STDMETHOD(GetNotifyCount)(LONG* count) PURE;
    STDMETHOD(SetOption)(DWORD option) PURE;
};
RAVO_DECLARE_IID(IVideoDecoderInfo, 0xD7044DAE, 0xE4E3, 0x4633, 0x89, 0xDF, 0x39, 0xE7, 0x38, 0x22,
                 0xCC, 0xAD);

// A disc source calls the first operation at a title change.
interface VideoDecoderNotify : public IUnknown {
    STDMETHOD(TitleChanged)() PURE;
};
RAVO_DECLARE_IID(VideoDecoderNotify, 0x871EB6F3, 0x8B95, 0x465B, 0x8A, 0x05, 0x7B, 0x61, 0x62, 0x4F,
                 0x12, 0xAC);

// One record of the video decoder's parameter journal: the code, whether an
// in pointer came, how many nodes its list held, and the first record's
// 32-bit fields (pointer slots read as 0).
struct VDJournalEntry {
    DWORD code;
    BOOL hadInput;
    INT32 nodeCount;
    INT32 fields[18];
    INT32 fieldCount;
};

interface IVideoDecoderJournal : public IUnknown {
    STDMETHOD(GetEntryCount)(LONG* count) PURE;
    STDMETHOD(GetEntry)(LONG index, VDJournalEntry* entry) PURE;
};
RAVO_DECLARE_IID(IVideoDecoderJournal, 0x3B0C6E51, 0x7A0D, 0x4C8E, 0x9E, 0x1A, 0x52, 0x84, 0x0F,
                 0x61, 0xD2, 0x07);

// Slot 1 takes an option word (the player sends 17); slot 102 fills the
// channel count and up to eight channel peaks in dB (-100 for silence) of
// the last delivered audio.
// Slots 2 to 101, unused: X(n) for each.
// clang-format off
#define RAVO_AUDIO_DECODER_RESERVED_SLOTS(X) \
    X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) \
    X(12) X(13) X(14) X(15) X(16) X(17) X(18) X(19) X(20) X(21) \
    X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(30) X(31) \
    X(32) X(33) X(34) X(35) X(36) X(37) X(38) X(39) X(40) X(41) \
    X(42) X(43) X(44) X(45) X(46) X(47) X(48) X(49) X(50) X(51) \
    X(52) X(53) X(54) X(55) X(56) X(57) X(58) X(59) X(60) X(61) \
    X(62) X(63) X(64) X(65) X(66) X(67) X(68) X(69) X(70) X(71) \
    X(72) X(73) X(74) X(75) X(76) X(77) X(78) X(79) X(80) X(81) \
    X(82) X(83) X(84) X(85) X(86) X(87) X(88) X(89) X(90) X(91) \
    X(92) X(93) X(94) X(95) X(96) X(97) X(98) X(99) X(100) X(101)
// clang-format on
#define RAVO_AUDIO_DECODER_PURE_SLOT(n) STDMETHOD(Reserved##n)() PURE;

enum { AUDIO_DECODER_MAX_LEVELS = 8 };

interface IAudioDecoderControl : public IUnknown {
    STDMETHOD(SetOption)(DWORD option) PURE;  // slot 1
    RAVO_AUDIO_DECODER_RESERVED_SLOTS(RAVO_AUDIO_DECODER_PURE_SLOT)
    STDMETHOD(GetSoundLevel)(INT32* count, INT32* levels) PURE;  // slot 102
};
RAVO_DECLARE_IID(IAudioDecoderControl, 0x4B20259C, 0xC92E, 0x43EE, 0x87, 0xDC, 0x12, 0x7A, 0xDA,
                 0x47, 0x96, 0xBC);
