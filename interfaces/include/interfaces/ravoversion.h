// The version interface of framework filters. It has no identifier of its
// own: filters hand it out for the identifier of IAMovieSetup.
#pragma once

#include "com/com.h"
#include "dshow/interfaces.h"

interface IRavoVersion : public IUnknown {
    STDMETHOD(GetVersion)(DWORD* pVersion) PURE;
};
template <>
struct ravo_iid<IRavoVersion> {
    static constexpr const GUID& value = IID_IAMovieSetup;
};
