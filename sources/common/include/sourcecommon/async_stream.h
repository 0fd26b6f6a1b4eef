// The positional byte stream behind a URL source's pin, the read statuses it
// answers, and the reader interfaces the pin offers downstream.
#pragma once

#include "dshow/dshow.h"
#include "interfaces/vqmediareader.h"

class IAsyncStream {
public:
    virtual HRESULT ReadAt(BYTE* buffer, LONGLONG position, DWORD length, DWORD* actual,
                           int flag) = 0;
    virtual HRESULT ReadAtEx(BYTE* buffer, LONGLONG position, DWORD length, DWORD* actual) = 0;
    virtual LONGLONG Size(LONGLONG* available) = 0;
    virtual HRESULT GetDuration(LONGLONG* duration) = 0;
    virtual HRESULT GetContentType(int* type) = 0;
    virtual BYTE IsLive() = 0;
    virtual LONG Alignment() = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual HRESULT SetOption(int code, int* value) = 0;
    virtual ~IAsyncStream() = default;
};

interface ISrcReaderEx : public IAsyncReader {
    STDMETHOD(SetReaderOption)(int code, int* value) PURE;
    STDMETHOD(ReadAtDirect)
    (BYTE* buffer, LONGLONG position, LONG length, LONG* actual, int flag) PURE;
};
RAVO_DECLARE_IID(ISrcReaderEx, 0x22E173BD, 0x1D0F, 0x41CA, 0xB4, 0xCF, 0xE3, 0x4F, 0x00, 0x60, 0xB6,
                 0xF7);
