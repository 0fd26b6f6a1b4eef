// The MXF splitter's identity and its parameter interfaces, for the control
// and the tests.
#pragma once

#include "demux/splitter_tables.h"
#include "dshow/dshow.h"

// "Velquin MXF Splitter".
RAVO_DEFINE_GUID(CLSID_VelquinMXFSplitter, 0x373FCE49, 0xC0EE, 0x448B, 0xA3, 0x70, 0xA6, 0x3F, 0xA5,
                 0xFA, 0xCF, 0x64);

enum MxfSplitterParameter : int {
    kMxfSwitchProgram = 1,  // SetParameter: ProgramSwitchRequest*
    kMxfProgramTable = 2,   // GetParameter: SplitterProgramInfo*
    kMxfFastOpen = 3,       // SetParameter: INT32*
    kMxfPreciseSeek = 4,    // SetParameter: INT32*
    kMxfStreamTable = 5,    // GetParameter: SplitterStreamList*
};

interface IMXFSplitter : public IUnknown {
    STDMETHOD(SetParameter)(int code, void* value) PURE;
    STDMETHOD(GetParameter)(int code, void** out) PURE;
};
RAVO_DECLARE_IID(IMXFSplitter, 0x5F654ED9, 0xA8CC, 0x4973, 0x96, 0x85, 0x9E, 0xB1, 0x76, 0x6C, 0x5C,
                 0x75);

// AddStreamPin's only code: an extra audio pin.
constexpr int kAddAudioStreamPin = 2;

interface IMultiStreamDemuxer : public IUnknown {
    STDMETHOD(AddStreamPin)(int code, IPin** ppPin) PURE;
    STDMETHOD(BindStreamPin)(IPin* pin, int trackId) PURE;
    STDMETHOD(RemoveStreamPin)(IPin* pin) PURE;
};
RAVO_DECLARE_IID(IMultiStreamDemuxer, 0x643B68D1, 0x1A0D, 0x4A22, 0x8C, 0x88, 0x9A, 0x08, 0x03,
                 0x3E, 0xAD, 0x60);
