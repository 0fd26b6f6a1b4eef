// The Blu-ray source's control interface and the records it exchanges with
// the player control.
#pragma once

#include <cstddef>
#include <cstdint>

#include "com/com.h"
#include "dshow/types.h"

// "Velquin BDMV Source Filter".
RAVO_DEFINE_GUID(CLSID_Discnav, 0xE898D985, 0xE545, 0x4DFA, 0xB0, 0xBD, 0x78, 0xA6, 0xFD, 0x77,
                 0x50, 0x41);

#pragma pack(push, 1)
struct BDMVAudioStreamInfo {
    uint32_t codingType;
    uint32_t reserved1;  // 0xFFFFFFFF
    uint32_t presentationType;
    uint32_t samplingFrequency;
    uint32_t reserved2;  // 0xFFFFFFFF
    char language[3];
};

// Field order as the control expects it; the three pointers are
// pointer-sized, so the record is 88 bytes here.
struct BDMVPlaylistInfo {
    uint16_t number;
    uint32_t listed;
    uint64_t duration;  // 45 kHz in the table, whole seconds from GetPlaylists
    uint32_t timeSearch;
    uint32_t videoCoding;
    uint32_t reserved;  // 0xFFFFFFFF
    uint32_t frameRate;
    uint32_t videoFormat;
    uint32_t aspect;
    uint8_t audioCount;
    BDMVAudioStreamInfo* audio;
    uint8_t graphicsCount;
    char (*graphicsLanguages)[3];
    uint16_t mark;      // AVCHD chapter: its mark; else 0xFFFF
    uint64_t markTime;  // 45 kHz
    uint32_t recorded;  // seconds since 1904-01-01
    uint8_t hours, minutes, seconds;
    uint16_t milliseconds;
    uint8_t zero;
    uint8_t hasTimecode;
    char* name;  // 25-byte chapter name block
    uint8_t tail[2];
};

// One entry of SetPlaylistByTimes.
struct BDMVPlaylistSel {
    uint16_t number;    // 0xFFFF: the default playlist
    uint16_t audio;     // 1-based; 0xFFFF engine's choice, 0xFFFE off
    uint16_t graphics;  // 1-based; 0xFFFF engine's choice, 0xFFFE off
    uint16_t mark;      // AVCHD chapter; 0xFFFF the whole playlist
    uint8_t unused[46];
};
#pragma pack(pop)
static_assert(sizeof(BDMVAudioStreamInfo) == 23);
static_assert(sizeof(BDMVPlaylistSel) == 54);
static_assert(offsetof(BDMVPlaylistInfo, duration) == 6 &&
              offsetof(BDMVPlaylistInfo, audioCount) == 38 &&
              offsetof(BDMVPlaylistInfo, audio) == 39);

// The graphics callback's 56-byte record.
#pragma pack(push, 1)
struct BDMVCallbackRecord {
    uint32_t code;  // 0x802
    uint32_t size;  // 56
    int64_t time;   // 100 ns
    uint8_t zero[40];
};
#pragma pack(pop)
static_assert(sizeof(BDMVCallbackRecord) == 56);

using BDMVCallback = void (*)(uintptr_t context, uintptr_t parameter, const void* record);

interface IVelBDMVSourceControl : public IUnknown {
    STDMETHOD(InitBDMV)(const WCHAR* root) PURE;
    STDMETHOD(CloseBDMV)() PURE;
    STDMETHOD(GetPlaylistCount)(uint16_t* count) PURE;
    STDMETHOD(GetPlaylists)(BDMVPlaylistInfo* array) PURE;
    STDMETHOD(GetPlaylistInfo)(BDMVPlaylistInfo* record) PURE;
    STDMETHOD(GetCurrentPlaylist)(uint16_t* number) PURE;
    STDMETHOD(SelectPlaylist)(uint16_t number) PURE;
    STDMETHOD(BDMVTimeSearch)(REFERENCE_TIME* time, REFERENCE_TIME* stop) PURE;
    STDMETHOD(ChangePA)(uint16_t number) PURE;
    STDMETHOD(ChangePG)(uint16_t number) PURE;
    STDMETHOD(GetTimes)(REFERENCE_TIME* runTime, REFERENCE_TIME* firstPts) PURE;
    STDMETHOD(GetPosition)(REFERENCE_TIME* position) PURE;
    STDMETHOD(GetState)(uint32_t* state) PURE;
    STDMETHOD(SetCallback)(BDMVCallback function, uintptr_t context, uintptr_t parameter) PURE;
    STDMETHOD(SetPlaylistByTimes)(uint32_t count, BDMVPlaylistSel* entries) PURE;
    STDMETHOD(SetPlaylist)(uint16_t number, uint16_t mark) PURE;
    STDMETHOD(IsAVCHD)(int32_t* flag) PURE;
};
RAVO_DECLARE_IID(IVelBDMVSourceControl, 0xBB230014, 0x7FA4, 0x4FD9, 0xBE, 0x56, 0xBC, 0xB3, 0x8F,
                 0x64, 0x74, 0x65);

// Events the source sends to the graph (code, 0, 0).
enum BdmvSourceEvent : LONG {
    EC_BDMV_PLAYBACK_ERROR = static_cast<LONG>(0x800A8000),
    EC_BDMV_NO_DATA = static_cast<LONG>(0x800A8001),
    EC_BDMV_DATA_STARVED = static_cast<LONG>(0x800A8002),
    EC_BDMV_NO_PLAYLIST = static_cast<LONG>(0x800A8004),
    EC_BDMV_INVALID_SELECTION = static_cast<LONG>(0x800A8005),
};
