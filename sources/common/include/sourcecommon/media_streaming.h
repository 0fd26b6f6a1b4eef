// The stream-job interface of the network sources that run a job of the
// outside network library; the control drives the job through it.
#pragma once

#include "dshow/dshow.h"
#include "wirewarden/wirewarden.h"

interface IVqMediaStreaming : public IUnknown {
    STDMETHOD(InitStreamJob)
    (LPCWSTR url, DWORD flags, IStreamingState* listener, const AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(ParameterOperate)(int code, INT_PTR value) PURE;
    STDMETHOD(PreprocessStreamJob)(int* kind, int* subKind) PURE;
    STDMETHOD(StartStreamJob)() PURE;
    STDMETHOD(StopStreamJob)() PURE;
    STDMETHOD(ExitStreamJob)() PURE;
    STDMETHOD(IsReadyToOutput)() PURE;
    STDMETHOD(SpeedupStreamJob)() PURE;
    STDMETHOD(GetDataSize)(LONGLONG* total, LONGLONG* buffered) PURE;
    STDMETHOD(SetPlayState)(int state) PURE;
    STDMETHOD(CloseStreamJob)() PURE;
};
RAVO_DECLARE_IID(IVqMediaStreaming, 0x8B670720, 0x8AD2, 0x4A1E, 0x93, 0xC4, 0x2E, 0x3D, 0x6D, 0x56,
                 0x2D, 0x9B);
