// The bitmap subtitle decoders' filter classes, media types, property set
// and control interfaces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dshow/dshow.h"

RAVO_DEFINE_GUID(CLSID_Bdgraphics, 0x64E9892F, 0xECFE, 0x4E7C, 0x8E, 0x76, 0xEA, 0x33, 0x40, 0x3D,
                 0x78, 0x03);
RAVO_DEFINE_GUID(CLSID_SubPicFilter, 0x0A41A845, 0xBA74, 0x469E, 0x8C, 0x66, 0xE6, 0x7F, 0xF2, 0xC3,
                 0x3B, 0x72);

// One 192-byte source packet per sample, as the Blu-ray source delivers.
RAVO_DEFINE_GUID(MEDIASUBTYPE_PGStream192, 0xEA77523F, 0x27F5, 0x4B0F, 0x8A, 0x24, 0x8E, 0x76, 0x56,
                 0xD0, 0xDA, 0xF5);
// Ours: whole 188-byte transport packets.
RAVO_DEFINE_GUID(MEDIASUBTYPE_PGStream188, 0x5B1E6C30, 0x7F3A, 0x4C8E, 0x9D, 0x42, 0x1A, 0x6B, 0x30,
                 0xE5, 0x77, 0xC1);
// Ours: whole segments (type, 16-bit length, body) under MEDIATYPE_InternalSubtitle.
RAVO_DEFINE_GUID(MEDIASUBTYPE_PGSegments, 0x5B1E6C31, 0x7F3A, 0x4C8E, 0x9D, 0x42, 0x1A, 0x6B, 0x30,
                 0xE5, 0x77, 0xC1);
// One whole 2048-byte program-stream pack per sample, as the DVD source delivers.
RAVO_DEFINE_GUID(MEDIATYPE_DvdSubpicture, 0x32718ADB, 0xCFAC, 0x40D5, 0xAD, 0x15, 0xC6, 0x80, 0x28,
                 0xCE, 0xBD, 0xCB);
RAVO_DEFINE_GUID(MEDIASUBTYPE_DvdSubpicture, 0x57A52BCC, 0x98A4, 0x47DA, 0xAE, 0x44, 0xC2, 0xAF,
                 0xB9, 0xD3, 0xF8, 0x34);
// Ours: one whole HD DVD sub-picture unit per sample under
// MEDIATYPE_InternalSubtitle; its format block is HdDvdSubpictureFormat.
RAVO_DEFINE_GUID(MEDIASUBTYPE_HdDvdSubpicture, 0x5B1E6C32, 0x7F3A, 0x4C8E, 0x9D, 0x42, 0x1A, 0x6B,
                 0x30, 0xE5, 0x77, 0xC1);
RAVO_DEFINE_GUID(FORMAT_HdDvdSubpicture, 0x5B1E6C33, 0x7F3A, 0x4C8E, 0x9D, 0x42, 0x1A, 0x6B, 0x30,
                 0xE5, 0x77, 0xC1);

// The 80-byte format block of an HD DVD sub-picture connection.
struct HdDvdSubpictureFormat {
    uint8_t palette[16][4];            // {0, R, G, B}
    int32_t left, top, right, bottom;  // the source picture; low 16 bits used
};
static_assert(sizeof(HdDvdSubpictureFormat) == 80 && offsetof(HdDvdSubpictureFormat, left) == 64);

RAVO_DEFINE_GUID(SubPicPropertySet, 0x18EFB7DC, 0x4A21, 0x4EF9, 0xA9, 0xCB, 0x19, 0x66, 0x9B, 0x8D,
                 0xB8, 0x36);

enum SubPicPropertyId : DWORD {
    AM_PROPERTY_HDDVDSUBPIC_COMPOSIT_ON = 1,
    SUBPIC_PROPERTY_PALETTE = 2,
    SUBPIC_PROPERTY_PIXEL_DEPTH = 3,
    SUBPIC_PROPERTY_HLI = 4,
    SUBPIC_PROPERTY_SOURCE_RESOLUTION = 5,
    SUBPIC_PROPERTY_DECODE_FLAG = 6,
    SUBPIC_PROPERTY_FLUSH = 7,
};

// SUBPIC_PROPERTY_HLI carries the 1308-byte highlight block the
// sub-picture library reads (SubPicReadHLI).

// What IPGControl::GetDisplayInfo writes.
struct PGDisplayInfo {
    uint16_t width, height;
    uint8_t reserved[32];  // always zero
};
static_assert(sizeof(PGDisplayInfo) == 36);

interface IPGControl : public IUnknown {
    STDMETHOD(SetShowPGFlag)(INT flag) PURE;
    STDMETHOD(GetDisplayInfo)(PGDisplayInfo* info) PURE;
    STDMETHOD(PausePresenter)() PURE;
    STDMETHOD(ResumePresenter)() PURE;
    STDMETHOD(SetPresenterStopped)(INT flag) PURE;
};
RAVO_DECLARE_IID(IPGControl, 0x85410721, 0xC877, 0x4DF8, 0xAD, 0xA5, 0xE8, 0x04, 0x7F, 0xCB, 0x60,
                 0x97);

// The rectangle last shown, as ISubPicFilterParam hands it out.
struct SubPicDrawRectInfo {
    uint16_t width, height;  // the source picture
    int32_t left, top, right, bottom;
};
static_assert(sizeof(SubPicDrawRectInfo) == 20);

interface ISubPicFilterParam : public IUnknown {
    STDMETHOD(GetDrawRectInfo)(SubPicDrawRectInfo* info) PURE;
};
RAVO_DECLARE_IID(ISubPicFilterParam, 0x3B3B4474, 0x6BD7, 0x4097, 0x8B, 0xE1, 0xB1, 0x5C, 0x92, 0xC4,
                 0x0E, 0xBB);
