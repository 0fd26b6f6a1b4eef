// The graph manager's class and its own interfaces.
#pragma once

#include "dshow/dshow.h"
#include "interfaces/ravoledger.h"

RAVO_DEFINE_GUID(CLSID_RavoFilterGraph, 0x10C9410F, 0x6EE0, 0x4770, 0xB7, 0xD3, 0xB3, 0x64, 0x77,
                 0x3C, 0x5A, 0xDE);

interface IRavoGraphBuilderEx : public IUnknown {
    STDMETHOD(RenderFileEx)(LPCWSTR fileName, const AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(AddSourceFilterEx)
    (LPCWSTR fileName, const AM_MEDIA_TYPE* pmt, LPCWSTR filterName, IBaseFilter** ppFilter) PURE;
};
RAVO_DECLARE_IID(IRavoGraphBuilderEx, 0x6A084E21, 0x68E6, 0x4D43, 0xAC, 0x40, 0xA8, 0x29, 0x90,
                 0x14, 0xAF, 0x60);

interface IRavoSaveGraph : public IUnknown {
    STDMETHOD(SaveGraph)(LPCWSTR path) PURE;
};
RAVO_DECLARE_IID(IRavoSaveGraph, 0x064BCBA6, 0x0EB8, 0x4E6A, 0xAB, 0x63, 0x6A, 0x55, 0x75, 0x78,
                 0x81, 0xF0);

// The video decoder reports each delivered sample; the control names the
// renderer whose frame counts are read.
interface IRavoLastSample : public IUnknown {
    STDMETHOD(SetRenderer)(IUnknown* renderer) PURE;
    STDMETHOD(NewSegment)() PURE;
    STDMETHOD(SetLastSample)(REFERENCE_TIME start, REFERENCE_TIME stop) PURE;
};
RAVO_DECLARE_IID(IRavoLastSample, 0x9430D396, 0xA2E2, 0x443D, 0x8A, 0x06, 0xCD, 0x0F, 0x88, 0xEA,
                 0xBA, 0xAF);

// Optional extra text a filter offers for the graph dump; the text is
// allocated with the COM task allocator and freed by the caller.
interface IRavoFilterExInfo : public IUnknown {
    STDMETHOD(GetExInfo)(LPWSTR* text) PURE;
};
RAVO_DECLARE_IID(IRavoFilterExInfo, 0x689DA15D, 0xCF5B, 0x42CC, 0xA6, 0xC9, 0x18, 0x64, 0xD3, 0x83,
                 0x5F, 0x9C);

// A source filter that opens a file for a given media type.
interface IRavoFileSourceEx : public IUnknown {
    STDMETHOD(Load)(LPCWSTR fileName, const AM_MEDIA_TYPE* pmt, DWORD reserved) PURE;
};
RAVO_DECLARE_IID(IRavoFileSourceEx, 0x1DAECB29, 0x75DF, 0x437A, 0xBA, 0x3F, 0x2C, 0xFB, 0xD0, 0xAD,
                 0x91, 0xF0);

// A component manager that names source components for a file and a media type.
interface IRavoledgerEx : public IUnknown {
    STDMETHOD(EnumSourceComponentsEx)
    (LPCWSTR fileName, const AM_MEDIA_TYPE* pmt, IRavoEnumComponent** ppEnum, GUID* majorType,
     GUID* subtype, DWORD reserved) PURE;
};
RAVO_DECLARE_IID(IRavoledgerEx, 0x36EF4DA6, 0x987B, 0x478A, 0xAE, 0x55, 0x2A, 0xC5, 0x02, 0x6A,
                 0x54, 0xB3);
