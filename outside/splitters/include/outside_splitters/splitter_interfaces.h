// The outside splitters: their classes, parameter interfaces and codes, and
// the program list they hand out. Lists keep their field order; pointer
// slots are pointer-sized.
#pragma once

#include "dshow/dshow.h"

RAVO_DEFINE_GUID(CLSID_VelquinWMVSplitter, 0xC5C4B2C9, 0xD6A0, 0x4865, 0xB9, 0x47, 0xF7, 0x18, 0xBD,
                 0x80, 0x70, 0xB6);
RAVO_DEFINE_GUID(CLSID_WindowsMpeg1Splitter, 0x336475D0, 0x942A, 0x11CE, 0xA8, 0x70, 0x00, 0xAA,
                 0x00, 0x2F, 0xEA, 0xB5);
RAVO_DEFINE_GUID(CLSID_VelquinMP4Splitter, 0xF4670DEF, 0x0302, 0x4F5E, 0xBA, 0x74, 0x84, 0x3F, 0x2E,
                 0xC2, 0xB7, 0xC7);
RAVO_DEFINE_GUID(CLSID_VelquinDemuxer, 0xD5F9370B, 0xE232, 0x464F, 0xBE, 0x29, 0xA8, 0x85, 0xB1,
                 0x24, 0x91, 0x90);
RAVO_DEFINE_GUID(CLSID_WindowsMpeg2Demultiplexer, 0xAFB6C280, 0x2C41, 0x11D3, 0x8A, 0x60, 0x00,
                 0x00, 0xF8, 0x1E, 0x0E, 0x4A);
RAVO_DEFINE_GUID(CLSID_WindowsMpeg2Splitter, 0x3AE86B20, 0x7BE8, 0x11D1, 0xAB, 0xE6, 0x00, 0xA0,
                 0xC9, 0x05, 0xF3, 0x75);
RAVO_DEFINE_GUID(CLSID_VelquinDvrMsSplitter, 0x81719985, 0x2940, 0x4577, 0x92, 0x8E, 0xB3, 0xC0,
                 0x8E, 0x11, 0xB4, 0xD6);
RAVO_DEFINE_GUID(CLSID_VelquinMatroskaSplitter, 0x58DBF268, 0x84B8, 0x476E, 0xB5, 0x98, 0x6C, 0x6D,
                 0xEA, 0x43, 0xDE, 0xCC);
RAVO_DEFINE_GUID(CLSID_H265SourceFilter, 0x75758538, 0x207D, 0x44B2, 0xA0, 0xD8, 0x83, 0x4E, 0x48,
                 0xDF, 0x62, 0x9C);
RAVO_DEFINE_GUID(CLSID_VelquinFLVSplitter, 0xCC6AA236, 0x0CDE, 0x4C02, 0x95, 0x18, 0x76, 0x6F, 0x7F,
                 0xEB, 0x2A, 0xC9);

// Parameter codes of ISplitterParam and IContainerParam.
enum SplitterParamCode : DWORD {
    SPLITTER_PARAM_MP4_PROGRAM_LIST = 15,  // Get: SplitterProgramInfo**
    SPLITTER_PARAM_MP4_SWITCH = 16,        // Set: ProgramSwitchRequest*
    SPLITTER_PARAM_USER_SEEK = 20,         // Set: INT32* flag
    SPLITTER_PARAM_PROGRAM_LIST = 22,      // Get: SplitterProgramInfo**
    SPLITTER_PARAM_SWITCH = 23,            // Set: ProgramSwitchRequest*
    SPLITTER_PARAM_SUBTITLES = 24,         // Set: INT32* enabled
    SPLITTER_PARAM_PROGRAM_HELPER = 25,    // Set: INT32* (1 once a program helper is attached)
    SPLITTER_PARAM_LIVE = 28,              // Set: INT32* live
};

// Query codes of ISplitterTimeInfo.
enum SplitterTimeCode : DWORD {
    SPLITTER_TIME_DURATION = 1,  // value: LONGLONG* out, milliseconds
    SPLITTER_TIME_BUFFERED = 2,  // value: LONGLONG* in bytes read, out milliseconds they reach
    SPLITTER_TIME_LIVE = 12,     // value: INT32* in, the live flag
};

// First two operations after IUnknown: Set (code, pointer), Get (code, out pointer).
interface ISplitterParam : public IUnknown {
    STDMETHOD(Set)(DWORD code, void* value) PURE;
    STDMETHOD(Get)(DWORD code, void* value) PURE;
};
RAVO_DECLARE_IID(ISplitterParam, 0x5FE76019, 0xD282, 0x4C3E, 0x9E, 0x18, 0xD7, 0xF9, 0x5C, 0xD9,
                 0x2C, 0x4C);

interface IContainerParam : public IUnknown {
    STDMETHOD(Set)(DWORD code, void* value) PURE;
    STDMETHOD(Get)(DWORD code, void* value) PURE;
};
RAVO_DECLARE_IID(IContainerParam, 0xFBA25ACC, 0xC596, 0x4308, 0xAE, 0x76, 0x50, 0x25, 0xF2, 0x86,
                 0x3F, 0x07);

interface ISplitterTimeInfo : public IUnknown {
    STDMETHOD(Query)(DWORD code, void* value, void* reserved) PURE;
};
RAVO_DECLARE_IID(ISplitterTimeInfo, 0x99722B24, 0xD171, 0x4CD2, 0xA1, 0xB6, 0xD6, 0xE5, 0xE8, 0xD7,
                 0xBD, 0x36);

// Track kinds in the program list.
enum SplitterTrackKind : INT32 {
    SPLITTER_TRACK_VIDEO = 256,
    SPLITTER_TRACK_AUDIO = 512,
    SPLITTER_TRACK_TEXT = 769,        // text subtitles
    SPLITTER_TRACK_SUBPICTURE = 774,  // bitmap subtitles
    SPLITTER_TRACK_MKV_TEXT = 802,    // the Matroska splitter's text and bitmap kinds
    SPLITTER_TRACK_MKV_SUBPICTURE = 804,
};

struct SplitterTrackInfo {
    INT32 streamId;
    INT32 streamIndex;
    INT32 selected;
    INT32 kind;
    const char* name;
    INT32 reserved;
    SplitterTrackInfo* next;
};

struct SplitterProgramInfo {
    INT32 programIndex;
    INT32 selected;
    INT32 programNumber;
    const char* name;
    SplitterTrackInfo* firstTrack;
    SplitterProgramInfo* next;
};

struct ProgramSwitchRequest {
    INT32 programNumber;  // -1: by index
    INT32 programIndex;
    INT32 videoId;
    INT32 audioId;
    INT32 otherId;  // subtitle: -1 default, -2 none
};
static_assert(sizeof(ProgramSwitchRequest) == 20);
