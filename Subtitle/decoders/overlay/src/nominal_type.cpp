#include "overlay/nominal_type.h"

#include "dshow/formats.h"

namespace overlay {

HRESULT NominalArgbType(int position, bool inputConnected, LONG width, LONG height,
                        CMediaType* pmt) {
    if (!pmt) return E_POINTER;
    if (!inputConnected) return E_UNEXPECTED;
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    VIDEOINFOHEADER2 vih{};
    vih.dwPictAspectRatioX = 16;
    vih.dwPictAspectRatioY = 9;
    vih.bmiHeader.biSize = 40;
    vih.bmiHeader.biWidth = width;
    vih.bmiHeader.biHeight = height;
    vih.bmiHeader.biPlanes = 1;
    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Video);
    pmt->SetSubtype(&MEDIASUBTYPE_ARGB32);
    pmt->SetFormatType(&FORMAT_VideoInfo2);
    if (!pmt->SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih)) return E_OUTOFMEMORY;
    return S_OK;
}

}  // namespace overlay
