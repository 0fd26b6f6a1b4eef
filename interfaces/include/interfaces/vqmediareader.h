// The URL sources' positional reader interface and the read statuses it
// answers; the pulling splitters read through it too.
#pragma once

#include "dshow/dshow.h"

// Read statuses of the URL sources.
enum ReadStatus : HRESULT {
    READ_STATUS_ALL = 0,
    READ_STATUS_NOT_YET = 4,
    READ_STATUS_ENDED = 5,       // + (bytes read << 8)
    READ_STATUS_SEGMENT = 0x12,  // + (boundary << 8)
    READ_STATUS_REASSIGNED = 16,
    READ_STATUS_NO_DATA = 17,
    READ_STATUS_NEW_DATA = 32,
};
constexpr HRESULT ReadEnded(DWORD bytes) {
    return static_cast<HRESULT>(READ_STATUS_ENDED + (bytes << 8));
}

interface IVQMediaReader : public IUnknown {
    STDMETHOD(ReadAt)
    (LONGLONG position, LONG length, BYTE* buffer, LONGLONG* positionOut, DWORD* actual) PURE;
    STDMETHOD(ReadAtEx)
    (LONGLONG position, LONG length, BYTE* buffer, LONGLONG* positionOut, DWORD* actual) PURE;
    STDMETHOD(GetAvailable)(LONGLONG* first, LONGLONG* available) PURE;
    STDMETHOD(GetTotal)(LONGLONG* total) PURE;
    STDMETHOD(GetDuration)(LONGLONG* duration) PURE;
    STDMETHOD(Reserved1)(void* a) PURE;
    STDMETHOD(Reserved2)(void* a, void* b) PURE;
    STDMETHOD(Reserved3)(void* a, void* b, void* c) PURE;
    STDMETHOD(Reserved4)(void* a, void* b, void* c) PURE;
    STDMETHOD(GetMediaHeader)(void* a, void* b, void* c) PURE;
};
RAVO_DECLARE_IID(IVQMediaReader, 0xDEC59035, 0xCE3F, 0x4A08, 0xB4, 0xCB, 0xC9, 0x5C, 0x8B, 0x89,
                 0x2B, 0xA8);
