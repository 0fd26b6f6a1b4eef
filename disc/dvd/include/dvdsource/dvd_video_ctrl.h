// The DVD-Video source's control interface and the records it exchanges
// with the player control.
#pragma once

#include <cstdint>

#include "com/com.h"

#pragma pack(push, 1)
// One entry of a title list (SelectTitleEx); corrected values are written back.
struct DvdTitleSelection {
    int32_t title;
    uint8_t angle;
    uint8_t audio;         // stream position; 255 = none
    uint8_t subpicture;    // stream position; 255 = none, 254 = the first, 253 = none
    uint8_t reserved[48];  // carried, not read
};

struct DvdAudioInfo {
    int32_t coding;
    int32_t zero1;
    int32_t channelsMinusOne;
    int32_t sampling;
    int32_t zero2;
    char language[3];  // ISO 639-2, zero when unknown
};

struct DvdTitleInfo {
    uint16_t title;
    int32_t one1;
    int32_t durationSeconds;
    int32_t zero;
    int32_t one2;
    uint8_t angles;
    int32_t videoCoding;
    int32_t zero2;
    int32_t standard;
    int32_t pictureSize;
    int32_t aspect;
    uint8_t audioCount;
    DvdAudioInfo audio[8];
    uint8_t subpictureCount;
    char subpictureLanguage[32][3];
    uint8_t unused[32];
};
#pragma pack(pop)
static_assert(sizeof(DvdTitleSelection) == 55);
static_assert(sizeof(DvdAudioInfo) == 23);
static_assert(sizeof(DvdTitleInfo) == 353);
static_assert(offsetof(DvdTitleInfo, audio) == 40 &&
              offsetof(DvdTitleInfo, subpictureCount) == 224);

// Called for each time-stamped sub-picture pack: (context, value, record).
using DvdSourceCallback = void (*)(void* context, uintptr_t value, const void* record);

interface IVQDVDVideoCtrl : public IUnknown {
    STDMETHOD(SetDVDDirectory)(LPCWSTR folder) PURE;
    STDMETHOD(SelectTitle)(int32_t title, int32_t angle, int32_t audio, int32_t subpicture) PURE;
    STDMETHOD(GetTitleCount)(int32_t* count) PURE;
    STDMETHOD(GetTitleInfo)(int32_t title, DvdTitleInfo* info) PURE;
    STDMETHOD(GetRecommendedTitle)(int32_t* title) PURE;
    STDMETHOD(GetPosition)(LONGLONG* position) PURE;
    STDMETHOD(GetState)(int32_t* state) PURE;
    STDMETHOD(SetCallback)(DvdSourceCallback function, void* context, uintptr_t value) PURE;
    STDMETHOD(SelectTitleEx)(int32_t count, DvdTitleSelection* selections) PURE;
};
RAVO_DECLARE_IID(IVQDVDVideoCtrl, 0xC712F100, 0xEC2D, 0x4A0C, 0x9D, 0x5E, 0x12, 0x0C, 0x08, 0x20,
                 0xC5, 0xD8);

// Events the source sends to the graph (code, 0, 0).
enum DvdSourceEvent : LONG {
    DVD_EVENT_INIT_FAILED = static_cast<LONG>(0x800B8001),
    DVD_EVENT_LOAD_FAILED = static_cast<LONG>(0x800B8002),
    DVD_EVENT_READ_FAILED = static_cast<LONG>(0x800B8003),
    DVD_EVENT_SELECT_FAILED = static_cast<LONG>(0x800B8004),
    DVD_EVENT_NO_TITLE = static_cast<LONG>(0x800B8005),
    DVD_EVENT_SEEK_FAILED = static_cast<LONG>(0x800B8009),
};
