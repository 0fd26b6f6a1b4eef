// The ASF splitter's identity and its parameter interface, for the control
// and the tests.
#pragma once

#include "dshow/dshow.h"

// "Velquin Wmdemux".
RAVO_DEFINE_GUID(CLSID_VelWmdemux, 0x1778D15A, 0x18D4, 0x4297, 0xA3, 0x22, 0x60, 0x33, 0x15, 0x3E,
                 0xF1, 0xAC);

enum WmdemuxParameter : DWORD {
    kWmdemuxRate = 1,           // Set: double* (ignored); Get: double*
    kWmdemuxExactSeek = 2,      // Set: int*
    kWmdemuxPosition = 3,       // Set / Get: LONGLONG* (100 ns)
    kWmdemuxAllowOldDrm = 4,    // Set: int*
    kWmdemuxAllowPlayReady = 5  // Set: int*
};

interface IWmdemuxSpecialFeature : public IUnknown {
    STDMETHOD(SetParameter)(DWORD code, void* value) PURE;
    STDMETHOD(GetParameter)(DWORD code, void* value) PURE;
};
RAVO_DECLARE_IID(IWmdemuxSpecialFeature, 0x28678146, 0x5E3C, 0x4994, 0x89, 0x01, 0xBA, 0xF7, 0x05,
                 0x03, 0x3D, 0x3D);

// Major types of PlayReady-wrapped streams.
RAVO_DEFINE_GUID(MEDIATYPE_WmdemuxProtectedVideo, 0x966B152C, 0xFD81, 0x4D0B, 0xB5, 0xA7, 0xA6,
                 0x03, 0x5A, 0xD4, 0x70, 0xF5);
RAVO_DEFINE_GUID(MEDIATYPE_WmdemuxProtectedAudio, 0x9ECE2F2F, 0x8236, 0x4B49, 0xBB, 0x7B, 0x34,
                 0x5B, 0xAB, 0x4F, 0xE5, 0x31);
